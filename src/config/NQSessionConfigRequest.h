// Asks the test server which test script to use (BusiMsg BobScriptRequest
// with the phone's province, city, operator code and network code), and on
// a StatusCode 200 reply with a usable BobScriptPath hands the address to a
// new NQSessionConfigDownloader, which fetches, inflates, parses and stores
// the script. Success is announced only once the server's script is stored.
// When the server cannot be asked, answers with another status (or an XML
// document without one, such as a hotspot's login page), with no XML
// document or without a usable path, or when the script file cannot be
// fetched or is no script (an error page, a login page, any XML document
// whose root is not the script's, garbage, a cut-off archive), the request
// has failed: nothing of it is stored and the downloader falls back to the
// default script (stored only while no ping target exists, and never
// announced as an update).
//
// The exchange and the download together end within one bound
// (updateLimitMs(), 60 seconds): a peer that sends a byte now and then
// cannot stretch the update past it. At the bound the exchange or the
// transfer is dropped, the fallback runs and the outcome is a time-out. A
// script already received when the bound passes is stored to its end (its
// size is bounded).
//
// One update runs at a time in the process. A request started while another
// request's update runs joins that update: it hears its own start event
// and then the one outcome of the running update, with every other request
// that joined it; no second exchange or download is made, so two updates
// never store the same targets twice.
//
// One start gives the listener one start event and then exactly one outcome
// (success, failure or time-out), told once the download or fallback has
// ended, so the stored configuration is settled when the listener hears it;
// at most one download or fallback runs per update. Destroying a running
// request leaves its update: the listener hears nothing more, and when no
// request is left while the exchange still runs, the exchange is dropped and
// no download starts; a download already running goes on and stores, and a
// request started meanwhile joins it.
// A listener that drops the request from one of its callbacks does so with
// deleteLater().
#pragma once

#include "config/NQScriptRequestRadioValues.h"

#include <QObject>
#include <QUrl>
#include <QVariantMap>

class NQScriptUpdate;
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
    // The bound on a whole update: the exchange and the download together.
    static constexpr int kUpdateLimitMs = 60000;
    // A longer reply is a failure (a real one is a few hundred bytes).
    static constexpr qint64 kMaxReplyBytes = 1024 * 1024;

    explicit NQSessionConfigRequest(QObject* parent = nullptr);
    ~NQSessionConfigRequest() override;

    // The listener is not owned and must outlive the request (or be cleared).
    void setDelegate(NQSessionConfigRequestDelegate* delegate) { m_delegate = delegate; }
    NQSessionConfigRequestDelegate* delegate() const { return m_delegate; }

    // Sends the request to the main server address, or joins the update
    // that runs; the answer comes later on this thread's run loop (the main
    // thread's). False (and nothing sent) while an earlier start of this
    // request has not told its outcome yet.
    bool start();
    // From start() until the listener has been told the outcome (the
    // exchange, then the download or fallback).
    bool isRunning() const;

    // The texts of the last reply's elements (trimmed), by element name.
    const QVariantMap& resultDict() const { return m_resultDict; }

    // Tests shorten the exchange's time-out (a request that joins a running
    // update has that update's).
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    // The bound on a whole update, for the updates that start from now on;
    // 0 restores kUpdateLimitMs. Tests shorten it.
    static void setUpdateLimitMs(int ms);
    static int updateLimitMs();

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
    // fallback) and is about to start, or this request joined an update
    // whose downloader runs; it reports through its own finished().
    void downloaderStarted(NQSessionConfigDownloader* downloader);

private:
    friend class NQScriptUpdate;
    enum class Outcome { Success, Failed, Timeout };

    void tell(Outcome outcome);

    NQSessionConfigRequestDelegate* m_delegate = nullptr;
    // The update this request has joined, until its outcome is told.
    NQScriptUpdate* m_update = nullptr;
    QVariantMap m_resultDict;
    int m_timeoutMs = kTimeoutMs;
};
