#include "tasks/NQTaskHttpDownloadAndUploadRate.h"

#include "tasks/NQTaskRules.h"

NQTaskHttpDownloadAndUploadRate::NQTaskHttpDownloadAndUploadRate(QObject* parent)
    : NQRateTask(parent)
{
}

const NQRowRules& NQTaskHttpDownloadAndUploadRate::rowRules() const
{
    return NQTaskRules::httpDownloadAndUploadRate();
}
