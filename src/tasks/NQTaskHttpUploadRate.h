// HTTP upload-rate task (task type 9): the rate tasks' behaviour (NQRateTask);
// the item is an upload item, and every row runs the upload-rate probe.
#pragma once

#include "tasks/NQRateTask.h"

class NQTaskHttpUploadRate : public NQRateTask {
    Q_OBJECT
public:
    explicit NQTaskHttpUploadRate(QObject* parent = nullptr);

    const NQRowRules& rowRules() const override;

protected:
    bool runsDownload(const QString& transMode) const override;
};
