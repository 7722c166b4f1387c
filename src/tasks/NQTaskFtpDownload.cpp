#include "tasks/NQTaskFtpDownload.h"

#include "tasks/NQTaskRules.h"

NQTaskFtpDownload::NQTaskFtpDownload(QObject* parent)
    : NQTaskFtp(parent)
{
}

const NQRowRules& NQTaskFtpDownload::rowRules() const
{
    return NQTaskRules::ftpDownload();
}
