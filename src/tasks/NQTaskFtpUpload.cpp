#include "tasks/NQTaskFtpUpload.h"

#include "tasks/NQTaskRules.h"

NQTaskFtpUpload::NQTaskFtpUpload(QObject* parent)
    : NQTaskFtp(parent)
{
}

const NQRowRules& NQTaskFtpUpload::rowRules() const
{
    return NQTaskRules::ftpUpload();
}
