// Asks a stream address for its size before playback: a GET whose
// response head is read for its "Content-Length", after which the transfer
// is cancelled before any body is loaded. Always ends within its time-out
// with exactly one answer, later, on the main thread: the header's value
// (decimal digits) from a successful (2xx) response, or nothing when the
// request failed, was refused, timed out, answered an error status, or
// carried no usable "Content-Length". The probe object lives until it has
// answered; a context object given to the start call cancels it (no
// answer) when the context is destroyed first.
//
// The server's name is looked up through HostLookup (never through Qt's
// host lookup, whose threads the application's exit waits for): a cancel,
// or the application's end, never waits for the name server. The request
// then goes to the addresses found, in turn until one takes the
// connection (each but the last within AddressConnector::AttemptTimeoutMs),
// with the name in its "Host" header (and as the name the
// certificate is checked against); redirects (at most
// kMaxRedirects, never from HTTPS to HTTP) are followed the same way.
#pragma once

#include "platform/foundation/AnswerOnce.h"
#include "platform/net/http/ReplyAttemptBound.h"
#include "platform/net/names/HostLookup.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

class NQFileInfo : public QObject {
    Q_OBJECT
public:
    using FinishBlock = std::function<void(const std::optional<QString>&)>;

    static constexpr int kTimeoutMs = 30000;
    static constexpr int kMaxRedirects = 5;

    // Starts the size request of address; finshedBlock answers once, later.
    // The returned probe may be cancelled; it deletes itself after its answer.
    static QPointer<NQFileInfo> getFileZiseWithURL(const QString& address, FinishBlock finshedBlock,
                                                   QObject* context = nullptr, int timeoutMs = kTimeoutMs);
    // A blocking GET whose body only goes to the log; returns 0 always.
    static int getFileZise(const QString& address);

    // No answer follows; the probe deletes itself.
    void cancel();

private:
    NQFileInfo(FinishBlock finishBlock, QObject* context);
    void start(const QString& address, int timeoutMs);
    // Looks the host of url up, then asks it.
    void request(const QUrl& url);
    void send(const QUrl& url, const QHostAddress& address);
    void didReceiveResponse();
    void didFail(const QString& description);
    void finish(const std::optional<QString>& length);

    QNetworkAccessManager* m_manager = nullptr;
    HostAddresses m_server; // the server asked now, by name
    QPointer<QNetworkReply> m_reply;
    ReplyAttemptBound m_attempt; // while more addresses are left
    int m_redirects = 0;
    QTimer m_timer;
    bool m_done = false;
    AnswerOnce<std::optional<QString>> m_answer;
};
