// The HTTP client component of the video resolvers: one GET request over
// Qt Network with its own time-out and a cap on the reply body. It answers
// exactly once, on a later turn of the main event loop, with the complete
// body (success) or with the reason of the failure: the transport failed,
// the time-out passed, the status was not 2xx, or the body grew past its cap.
// After cancel() or destruction it answers nothing; the answer callback may
// destroy the operation.
//
// The server's name is looked up through HostLookup, not Qt's host lookup
// (whose threads the application's exit waits for): a cancel or the exit
// never waits for a silent name server. The request goes to the addresses
// found, in turn until one takes the connection (each but the last within
// AddressConnector::AttemptTimeoutMs), with the name in "Host";
// redirects (at most kMaxRedirects, never from HTTPS to HTTP) are followed
// the same way.
#pragma once

#include "platform/foundation/AnswerOnce.h"
#include "platform/net/http/ReplyAttemptBound.h"
#include "platform/net/names/HostLookup.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

class HttpRequestOperation : public QObject {
    Q_OBJECT
public:
    struct Result {
        bool ok = false;
        int status = 0;       // HTTP status, 0 when no response arrived
        QByteArray body;      // the complete body on success
        QString error;        // why it failed, empty on success
        bool timedOut = false;
    };
    using Completion = std::function<void(const Result&)>;

    static constexpr int kDefaultTimeoutMs = 20000;
    static constexpr qint64 kDefaultMaxBodyBytes = 4 * 1024 * 1024;
    static constexpr int kMaxRedirects = 5;

    explicit HttpRequestOperation(const QNetworkRequest& request, QObject* parent = nullptr);
    ~HttpRequestOperation() override;

    // The whole request, connect to last byte, must end within this time.
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    // A body larger than this fails the request.
    void setMaxBodyBytes(qint64 bytes) { m_maxBodyBytes = bytes; }
    // Accepts invalid TLS certificates (the video-address query does).
    void setAcceptInvalidCertificates(bool accept) { m_acceptInvalidCertificates = accept; }

    // Starts the request; completion runs once, later.
    void start(Completion completion);
    // Stops the request; no answer follows.
    void cancel();
    bool isRunning() const { return m_answer.isArmed(); }

private:
    // Looks the host of url up, then asks it.
    void request(const QUrl& url);
    void send(const QUrl& url, const QHostAddress& address);
    void finish(Result result);
    void onReadyRead();
    void onFinished();

    QNetworkRequest m_request;
    QNetworkAccessManager* m_manager = nullptr;
    HostAddresses m_server; // the server asked now, by name
    QPointer<QNetworkReply> m_reply;
    ReplyAttemptBound m_attempt; // while more addresses are left
    int m_redirects = 0;
    QTimer m_timer;
    QByteArray m_body;
    int m_timeoutMs = kDefaultTimeoutMs;
    qint64 m_maxBodyBytes = kDefaultMaxBodyBytes;
    bool m_acceptInvalidCertificates = false;
    AnswerOnce<Result> m_answer;
};
