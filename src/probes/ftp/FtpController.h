// One FTP transfer, download or upload, for an FTP session probe. The
// transfer runs on the probe's worker thread through the FTP library
// (FtpClientSession, in a module loaded when the first transfer starts) and
// counts the bytes it moves; its events reach the
// delegate on the main thread: a start event, a progress report every second
// (file progress, then current and average rate), and a done event with the
// totals, also after a failure. Every rate (current, average, peak, lowest)
// is of the transfer's own data bytes; the file progress goes by the size the
// server gives for a download (SIZE), else by the size the file name carries,
// and stops at 100 %; its "result" tells the two apart ("1" the
// whole transfer went through and the server confirmed it, "0" it failed,
// with the failure's text under "info"). Log lines go to the delegate on the worker
// thread. A non-empty "uploadFileSize" parameter selects an upload of that
// many bytes of "A"; anything else downloads "downloadFilePathName".
//
// Library failures, and a module that cannot be loaded, become log lines
// (and an info line in the log category plenvix.ftp); the run then ends
// normally. cancel() stops the run at its next step or chunk, ends any
// blocked network wait at once, and no event reaches the delegate after it.
// Every wait of the worker for the main thread is bounded and gives way to a
// cancellation, so the owner may cancel and join from the main thread.
//
// The controller is shared between its owner and the worker (create()); the
// owner keeps it until the worker has ended.
#pragma once

#include "platform/foundation/ReceiverTimer.h"
#include "probes/ftp/FtpInterrupter.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class FtpClientSession;

class FtpControllerDelegate {
public:
    virtual ~FtpControllerDelegate() = default;
    // Main thread.
    virtual void onSessionInfo(const QVariantMap& info) {}
    virtual void onSessionStart(const QVariantMap& info) {}
    virtual void onSessionDone(const QVariantMap& info) {}
    // Never sent by the controller; the probes forward their own cancel.
    virtual void onSessionCancel() {}
    // Worker thread; must not wait for the main thread.
    virtual void onLogInfo(const QString& text) {}
    // The log line of the failure that ended the transfer (the library's
    // text), in place of onLogInfo. Worker thread, as onLogInfo.
    virtual void onFailureLogInfo(const QString& text) { onLogInfo(text); }
};

class FtpController : public std::enable_shared_from_this<FtpController> {
public:
    static constexpr int kTickMs = 1000;          // progress report interval
    static constexpr int kMainWaitMs = 10000;     // longest wait for the main thread
    static constexpr int kDefaultTimeoutS = 30;   // library time-out when none is given

    static std::shared_ptr<FtpController> create();
    ~FtpController();
    FtpController(const FtpController&) = delete;
    FtpController& operator=(const FtpController&) = delete;

    // Set on the main thread before the run; not owned.
    void setDelegate(FtpControllerDelegate* delegate);
    FtpControllerDelegate* delegate() const { return m_delegate.load(); }

    // Runs the whole transfer on the calling (worker) thread.
    void FtpSessionRun(const QVariantMap& parameters);
    // Any thread.
    void cancel();
    bool isCancelled() const { return m_interrupter->isCancelled(); }
    // True while a step the worker handed to the main thread runs there:
    // the worker waits for its end, so the main thread, inside the step,
    // cannot wait for the worker.
    bool isInMainStep() const { return m_inMainStep.load(); }
    // True while the worker opens the control connection, whose host-name
    // lookup (the system resolver) no cancellation can cut short.
    bool isConnecting() const { return m_connecting.load(); }

    // The transfer routines; 0 on success, 1 on failure.
    int DownloadSession(const QVariantMap& parameters);
    int UploadSession(const QVariantMap& parameters);

    // Bytes per second of the transfer's own bytes since its start.
    double getAvgDataRate() const;
    // The size a file name carries ("10M.rar" 10485760, "512KB.zip" 524288,
    // "1024.dat" 1024), 0 when it carries none.
    static qint64 getFilesize(const QString& fileName);
    // True when the whole text is one decimal integer.
    static bool isPureInt(const QString& text);
    // Elapsed seconds as "HH:MM:SS".
    static QString durationText(qint64 seconds);

    qint64 totalBytes() const { return m_totalBytes.load(); }
    qint64 fileSize() const { return m_fileSize.load(); }
    int sessionState() const { return m_sessionState.load(); }
    double maxRate() const { return m_maxRate; }
    double minRate() const { return m_minRate; }

private:
    FtpController();

    // Main thread.
    void onTestStart(const QVariantMap& parameters);
    void secondTimerMethod();
    void updateFileSize();
    void updateTestDatarate();
    void onSessionDone(bool succeeded, const QString& failure);
    FtpControllerDelegate* liveDelegate() const;

    // Worker thread.
    void LogInfo(const QString& text);
    void logFailure(const QString& text);
    void checkpoint() const { m_interrupter->check(); }
    void abandonIfCancelled(FtpClientSession* session, bool transferBegun, bool download);
    std::unique_ptr<FtpClientSession> openSession(const QVariantMap& parameters, int timeoutSeconds);
    // The steps both transfers take on a connected session: time-out, login
    // (logging `loginSuccessText`), passive or active mode.
    void loginAndSetMode(FtpClientSession& session, const QVariantMap& parameters, int timeoutSeconds,
                         const QString& loginSuccessText);
    bool performOnMain(const std::function<void()>& fn);
    void sessionExit();

    std::atomic<FtpControllerDelegate*> m_delegate{nullptr};
    std::mutex m_delegateMutex; // held while the worker calls the delegate
    std::shared_ptr<FtpInterrupter> m_interrupter;
    std::unique_ptr<QObject> m_context; // lives on the main thread; receives the ticks
    ReceiverTimer m_secondTimer;

    std::atomic<qint64> m_startNs{0};
    std::atomic<qint64> m_totalBytes{0};
    std::atomic<qint64> m_fileSize{0};
    std::atomic<int> m_sessionState{0};
    std::atomic<bool> m_inMainStep{false};
    std::atomic<bool> m_connecting{false};
    QString m_failureText; // worker thread: the text of the failure that ended the transfer

    // Main thread only (after the run has set the baseline).
    double m_maxRate = 0;
    double m_minRate = 0;
    qint64 m_sampleBytes = 0; // the transfer's bytes at the previous sample
    qint64 m_sampleNs = 0;
};
