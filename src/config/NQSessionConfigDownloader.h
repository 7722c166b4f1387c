// Fetches the test script that the server's reply named, inflates it and
// stores it (NQTestScriptReader), or falls back to the default script of
// the application package (resource "configdata.xml") while no ping target
// is stored yet.
//
// The GET ignores any cache and gives up after 10 seconds without data; its
// owner may also end it at any moment as timed out (timeOut(), the bound on
// the whole update). A fetch stores the server's script only when the reply
// is a success (2xx) whose body is a complete zlib or gzip stream that
// inflates to a test script (an XML document rooted at `VedAzor`). Every
// other outcome (no answer, a time-out, an error status such as a 404, a
// page or garbage that is no zlib/gzip data, a cut-off archive, a body that
// inflates to no XML document or to another document such as a login page,
// one too large) stores nothing of it, leaves the stored configuration as it
// was and runs the fallback, which stores the default script only while no
// ping target exists.
//
// A downloader serves one fetch or fallback, reports its result once through
// finished() and then deletes itself.
#pragma once

#include "config/NQTestScriptReader.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <optional>
#include <thread>

class NQDbTableClass;
class QNetworkAccessManager;

class QTimer;

// Listener of a downloader; every operation has an empty default. The
// script request gives its downloaders no listener.
class NQSessionConfigDownloaderDelegate {
public:
    virtual ~NQSessionConfigDownloaderDelegate() = default;
    virtual void onSessionConfigDownloaderStart() {}
    virtual void onSessionConfigDownloaderSuccess() {}
    virtual void onSessionConfigDownloaderFailed() {}
    virtual void onSessionConfigDownloaderTimeout() {}
};

class NQSessionConfigDownloader : public QObject {
    Q_OBJECT
public:
    enum class Result {
        Stored,           // the downloaded script was stored
        DefaultStored,    // fallback: the default script was stored
        DefaultNotNeeded, // fallback: ping targets exist, nothing changed
        NoDefault,        // fallback: the default script is missing or unreadable
        NotInflated,      // body is not a complete zlib/gzip stream, or too large
        NotParsed,        // body inflated, but not to an XML document
        NotScript,        // body inflated to an XML document that is no test script
        NoUrl,            // start() without an address: nothing done
        HttpError,        // the server answered with a status other than 2xx
        FetchFailed,      // no answer: refused, reset, closed
        TimedOut,         // no data for the time-out
    };
    Q_ENUM(Result)

    // No time passes without data longer than this before the fetch fails.
    static constexpr int kTimeoutMs = 10000;
    // The largest compressed download and the largest inflated script.
    static constexpr qsizetype kMaxDownloadBytes = 4 * 1024 * 1024;
    static constexpr qsizetype kMaxScriptBytes = NQTestScriptReader::kMaxScriptBytes;
    // The default script among the application's resources.
    static QString defaultScriptPath() { return QStringLiteral(":/configdata.xml"); }

    explicit NQSessionConfigDownloader(QObject* parent = nullptr);
    ~NQSessionConfigDownloader() override;

    // Fetches the address; an empty or invalid address does nothing (the
    // result NoUrl).
    void start(const QUrl& url);
    // Fetches the address (the second argument is not used).
    void startWithUrl(const QUrl& url, const QVariant& unused = {});
    // The fallback: stores the default script when Ping_Config has no row.
    void startDefault();

    // Stores a script (not compressed).
    NQTestScriptReader::Result startParse(const QByteArray& bytes);
    // Inflates zlib or gzip data (header detected), capped at the largest
    // script; nothing when the bytes are no complete stream.
    static std::optional<QByteArray> uncompressZippedData(const QByteArray& bytes);
    // Deletes every row of the record's table.
    static void clearConfig(NQDbTableClass& table);

    const QByteArray& receivedData() const { return m_receivedData; }
    int mFileSize() const { return m_fileSize; }
    NQSessionConfigDownloaderDelegate* delegate() const { return m_delegate; }
    void setDelegate(NQSessionConfigDownloaderDelegate* delegate) { m_delegate = delegate; }

    // Tests shorten the time-out.
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    // Ends a fetch still in transfer as timed out (the result TimedOut, after
    // the fallback). A script already received is stored to its end; a
    // downloader that is done, or a fallback, is not affected.
    void timeOut();

    // Whether a result means that the server's script is now stored.
    static bool isStored(Result result) { return result == Result::Stored; }
    // After a fetch that stored nothing: what the fallback then did
    // (DefaultStored, DefaultNotNeeded or NoDefault); none otherwise. Valid
    // while finished() is delivered.
    std::optional<Result> fallbackResult() const { return m_fallbackResult; }

signals:
    // Sent once; the downloader deletes itself afterwards. For a fetch the
    // result is Stored or why nothing of it was stored (the fallback has run
    // by then, see fallbackResult()); for startDefault() alone, the
    // fallback's result.
    void finished(NQSessionConfigDownloader::Result result);

private:
    void onMetaData();
    void onReadyRead();
    void onReplyFinished();
    void onIdleTimeout();
    void finish(Result result);
    // A fetch that stored nothing: the fallback runs, then finished(why).
    void fetchFailed(Result why);
    Result runDefault();
    // What became of a downloaded script on the store thread.
    enum class Stored { NotInflated, NotParsed, NotScript, Stored };
    void scriptStored(Stored outcome);

    QNetworkAccessManager* m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    QTimer* m_idleTimer = nullptr;
    QByteArray m_receivedData;
    int m_fileSize = 0;
    int m_timeoutMs = kTimeoutMs;
    bool m_timedOut = false;
    bool m_tooLarge = false;
    bool m_finished = false;
    std::optional<Result> m_fallbackResult;
    // Inflates, reads and stores a downloaded script; joined on destruction.
    std::thread m_storeThread;
    NQSessionConfigDownloaderDelegate* m_delegate = nullptr;
};
