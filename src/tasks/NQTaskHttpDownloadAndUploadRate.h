// HTTP download-and-upload rate task: the rate tasks' behaviour (NQRateTask)
// over a download item; no task-type code makes it.
#pragma once

#include "tasks/NQRateTask.h"

class NQTaskHttpDownloadAndUploadRate : public NQRateTask {
    Q_OBJECT
public:
    explicit NQTaskHttpDownloadAndUploadRate(QObject* parent = nullptr);

    const NQRowRules& rowRules() const override;
};
