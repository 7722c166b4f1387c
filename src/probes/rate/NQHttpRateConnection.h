// One HTTP transfer of a rate test: a GET whose body is counted and dropped
// as it arrives, or a POST of a body of zero bytes counted as it leaves.
// Its owner hears of the response, of the body bytes received or sent, and
// of the end or the failure, much as a URL-connection delegate does, on the
// thread that started it.
//
// A download from an http:// address is read on a thread of its own
// (CountingHttpGet): the body goes from the socket into one reusable buffer
// or is dropped in the kernel, and the owner hears of the bytes in batches
// (at most every ReportIntervalMs, and at once on poll()), so that a byte
// costs little more CPU than the kernel's own work. An upload to an http://
// address is our own client too (ZeroBodyHttpPost), also written on a
// thread of its own: the body goes from one buffer of zeros in large writes
// that keep the socket's unsent bytes topped up, and a busy owner's thread
// never holds it back; the owner only starts and cancels it and reads its
// progress. What is left (https://, a download that is redirected) goes
// through Qt Network on the owner's event loop, to an address looked up
// here (HostLookup: never waited for at the application's end) with the
// name in "Host", in the TLS handshake (SNI) and as the certificate's name
// (an upload over HTTP/1.1 only, whose Host field carries the name); a
// download follows redirects as the Qt client would by itself, each new
// name looked up the same way.
//
// The requests carry exactly the header fields the rate tests set (besides
// those the HTTP client always sends: Host, Connection, Accept-Encoding,
// Accept-Language, User-Agent): the GET "Content-Type"
// "multipart/form-data;boundary=?", the POST "Content-Type"
// "application/x-www-form-urlencode" and "Content-Length". The own-thread
// download asks for the body as it is ("Accept-Encoding: identity"): it
// counts the body undecoded, and so counts what the Qt client counts after
// decoding, without the server compressing it. The own upload's head is
// the Qt client's, byte for byte (uploadRequestHead()). Nothing comes
// from a cache and no cookie is sent or kept. The time-out counts from the
// last sign of progress, so a transfer that keeps moving is never cut off
// by it.
//
// An upload counts the body bytes that left this machine, not those handed
// to the socket: the kernel may buffer megabytes, which would read as a
// burst above the link rate. What left is what the peer acknowledged: the
// kernel's count of acknowledged bytes on the transfer's TCP socket (the
// own client's socket, less its request head; under Qt, the socket of this
// process opened for the request and connected to the address and port it
// was sent to), never more than the body. Only body bytes count: under Qt
// the socket carries TLS, and its count begins with the SYN, our handshake
// messages and the request head. There the count starts when this thread
// hears that the handshake is done (encrypted): the server's answer to our
// first handshake message has acknowledged it by then, and what may follow
// before the body (our last handshake messages, the head's record) is at
// most a bound (tlsBodyBase()); acknowledged bytes past that count, less
// the TLS records' own bytes (tlsBodyBytes()). A few hundred bytes of the
// body's start may go uncounted while it runs, never a byte that is not
// the body's; the kernel acknowledges only what it was given, so the count
// never passes the body bytes handed over. An upload whose handshake never
// ends counts nothing. It is not held
// to the count of handed bytes, which the client reports at intervals and
// may lag what the peer has taken: a tick would then miss bytes of its
// second and the next would gain them. Where the kernel does not give that
// count, the bytes handed over minus those it still holds unacknowledged
// (SIOCOUTQ). poll() takes a fresh count between the client's own reports.
// Where the socket cannot be found, the handed bytes count as before.
//
// The transfer's time is measured from two moments that every path notes:
// when an address took the TCP connection (connectedNsAgo()), and for an
// upload when the peer had acknowledged its last body byte
// (bodyLeftNsAgo()). The own clients stamp them on their threads. Under Qt
// the connection is seen among this process's sockets (looked at every few
// milliseconds while the request waits for it; the reply's first sign of a
// connection stands in where they said nothing yet), so a TLS handshake is
// the transfer's time as a plain request's wait for its answer is; after a
// redirect, the moment is the new server's. An upload's body has left once
// all of it was handed over and its socket holds none unacknowledged,
// looked at every few milliseconds from the moment all was handed.
//
// A download whose final reply (after redirects) has an error status (4xx
// or 5xx) fails as soon as its head arrives (errorStatusText()): the body
// of an error page is no measure of the link, and nothing of it is counted.
// Other failures are the transport's: name lookup, refusal, a connection
// lost, reset or cut off midway, the time-out (connectTimedOutText() when
// no address ever took the connection). A name's addresses are tried in
// turn, each but the last for at most AddressConnector::AttemptTimeoutMs
// to take the TCP connection (ReplyAttemptBound): a silent address (its
// packets dropped) is left for the next one as a refusing one is, one that
// took the connection is kept however long its TLS handshake takes. An upload also fails on an
// error status (4xx or 5xx) whenever it comes (uploadRefusedText()), and on
// any other reply that comes before the server has taken (acknowledged) the
// whole body: the server went elsewhere than the body, and the bytes the
// kernel took meanwhile measure no link (answeredEarlyText()). A body small
// enough for the server's receive buffer is acknowledged by its kernel
// whatever the server does with it; only the status tells such a refusal.
// After cancel() (or destruction) nothing more is reported, and the owner
// may drop the connection from inside any of its callbacks.
#pragma once

