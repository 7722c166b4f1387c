// FTP upload task (task type 2): as the FTP task, but the item is
// picked among the items of the upload direction.
#pragma once

#include "tasks/NQTaskFtp.h"

class NQTaskFtpUpload : public NQTaskFtp {
    Q_OBJECT
public:
    explicit NQTaskFtpUpload(QObject* parent = nullptr);

    const NQRowRules& rowRules() const override;
};
