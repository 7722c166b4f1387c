#include "tasks/NQTaskFtp.h"

#include "config/NQFtpConfig.h"
#include "core/Conversions.h"
#include "engine/NQSessionManager.h"
#include "probes/ftp/NQSessionFtpDownload.h"
#include "probes/ftp/NQSessionFtpUpload.h"
#include "tasks/NQTaskRules.h"

NQTaskFtp::NQTaskFtp(QObject* parent)
    : NQTaskBaseClass(parent)
{
}

const NQRowRules& NQTaskFtp::rowRules() const
{
    return NQTaskRules::ftp();
}

void NQTaskFtp::loadSessionConfig()
{
    loadRowsByRules(*this, rowRules(), configMaker<NQFtpConfig>());
}

void NQTaskFtp::initSession()
{
    const auto* row = dynamic_cast<const NQFtpConfig*>(sessionManager()->config().get());
    const bool download = row && Conversions::toInt32(QVariant(row->TransMode())) == 1;
    if (download)
        sessionManager()->setSessionClass(NQSessionClass::create<NQSessionFtpDownload>());
    else
        sessionManager()->setSessionClass(NQSessionClass::create<NQSessionFtpUpload>());
}