#include "platform/net/http/CountingHttpGet.h"
#include "platform/net/http/ReplyAttemptBound.h"
#include "platform/net/names/HostLookup.h"
#include "platform/net/http/ZeroBodyHttpPost.h"

#include <QHostAddress>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkRequest;
class NQHttpRateConnection;

class NQHttpRateConnectionDelegate {
public:
    virtual ~NQHttpRateConnectionDelegate() = default;
    // The response head: the announced body size, 0 when none is announced.
    virtual void rateConnectionDidReceiveResponse(NQHttpRateConnection* connection, qint64 contentLength) {}
    // Body bytes received since the previous call.
    virtual void rateConnectionDidReceiveData(NQHttpRateConnection* connection, qint64 length) {}
    // Body bytes sent: this step, the running total and the body size.
    virtual void rateConnectionDidSendBodyData(NQHttpRateConnection* connection, qint64 bytesWritten,
                                               qint64 totalBytesWritten, qint64 totalBytesExpectedToWrite)
    {
    }
    // An address of the server took the connection (connectedNsAgo() says
    // how long ago): the transfer's time counts from here. Before any head
    // or body byte; once per server (again for a redirect's new server,
    // before any byte of the body that counts).
    virtual void rateConnectionDidConnect(NQHttpRateConnection* connection) {}
    // The whole response has arrived.
    virtual void rateConnectionDidFinishLoading(NQHttpRateConnection* connection) {}
    // The transfer failed; the text says why.
    virtual void rateConnectionDidFail(NQHttpRateConnection* connection, const QString& description) {}
};

class NQHttpRateConnection : public QObject, private CountingHttpGet::Listener, private ZeroBodyHttpPost::Listener {
    Q_OBJECT
public:
    ~NQHttpRateConnection() override;

    // The requests, as they go on the wire. A time-out of 0 or less sets
    // none (the caller bounds the transfer itself). With an address, the
    // request goes to it, with the url's name in "Host" and as the name the
    // certificate is checked against, and follows no redirect by itself.
    static QNetworkRequest downloadRequest(const QUrl& url, int timeoutSeconds, const QHostAddress& address = {});
    static QNetworkRequest uploadRequest(const QUrl& url, int timeoutSeconds, int bodySize,
                                         const QHostAddress& address = {});

    // Started connections; they report to the delegate on this thread's
    // event loop. A negative body size sends an empty body.
    static std::unique_ptr<NQHttpRateConnection> startDownload(const QUrl& url, int timeoutSeconds,
                                                               NQHttpRateConnectionDelegate* delegate);
    static std::unique_ptr<NQHttpRateConnection> startUpload(const QUrl& url, int timeoutSeconds, int bodySize,
                                                             NQHttpRateConnectionDelegate* delegate);

