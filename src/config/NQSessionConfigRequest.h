// Asks the test server which test script to use (BusiMsg BobScriptRequest
// with the phone's province, city, operator code and network code), and on
// a StatusCode 200 reply with a usable BobScriptPath hands the address to a
// new NQSessionConfigDownloader, which fetches, inflates, parses and stores
// the script. Success is announced only once the server's script is stored.
// When the server cannot be asked, answers with another status (or an XML
// document without one, such as a hotspot's login page), with no XML
// document or without a usable path, or when the script file cannot be
// fetched or is no script (an error page, a login page, garbage, a cut-off
// archive), the request has failed: nothing of it is stored and the
// downloader falls back to the default script (stored only while no ping
// target exists, and never announced as an update).
//
// One start gives the listener one start event and then exactly one outcome
// (success, failure or time-out), told once the download or fallback has
// ended, so the stored configuration is settled when the listener hears it;
// at most one download or fallback runs per start. Destroying a running
// request drops its exchange: the listener hears nothing more and no
// download starts; a download already running goes on and stores, unheard.
// A listener that drops the request from one of its callbacks does so with
// deleteLater().
#pragma once

#include "config/NQScriptRequestRadioValues.h"

#include <QObject>
#include <QUrl>
#include <QVariantMap>

class BusiMsgExchange;
struct BusiMsgResult;
class NQSessionConfigDownloader;

// Listener of a script request; every operation has an empty default.
class NQSessionConfigRequestDelegate {
public:
    virtual ~NQSessionConfigRequestDelegate() = default;
    // Inside start(), after the radio values are read, before the request is sent.
    virtual void onSessionConfigRequestStart() {}
    // The server's script was fetched, inflated, parsed and stored.
    virtual void onSessionConfigRequestSuccess() {}
    // The exchange failed, the reply was not an XML document, its
    // StatusCode was not 200 (or missing), it named no usable address, or
    // the script file could not be fetched or was no script.
    virtual void onSessionConfigRequestFailed() {}
    // No progress for the request's or the download's time-out.
    virtual void onSessionConfigRequestTimeout() {}
};

class NQSessionConfigRequest : public QObject {
    Q_OBJECT
public:
    // The BusiMsg time-out: no progress for this long fails the exchange.
    static constexpr int kTimeoutMs = 60000;
    // A longer reply is a failure (a real one is a few hundred bytes).
    static constexpr qint64 kMaxReplyBytes = 1024 * 1024;

    explicit NQSessionConfigRequest(QObject* parent = nullptr);
    ~NQSessionConfigRequest() override;

    // The listener is not owned and must outlive the request (or be cleared).
    void setDelegate(NQSessionConfigRequestDelegate* delegate) { m_delegate = delegate; }
    NQSessionConfigRequestDelegate* delegate() const { return m_delegate; }

    // Sends the request to the main server address; the answer comes later
    // on this thread's run loop. False (and nothing sent) while an earlier
    // start of this request has not told its outcome yet.
    bool start();
    // From start() until the listener has been told the outcome (the
    // exchange, then the download or fallback).
    bool isRunning() const;

    // The texts of the last reply's elements (trimmed), by element name.
    const QVariantMap& resultDict() const { return m_resultDict; }

    // Tests shorten the time-out.
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

    // The request document: declaration, CR LF, BusiMsg with Auth and
    // BobScriptRequest, CR LF; values XML-escaped, absent ones "(null)".
    static QByteArray requestDocument(const NQScriptRequestRadioValues& values, const QString& deviceId);
    // Percent-escapes a script path for a URL: white space, controls, the
    // characters " < > { } \ ^ ` | [ ] and every non-ASCII character become
    // %XX of their UTF-8 bytes; letters, digits, "%", "#" and the URL
    // delimiters stay.
    static QString escapeScriptPath(const QString& path);
    // The URL of a script path; an empty URL when the path is missing or
    // does not form one.
    static QUrl scriptUrl(const QString& path);

signals:
    // A downloader was made for this request's outcome (a download or the
    // fallback) and is about to start; it reports through its own finished().
    void downloaderStarted(NQSessionConfigDownloader* downloader);

private:
    enum class Outcome { Success, Failed, Timeout };

    void onExchangeDone(const BusiMsgResult& result);
    // Starts the downloader of this outcome: a fetch of url, or the
    // fallback when url is empty; failure is what the listener hears unless
    // a fetch stores the server's script.
    void startDownloader(const QUrl& url, Outcome failure);
    void onDownloaderFinished(int result, Outcome failure);
    void tell(Outcome outcome);

    NQSessionConfigRequestDelegate* m_delegate = nullptr;
    BusiMsgExchange* m_exchange = nullptr;
    bool m_awaitingDownload = false;
    QVariantMap m_resultDict;
    int m_timeoutMs = kTimeoutMs;
};
