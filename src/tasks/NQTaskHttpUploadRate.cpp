#include "tasks/NQTaskHttpUploadRate.h"

#include "tasks/NQTaskRules.h"

NQTaskHttpUploadRate::NQTaskHttpUploadRate(QObject* parent)
    : NQRateTask(parent)
{
}

const NQRowRules& NQTaskHttpUploadRate::rowRules() const
{
    return NQTaskRules::httpUploadRate();
}

bool NQTaskHttpUploadRate::runsDownload(const QString&) const
{
    return false;
}