    // Stops the transfer; nothing more is reported. Harmless when ended.
    void cancel();
    // Until the end, the failure or cancel().
    bool isRunning() const
    {
        return m_reply != nullptr || m_get != nullptr || m_post != nullptr || m_server.isLookingUp();
    }
    // Reports the body bytes that arrived (download) or left (upload) since
    // the last report; a rate meter's tick calls it before it samples.
    void poll();
    // Whether an address of the server took the connection.
    bool hasConnected() const;
    // Whether the download runs on a thread of its own (not Qt Network).
    bool isOwnThreadDownload() const { return m_get != nullptr; }
    // The upload's own client while it runs (not Qt Network); null otherwise.
    const ZeroBodyHttpPost* ownUpload() const { return m_post; }
    // The Qt client's socket that an upload's progress is read from (the
    // kernel's counts of it); -1 while none is known.
    int progressSocket() const { return m_socketFd; }
    // Body bytes handed to the socket, and the count reported as sent.
    qint64 handedBytes() const { return m_post ? m_post->handedBytes() : m_handed; }
    qint64 reportedSentBytes() const { return m_lastSent; }
    // After the end was reported: how long ago the transfer ended, in
    // nanoseconds (the own upload's writer may see its end while the
    // owner's thread is busy); 0 where not known.
    qint64 endedNsAgo() const;
    // How long ago an address took the connection, in nanoseconds; -1
    // while that is not known.
    qint64 connectedNsAgo() const;
    // An upload's: how long ago the peer acknowledged the last body byte,
    // in nanoseconds; -1 while it has not (or where that is not known). The
    // body's time ends there, whenever the server answers.
    qint64 bodyLeftNsAgo() const;

    // The failure text of a transfer whose time-out passed.
    static QString timedOutText();
    // The failure text of a transfer that no address of the server ever
    // took the connection of.
    static QString connectTimedOutText();
    // The failure text of an upload answered (with this status, 1xx to 3xx)
    // before the server took its whole body.
    static QString answeredEarlyText(int status);
    // The failure text of a download whose final reply (after redirects)
    // has an error status (4xx or 5xx).
    static QString errorStatusText(int status);
    // Whether a download's final reply with this status is a failure.
    static bool isErrorStatus(int status) { return status >= 400 && status <= 599; }
    // The failure text of an upload answered with an error status.
    static QString uploadRefusedText(int status);
    // Why an upload answered with this status fails (whether the server
    // had taken the whole body when it answered); empty: it does not.
    static QString uploadReplyFailure(int status, bool bodyTaken);
    // The body bytes of an upload that have left: from the kernel's count of
    // acknowledged bytes (-1: not known) up to the body's size (bodyTotal,
    // or handed when 0), else handed minus the kernel's unacknowledged bytes
    // (-1: not known), else handed.
    static qint64 bodyBytesLeft(qint64 handed, qint64 bodyTotal, qint64 acknowledged, qint64 unacknowledged);
    // Over TLS: where the body starts in the kernel's count of acknowledged
    // bytes, at the latest, given that count when the handshake was done and
    // the request head's size.
    static qint64 tlsBodyBase(qint64 acknowledgedAtHandshakeEnd, qint64 headBytes);
    // Over TLS: the body bytes in the kernel's count of acknowledged bytes
    // past bodyBase, less the records' own bytes; 0 when it is not past it.
    static qint64 tlsBodyBytes(qint64 streamAcknowledged, qint64 bodyBase);

    // The most the client holds of a body that the owner has not yet read.
    static constexpr qint64 ReadBufferBytes = 4 << 20;
    // The longest the own-thread download holds counted bytes back.
    static constexpr int ReportIntervalMs = 10;
    // The longest the own upload waits to report body bytes handed over.
    static constexpr int UploadReportIntervalMs = 100;
    // The GET's request head as the own-thread download sends it.
    static QByteArray downloadRequestHead(const QUrl& url);
    // The POST's request head as the own upload sends it: the one the Qt
    // client sends for uploadRequest(), field for field and in its order.
    static QByteArray uploadRequestHead(const QUrl& url, int bodySize);

private:
    explicit NQHttpRateConnection(NQHttpRateConnectionDelegate* delegate);
    void begin(QNetworkReply* reply);
    void startQtDownload();
    // The Qt client's transfer to url: its name looked up (cancellably),
    // then the request sent to its addresses in turn.
    void startQt(const QUrl& url);
    void sendQt(const QHostAddress& address);
    // Whether the reply is a redirect that the download follows.
    bool followsRedirect() const;
    // Cancels the own-thread download and hands it to the event loop for
    // deletion (it may be inside one of its own calls).
    void dropGet();
    // The same for the own upload.
    void dropPost();
    // Ends a transfer answered with an error status and reports its failure.
    void failWithErrorStatus(int status);

