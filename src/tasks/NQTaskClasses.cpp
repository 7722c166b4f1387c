#include "tasks/NQTaskClasses.h"

#include "engine/NQTaskManager.h"
#include "tasks/NQTaskDNS.h"
#include "tasks/NQTaskFtp.h"
#include "tasks/NQTaskFtpDownload.h"
#include "tasks/NQTaskFtpUpload.h"
#include "tasks/NQTaskHttp.h"
#include "tasks/NQTaskHttpRate.h"
#include "tasks/NQTaskHttpUploadRate.h"
#include "tasks/NQTaskMedia.h"
#include "tasks/NQTaskPing.h"
#include "tasks/NQTaskRadioCoverage.h"
#include "tasks/NQTaskSpeedTest.h"
#include "tasks/NQTaskTraceRoute.h"

std::shared_ptr<NQTaskBaseClass> makeTaskForCode(int code)
{
    switch (code) {
    case NQTaskType::Ftp:
        return NQTaskBaseClass::create<NQTaskFtp>();
    case NQTaskType::FtpDownload:
        return NQTaskBaseClass::create<NQTaskFtpDownload>();
    case NQTaskType::FtpUpload:
        return NQTaskBaseClass::create<NQTaskFtpUpload>();
    case NQTaskType::Ping:
        return NQTaskBaseClass::create<NQTaskPing>();
    case NQTaskType::Http:
        return NQTaskBaseClass::create<NQTaskHttp>();
    case NQTaskType::Dns:
        return NQTaskBaseClass::create<NQTaskDNS>();
    case NQTaskType::RadioCoverage:
        return NQTaskBaseClass::create<NQTaskRadioCoverage>();
    case NQTaskType::SpeedTest:
        return NQTaskBaseClass::create<NQTaskSpeedTest>();
    case NQTaskType::HttpRate:
        return NQTaskBaseClass::create<NQTaskHttpRate>();
    case NQTaskType::HttpUploadRate:
        return NQTaskBaseClass::create<NQTaskHttpUploadRate>();
    case NQTaskType::Media:
        return NQTaskBaseClass::create<NQTaskMedia>();
    case NQTaskType::TraceRoute:
        return NQTaskBaseClass::create<NQTaskTraceRoute>();
    default:
        return nullptr;
    }
}

void installTaskClasses()
{
    NQTaskManager::setTaskFactory(&makeTaskForCode);
}
