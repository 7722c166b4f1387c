// Asks the test server which test script to use (BusiMsg BobScriptRequest
// with the phone's province, city, operator code and network code), and on
// a StatusCode 200 reply hands the named script address to a new
// NQSessionConfigDownloader. When the server cannot be asked, answers with
// another status (or an XML document without one, such as a hotspot's
// login page) or with no XML document, the request has failed and the
// downloader falls back to the default script (stored only while no ping
// target exists, and never announced as an update).
//
// One start gives the listener one start event and then exactly one outcome
// (success, failure or time-out), judged once on the complete reply, and at
// most one download. The listener hears nothing of the download and store,
// which go on after success even if the request is then destroyed.
// Destroying a running request drops its exchange: the listener hears
// nothing more and no download starts. A listener that drops the request
// from one of its callbacks does so with deleteLater().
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
    // The server answered with StatusCode 200.
    virtual void onSessionConfigRequestSuccess() {}
    // The exchange failed, the reply was not an XML document, or its
    // StatusCode was not 200 (or missing).
    virtual void onSessionConfigRequestFailed() {}
    // No progress for the request's time-out.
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
    // start of this request is still waiting for its answer.
    bool start();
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
    void onExchangeDone(const BusiMsgResult& result);

    NQSessionConfigRequestDelegate* m_delegate = nullptr;
    BusiMsgExchange* m_exchange = nullptr;
    QVariantMap m_resultDict;
    int m_timeoutMs = kTimeoutMs;
};
