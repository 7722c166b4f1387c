// FTP download task (task type 1): as the FTP task, but the item is
// picked among the items of the download direction.
#pragma once

#include "tasks/NQTaskFtp.h"

class NQTaskFtpDownload : public NQTaskFtp {
    Q_OBJECT
public:
    explicit NQTaskFtpDownload(QObject* parent = nullptr);

    const NQRowRules& rowRules() const override;
};
