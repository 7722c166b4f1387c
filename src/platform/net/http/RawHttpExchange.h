// One HTTP/1.1 exchange whose request goes out byte for byte as the caller
// wrote it. Qt's network access manager adds header fields of its own
// (User-Agent, Accept-Language, Accept-Encoding) and normalises the request
// target (it decodes "%2E" to "."); exchanges whose wire text is fixed use
// this class instead.
//
// The caller gives the connection (scheme "http" or "https", host, port)
// and the complete request head and body; requestBytes() builds the common
// form. The reply is read as HTTP/1.1: a status line, header fields, and a
// body framed by Content-Length, chunked transfer coding or the end of the
// connection; interim 1xx replies are skipped (HttpReplyFraming: the head,
// a chunk's size line, each trailer line and the body bounded).
// finished() is emitted exactly once (unless cancel()), from the event
// loop, never from start().
#pragma once

#include "platform/net/http/HttpReplyFraming.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <memory>

class HostAddresses;
class QHostAddress;
class QTcpSocket;

class RawHttpExchange : public QObject {
    Q_OBJECT
public:
    using Fields = QList<QPair<QByteArray, QByteArray>>;

    struct Result {
        bool replied = false;  // a complete reply arrived (any status)
        int status = 0;        // HTTP status, 0 when no reply head arrived
        Fields headers;        // reply header fields in arrival order
        QByteArray body;       // the complete body when replied
        bool timedOut = false;
        bool tooLarge = false;
        QString error;         // why there is no complete reply
    };

    explicit RawHttpExchange(QObject* parent = nullptr);
    ~RawHttpExchange() override;

    // "METHOD target HTTP/1.1", then "Host", then the given fields in
    // order, then "Content-Length" when there is a body (or the method is
    // POST), then an empty line and the body.
    static QByteArray requestBytes(const QByteArray& method, const QUrl& server, const QByteArray& target,
                                   const Fields& fields, const QByteArray& body = {});
    // The request target of an address: its path and query as encoded,
    // "/" for an empty path.
    static QByteArray targetOf(const QUrl& address);
    // Makes a request target of literal text: bytes outside printable
    // ASCII and spaces are percent-encoded, everything else (also "%")
    // stays as it is.
    static QByteArray literalTarget(const QString& text);

    // Without progress (bytes sent or received) for this long it fails.
    void setIdleTimeoutMs(int ms) { m_idleMs = ms; }
    // Not done this long after its start, it fails; 0: no deadline.
    void setDeadlineMs(int ms) { m_deadlineMs = ms; }
    // A body longer than this fails the exchange.
    void setMaxBodyBytes(qint64 bytes) { m_maxBody = bytes; }
    void setAcceptInvalidCertificates(bool accept) { m_acceptInvalidCertificates = accept; }
    // How long one address of several has to take the connection.
    void setAttemptTimeoutMs(int ms) { m_attemptMs = ms; }
    int attemptTimeoutMs() const { return m_attemptMs; }

    // Connects to server (scheme, host, port) and sends request. A host
    // name is looked up through HostLookup (nothing waits for it) and its
    // addresses are tried in turn until one takes the connection, each but
    // the last within attemptTimeoutMs (a silent one is left as a refusing
    // one is); over HTTPS the certificate is checked against the name.
    void start(const QUrl& server, const QByteArray& request);
    void cancel();
    const Result& result() const { return m_result; }

signals:
    void finished(const RawHttpExchange::Result& result);

private:
    // Opens the connection to one of the server's addresses and sends the
    // request once it is up.
    void connectTo(const QHostAddress& address);
    void dropSocket();
    void onReadyRead();
    void onDisconnected();
    // Reads bytes of the reply, keeping its body.
    void read(const QByteArray& bytes);
    // Hands the framing's outcome on once it has one.
    void settle();
    void fail(const QString& error);
    void complete();
    void finish(Result result);

    std::unique_ptr<HostAddresses> m_server; // the server's name and the addresses not tried yet
    QByteArray m_request;
    quint16 m_port = 0;
    bool m_https = false;
    bool m_connected = false;
    QPointer<QTcpSocket> m_socket;
    QTimer m_idleTimer;
    QTimer m_deadlineTimer;
    QTimer m_attemptTimer; // one address's connect while more are left
    HttpReplyFraming m_framing;
    QByteArray m_body;
    Result m_result;
    int m_idleMs = 60000;
    int m_deadlineMs = 0;
    int m_attemptMs = 0; // AddressConnector::AttemptTimeoutMs unless set
    qint64 m_maxBody = 16 * 1024 * 1024;
    bool m_acceptInvalidCertificates = false;
    bool m_done = false;
    bool m_cancelled = false;
};
