// The worker thread of one FTP session, named "ftpSessionThread": it runs a
// controller's transfer and is stopped and joined when the session is
// cancelled or torn down.
//
// stop() cancels the controller (which ends any blocked network wait and any
// wait for the main thread) and joins the worker within a bound. Should the
// worker still be inside a step that cannot be interrupted (a host-name
// lookup, while it opens its connection), or wait for the very main-thread
// step that calls stop(), it is left to finish on its own without that
// wait: it keeps the controller alive, reaches no delegate any more, and
// its thread object is deleted when it ends.
#pragma once

#include <QVariantMap>
#include <memory>

class FtpController;
class QThread;

class FtpSessionThread {
public:
    static constexpr const char* kName = "ftpSessionThread";
    static constexpr int kStopTimeoutMs = 3000;

    FtpSessionThread() = default;
    ~FtpSessionThread();
    FtpSessionThread(const FtpSessionThread&) = delete;
    FtpSessionThread& operator=(const FtpSessionThread&) = delete;

    // Starts the worker, which runs controller->FtpSessionRun(parameters).
    // False when a worker was already started.
    bool start(std::shared_ptr<FtpController> controller, const QVariantMap& parameters);
    // Cancels the transfer and joins the worker; true when it has ended.
    bool stop(int timeoutMs = kStopTimeoutMs);
    // Waits for the worker to end by itself; true when it has ended.
    bool wait(int timeoutMs);
    bool isRunning() const;

private:
    QThread* m_thread = nullptr;
    std::shared_ptr<FtpController> m_controller;
};
