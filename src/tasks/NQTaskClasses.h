// The task class of every task-type code, and the hook that lets the
// engine's task record (NQTaskManager::loadDefaultConfig) make them. The
// engine sits below the task classes and does not know them; this library
// installs its factory there once. The application calls
// installTaskClasses() at start; tests call it before they make task
// records.
//
//   code  task class                code  task class
//   0     NQTaskFtp                 6     NQTaskRadioCoverage
//   1     NQTaskFtpDownload         7     NQTaskSpeedTest
//   2     NQTaskFtpUpload           8     NQTaskHttpRate
//   3     NQTaskPing                9     NQTaskHttpUploadRate
//   4     NQTaskHttp                10    NQTaskMedia
//   5     NQTaskDNS                 11    NQTaskTraceRoute
// Any other code makes no task. NQTaskHttpDownloadAndUploadRate has no code.
#pragma once

#include <memory>

class NQTaskBaseClass;

// The task-type codes passed between plans, screens, configuration and
// report lists.
namespace NQTaskType {
enum : int {
    Ftp = 0,
    FtpDownload = 1,
    FtpUpload = 2,
    Ping = 3,
    Http = 4,
    Dns = 5,
    RadioCoverage = 6,
    SpeedTest = 7,
    HttpRate = 8,
    HttpUploadRate = 9,
    Media = 10,
    TraceRoute = 11,
};
} // namespace NQTaskType

// A new task object of the code's class (owned the engine's way), or none
// for an unknown code.
std::shared_ptr<NQTaskBaseClass> makeTaskForCode(int code);

// Installs makeTaskForCode as the task records' factory. Calling it again
// changes nothing.
void installTaskClasses();