    // The moments the transfer's time is measured by, as each path learns
    // them: an address took the connection (reported to the delegate once),
    // and an upload's last body byte was acknowledged.
    void noteConnected(std::chrono::steady_clock::time_point at);
    void noteBodyLeft(std::chrono::steady_clock::time_point at);
    // Qt Network's: whether this process holds a socket, opened since the
    // request, connected to the address and port it was sent to.
    bool qtReplyConnected() const;
    // Notes the reply's connection now (once its sockets or its own signs
    // tell it); false when the reply or this connection is gone since.
    bool noteQtConnected();
    // An upload's, under Qt: notes the body's end once the peer has
    // acknowledged all of it.
    void watchQtBodyLeft();

    void countingGetConnected(CountingHttpGet* get) override;
    void countingGetHead(CountingHttpGet* get, int status, qint64 contentLength) override;
    void countingGetBody(CountingHttpGet* get, qint64 bytes) override;
    void countingGetDone(CountingHttpGet* get) override;
    void countingGetRedirected(CountingHttpGet* get) override;
    void countingGetFailed(CountingHttpGet* get, const QString& description, bool timedOut) override;
    void zeroPostConnected(ZeroBodyHttpPost* post) override;
    void zeroPostHead(ZeroBodyHttpPost* post, int status, qint64 contentLength) override;
    void zeroPostSent(ZeroBodyHttpPost* post) override;
    void zeroPostDone(ZeroBodyHttpPost* post) override;
    void zeroPostFailed(ZeroBodyHttpPost* post, const QString& description, bool timedOut) override;
    void onEncrypted();
    void onMetaData();
    void onReadyRead();
    void onUploadProgress(qint64 sent, qint64 total);
    void onFinished();
    // Whether the server has taken the whole body (Qt Network): every byte
    // written and, where its socket is known, none unacknowledged.
    bool qtUploadBodyTaken();
    // Reports what left, up to everything handed over when all is true.
    void reportSent(bool all);
    // Bytes the kernel holds unacknowledged on the upload's socket, or -1
    // when that socket is not known.
    qint64 unacknowledgedBytes();
    void releaseSocket();
    // Ends the reply and hands the client objects to the event loop for
    // deletion (they may be inside one of their own signals).
    void dropReply();

    NQHttpRateConnectionDelegate* m_delegate;
    QNetworkAccessManager* m_manager = nullptr; // deleted through the event loop
    HostAddresses m_server;                     // the Qt client's server (after redirects)
    int m_redirects = 0;
    int m_bodySize = 0;                         // the upload's body, as asked for
    QPointer<QNetworkReply> m_reply;
    ReplyAttemptBound m_attempt;                // the Qt client's, while more addresses are left
    QTimer m_connectWatch;                      // the Qt client's: until its reply's connection is made
    QTimer m_bodyLeftWatch;                     // the Qt client's upload: from all handed to all acknowledged
    bool m_connected = false;                   // an address took the connection
    CountingHttpGet* m_get = nullptr;           // deleted through the event loop
    ZeroBodyHttpPost* m_post = nullptr;         // deleted through the event loop
    int m_timeoutSeconds = 0;
    qint64 m_lastSent = 0;   // reported as sent
    qint64 m_handed = 0;     // handed to the socket by the client
    qint64 m_bodyTotal = 0;  // the body size the client reported
    bool m_upload = false;
    std::optional<std::chrono::steady_clock::time_point> m_endTime; // when the own transfer ended
    std::optional<std::chrono::steady_clock::time_point> m_connectTime;  // when an address took it
    std::optional<std::chrono::steady_clock::time_point> m_bodyLeftTime; // an upload's last body byte acknowledged
    QUrl m_url;
    int m_socketFd = -1;     // the upload's socket, owned by the client
    quint64 m_socketInode = 0;
    QHostAddress m_peerAddress;     // where the Qt client's request went
    int m_peerPort = -1;
    QSet<quint64> m_socketsBefore;  // this process's sockets before it
    qint64 m_bodyBase = -1;         // over TLS: the body's start in the acknowledged count (-1: unknown)
    quint64 m_bodyBaseInode = 0;    // the socket it was taken on
};
