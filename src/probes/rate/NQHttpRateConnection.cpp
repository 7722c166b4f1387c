#include "probes/rate/NQHttpRateConnection.h"

#include "probes/rate/NQZeroBodyDevice.h"

#include "platform/net/names/HostLookup.h"
#include "platform/net/http/ProcessSockets.h"
#include "platform/net/http/RawHttpExchange.h"

#include <QHostAddress>
#include <QLocale>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstddef>
#include <limits>

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <sys/ioctl.h>

namespace {

constexpr int kTimeoutGraceMs = 1000;
// As many redirects as the Qt client follows by itself.
constexpr int kMaxRedirects = 50;
// What follows the acknowledged count at the end of a TLS handshake before
// the body, at most: the client's last handshake messages (a key exchange,
// the cipher change and Finished; no client certificate is sent), and the
// record around the request head beside the head itself.
constexpr qint64 kTlsHandshakeTailBytes = 1024;
constexpr qint64 kTlsHeadRecordBytes = 128;
// A TLS record carries at most 16 KiB of the body, with at most this much of
// its own (header, nonce and tag of an AEAD cipher).
constexpr qint64 kTlsRecordPlaintext = 16384;
constexpr qint64 kTlsRecordOverhead = 29;
// Under Qt, while a request waits for its TCP connection, this process's
// sockets are looked at this often: the connection's moment is stamped
// within it.
constexpr int kConnectWatchMs = 5;
// Under Qt, while an upload's whole body is handed over and not yet
// acknowledged, the socket's unacknowledged bytes are looked at this
// often: the body's end is stamped within it.
constexpr int kBodyLeftWatchMs = 2;

// A response the Qt client would follow by itself.
bool isFollowedRedirect(int status, const QByteArray& location)
{
    return (status == 301 || status == 302 || status == 303 || status == 305 || status == 307 || status == 308)
        && !location.trimmed().isEmpty();
}

// The request to url, sent to address when one is given; the Host field
// comes first, where the client puts the one it makes itself.
QNetworkRequest addressedRequest(const QUrl& url, const QHostAddress& address)
{
    return address.isNull() ? QNetworkRequest(url) : HostLookup::requestToAddress(QNetworkRequest(url), address);
}

// The row's seconds are also the measurement's tick limit, due at the same
// moment when the peer goes silent: the configured time ends the
// measurement normally, and the request's own time-out, one second later,
// only ends a transfer whose ticks cannot run. 0: none.
int transferTimeoutMs(int timeoutSeconds)
{
    if (timeoutSeconds <= 0)
        return 0;
    return timeoutSeconds > 2000000 ? 2000000000 : timeoutSeconds * 1000 + kTimeoutGraceMs;
}

// The Accept-Language the HTTP client sends: the system's locale, then
// English, then anything.
QByteArray acceptLanguage()
{
    const QString locale = QLocale::system().name().replace(QLatin1Char('_'), QLatin1Char('-'));
    if (locale == QLatin1String("C"))
        return "en,*";
    if (locale.startsWith(QLatin1String("en-")))
        return (locale + QLatin1String(",*")).toLatin1();
    return (locale + QLatin1String(",en,*")).toLatin1();
}

void setCommonAttributes(QNetworkRequest& request, int timeoutSeconds)
{
    // Each connection has a manager of its own without a cache, so every
    // byte comes from the network; the reply is not kept either. No cookies
    // either way.
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    if (const int ms = transferTimeoutMs(timeoutSeconds))
        request.setTransferTimeout(ms);
}

// Errors that only say the server answered with an error status.
bool isHttpStatusError(QNetworkReply::NetworkError error)
{
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

// Sockets that an upload has taken as its own, by inode, so that two
// uploads to one server never count one socket.
QMutex g_claimedMutex;
QSet<quint64> g_claimed;

qint64 outQueue(int fd)
{
    int queued = 0;
    if (::ioctl(fd, SIOCOUTQ, &queued) != 0)
        return -1;
    return queued;
}

} // namespace

QString NQHttpRateConnection::timedOutText()
{
    return QStringLiteral("Request timed out");
}

QString NQHttpRateConnection::connectTimedOutText()
{
    return QStringLiteral("连接服务器超时");
}

bool NQHttpRateConnection::hasConnected() const
{
    return m_connected || (m_get && m_get->hasConnected()) || (m_post && m_post->hasConnected());
}

NQHttpRateConnection::NQHttpRateConnection(NQHttpRateConnectionDelegate* delegate)
    : m_delegate(delegate)
{
    m_connectWatch.setTimerType(Qt::PreciseTimer);
    m_connectWatch.setInterval(kConnectWatchMs);
    connect(&m_connectWatch, &QTimer::timeout, this, [this] {
        if (qtReplyConnected())
            noteQtConnected();
    });
    m_bodyLeftWatch.setTimerType(Qt::PreciseTimer);
    m_bodyLeftWatch.setInterval(kBodyLeftWatchMs);
    connect(&m_bodyLeftWatch, &QTimer::timeout, this, &NQHttpRateConnection::watchQtBodyLeft);
}

NQHttpRateConnection::~NQHttpRateConnection()
{
    m_server.cancel();
    m_attempt.stop();
    dropGet();
    dropPost();
    dropReply();
    releaseSocket();
}

QNetworkRequest NQHttpRateConnection::downloadRequest(const QUrl& url, int timeoutSeconds, const QHostAddress& address)
{
    QNetworkRequest request = addressedRequest(url, address);
    setCommonAttributes(request, timeoutSeconds);
    request.setRawHeader("Content-Type", "multipart/form-data;boundary=?");
    return request;
}

QNetworkRequest NQHttpRateConnection::uploadRequest(const QUrl& url, int timeoutSeconds, int bodySize,
                                                    const QHostAddress& address)
{
    QNetworkRequest request = addressedRequest(url, address);
    setCommonAttributes(request, timeoutSeconds);
    request.setRawHeader("Content-Type", "application/x-www-form-urlencode");
    request.setRawHeader("Content-Length", QByteArray::number(bodySize < 0 ? 0 : bodySize));
    return request;
}

QByteArray NQHttpRateConnection::downloadRequestHead(const QUrl& url)
{
    // The fields of downloadRequest() and the client's own, in the client's
    // order; the body is asked for as it is, since it is counted undecoded.
    const RawHttpExchange::Fields fields = {
        {"Content-Type", "multipart/form-data;boundary=?"},
        {"Connection", "Keep-Alive"},
        {"Accept-Encoding", "identity"},
        {"Accept-Language", acceptLanguage()},
        {"User-Agent", "Mozilla/5.0"},
    };
    return RawHttpExchange::requestBytes("GET", url, RawHttpExchange::targetOf(url), fields);
}

QByteArray NQHttpRateConnection::uploadRequestHead(const QUrl& url, int bodySize)
{
    // The fields of uploadRequest() in the order they were set, then the Qt
    // client's own, as it writes them for a POST.
    const RawHttpExchange::Fields fields = {
        {"Content-Type", "application/x-www-form-urlencode"},
        {"Content-Length", QByteArray::number(bodySize < 0 ? 0 : bodySize)},
        {"Connection", "Keep-Alive"},
        {"Accept-Encoding", "zstd, br, gzip, deflate"},
        {"Accept-Language", acceptLanguage()},
        {"User-Agent", "Mozilla/5.0"},
    };
    // Built as a GET, which adds no Content-Length of its own.
    QByteArray head = RawHttpExchange::requestBytes("GET", url, RawHttpExchange::targetOf(url), fields);
    head.replace(0, 3, "POST");
    return head;
}

std::unique_ptr<NQHttpRateConnection> NQHttpRateConnection::startDownload(const QUrl& url, int timeoutSeconds,
                                                                          NQHttpRateConnectionDelegate* delegate)
{
    std::unique_ptr<NQHttpRateConnection> connection(new NQHttpRateConnection(delegate));
    connection->m_url = url;
    connection->m_timeoutSeconds = timeoutSeconds;
    if (CountingHttpGet::canServe(url)) {
        auto* get = new CountingHttpGet(connection.get());
        get->setIdleTimeoutMs(transferTimeoutMs(timeoutSeconds));
        get->setReportIntervalMs(ReportIntervalMs);
        connection->m_get = get;
        get->start(url, downloadRequestHead(url));
    } else {
        connection->startQtDownload();
    }
    return connection;
}

void NQHttpRateConnection::startQtDownload()
{
    startQt(m_url);
}

void NQHttpRateConnection::startQt(const QUrl& url)
{
    // A redirect's new server: the transfer's time counts from the
    // connection to the server that serves the body.
    m_connectTime.reset();
    // The name is looked up here, not by the Qt client, whose lookups the
    // application's end would wait for; the request goes to the address.
    m_server.start(
        url, [this](const QUrl&, const QHostAddress& address) { sendQt(address); },
        [this, host = url.host()](const QString&) {
            if (m_delegate)
                m_delegate->rateConnectionDidFail(this, QStringLiteral("Host %1 not found").arg(host));
        });
}

void NQHttpRateConnection::sendQt(const QHostAddress& address)
{
    if (!m_manager)
        m_manager = new QNetworkAccessManager;
    if (m_server.hasNext())
        m_attempt.beforeSend();
    // The transfer's own socket is a new one to this address and port: the
    // sockets open before the request are none of its.
    releaseSocket();
    m_bodyBase = -1;
    m_peerAddress = address;
    m_peerPort = m_server.url().port(m_server.url().scheme() == QLatin1String("https") ? 443 : 80);
    m_socketsBefore = ProcessSockets::inodes();
    if (!m_upload) {
        begin(m_manager->get(downloadRequest(m_server.url(), m_timeoutSeconds, address)));
        return;
    }
    // A body made as the client reads it.
    auto* body = new NQZeroBodyDevice(m_bodySize);
    body->open(QIODevice::ReadOnly);
    QNetworkReply* reply = m_manager->post(uploadRequest(m_server.url(), m_timeoutSeconds, m_bodySize, address), body);
    body->setParent(reply); // lives as long as the request that reads it
    begin(reply);
}

std::unique_ptr<NQHttpRateConnection> NQHttpRateConnection::startUpload(const QUrl& url, int timeoutSeconds,
                                                                        int bodySize,
                                                                        NQHttpRateConnectionDelegate* delegate)
{
    std::unique_ptr<NQHttpRateConnection> connection(new NQHttpRateConnection(delegate));
    connection->m_upload = true;
    connection->m_url = url;
    connection->m_timeoutSeconds = timeoutSeconds;
    connection->m_bodyTotal = bodySize < 0 ? 0 : bodySize;
    if (ZeroBodyHttpPost::canServe(url)) {
        auto* post = new ZeroBodyHttpPost(connection.get());
        post->setIdleTimeoutMs(transferTimeoutMs(timeoutSeconds));
        post->setReportIntervalMs(UploadReportIntervalMs);
        connection->m_post = post;
        post->start(url, uploadRequestHead(url, bodySize), connection->m_bodyTotal);
        return connection;
    }
    // https: the Qt client.
    connection->m_bodySize = connection->m_bodyTotal;
    connection->startQt(url);
    return connection;
}

void NQHttpRateConnection::begin(QNetworkReply* reply)
{
    m_reply = reply;
    reply->setReadBufferSize(ReadBufferBytes);
    // The moment this address takes the TCP connection, as this process's
    // sockets tell it; the reply's own signs of a connection (below, and
    // an answer's head or body) come later and stand in for it where the
    // sockets said nothing yet.
    if (!m_connectTime)
        m_connectWatch.start();
    connect(reply, &QNetworkReply::requestSent, this, &NQHttpRateConnection::noteQtConnected);
    connect(reply, &QNetworkReply::encrypted, this, &NQHttpRateConnection::noteQtConnected);
    if (m_upload)
        connect(reply, &QNetworkReply::encrypted, this, &NQHttpRateConnection::onEncrypted);
    if (m_server.hasNext()) {
        // A silent address is left for the next one, as a refusing one is.
        m_attempt.watch(reply, [this](QNetworkReply* expired) {
            if (expired != m_reply)
                return;
            dropReply();
            m_server.sendNext();
        });
    }
    connect(reply, &QNetworkReply::metaDataChanged, this, &NQHttpRateConnection::onMetaData);
    connect(reply, &QNetworkReply::readyRead, this, &NQHttpRateConnection::onReadyRead);
    connect(reply, &QNetworkReply::uploadProgress, this, &NQHttpRateConnection::onUploadProgress);
    connect(reply, &QNetworkReply::finished, this, &NQHttpRateConnection::onFinished);
}

void NQHttpRateConnection::cancel()
{
    m_server.cancel(); // a lookup under way is left to end by itself
    m_attempt.stop();
    dropGet();
    dropPost();
    dropReply();
    releaseSocket();
}

void NQHttpRateConnection::dropGet()
{
    if (CountingHttpGet* get = m_get) {
        m_connected = m_connected || get->hasConnected();
        m_get = nullptr;
        get->cancel(); // joins its thread
        get->deleteLater();
    }
}

void NQHttpRateConnection::dropPost()
{
    if (ZeroBodyHttpPost* post = m_post) {
        m_connected = m_connected || post->hasConnected();
        if (const auto left = post->bodyLeftTime())
            noteBodyLeft(*left);
        m_post = nullptr;
        post->cancel();
        post->deleteLater();
    }
}

namespace {

qint64 nsAgo(std::chrono::steady_clock::time_point at)
{
    const auto age = std::chrono::steady_clock::now() - at;
    return std::max<qint64>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(age).count());
}

} // namespace

qint64 NQHttpRateConnection::endedNsAgo() const
{
    return m_endTime ? nsAgo(*m_endTime) : 0;
}

qint64 NQHttpRateConnection::connectedNsAgo() const
{
    return m_connectTime ? nsAgo(*m_connectTime) : -1;
}

qint64 NQHttpRateConnection::bodyLeftNsAgo() const
{
    if (m_bodyLeftTime)
        return nsAgo(*m_bodyLeftTime);
    // The own upload's writer notes it as it happens.
    if (m_post)
        if (const auto left = m_post->bodyLeftTime())
            return nsAgo(*left);
    return -1;
}

void NQHttpRateConnection::noteConnected(std::chrono::steady_clock::time_point at)
{
    m_connected = true;
    if (m_connectTime)
        return;
    m_connectTime = at;
    if (m_delegate)
        m_delegate->rateConnectionDidConnect(this);
}

void NQHttpRateConnection::noteBodyLeft(std::chrono::steady_clock::time_point at)
{
    if (!m_bodyLeftTime)
        m_bodyLeftTime = at;
}

bool NQHttpRateConnection::qtReplyConnected() const
{
    return m_reply && !m_peerAddress.isNull()
        && ProcessSockets::hasConnectedSince(m_socketsBefore, m_peerAddress, m_peerPort);
}

bool NQHttpRateConnection::noteQtConnected()
{
    m_connectWatch.stop();
    if (!m_reply)
        return false;
    if (m_connectTime) {
        m_connected = true;
        return true;
    }
    QPointer<NQHttpRateConnection> self(this);
    noteConnected(std::chrono::steady_clock::now());
    return self && m_reply;
}

void NQHttpRateConnection::watchQtBodyLeft()
{
    if (!m_reply || !m_upload || m_bodyLeftTime) {
        m_bodyLeftWatch.stop();
        return;
    }
    // Every body byte was handed to the socket and the kernel holds none of
    // them unacknowledged: the peer has taken the whole body. (Where the
    // socket is not known, nothing tells it before the answer.)
    if (m_handed < m_bodyTotal || m_bodyTotal <= 0 || unacknowledgedBytes() != 0)
        return;
    m_bodyLeftWatch.stop();
    noteBodyLeft(std::chrono::steady_clock::now());
    // All of it counts now, not only what the count of the TLS stream
    // reads as body.
    reportSent(true);
}

void NQHttpRateConnection::countingGetConnected(CountingHttpGet* get)
{
    noteConnected(get->connectedTime());
}

void NQHttpRateConnection::zeroPostConnected(ZeroBodyHttpPost* post)
{
    noteConnected(post->connectedTime());
}

QString NQHttpRateConnection::errorStatusText(int status)
{
    return QStringLiteral("服务器返回错误(HTTP %1)").arg(status);
}

QString NQHttpRateConnection::answeredEarlyText(int status)
{
    return QStringLiteral("服务器未接收完上传数据即已应答(HTTP %1)").arg(status);
}

QString NQHttpRateConnection::uploadRefusedText(int status)
{
    return QStringLiteral("服务器拒绝上传数据(HTTP %1)").arg(status);
}

QString NQHttpRateConnection::uploadReplyFailure(int status, bool bodyTaken)
{
    if (status >= 400)
        return uploadRefusedText(status);
    if (!bodyTaken)
        return answeredEarlyText(status);
    return {};
}

void NQHttpRateConnection::zeroPostHead(ZeroBodyHttpPost* post, int status, qint64 contentLength)
{
    // An error status fails the upload whenever it comes. Any other reply
    // before the server had taken the whole body means the server went
    // elsewhere than the body: what the kernel took meanwhile is no
    // measure of the link.
    const QString failure = uploadReplyFailure(status, post->bodyTakenBeforeReply());
    if (!failure.isEmpty()) {
        dropPost();
        if (m_delegate)
            m_delegate->rateConnectionDidFail(this, failure);
        return;
    }
    if (m_delegate)
        m_delegate->rateConnectionDidReceiveResponse(this, std::max<qint64>(0, contentLength));
}

void NQHttpRateConnection::zeroPostSent(ZeroBodyHttpPost*)
{
    reportSent(false);
}

void NQHttpRateConnection::zeroPostDone(ZeroBodyHttpPost* post)
{
    // The server answered: the body it read has left. The body's time ends
    // when its last byte was acknowledged, not at the answer.
    m_handed = post->handedBytes();
    m_endTime = post->bodyLeftTime().value_or(post->endTime());
    QPointer<NQHttpRateConnection> self(this);
    reportSent(true);
    if (!self || !m_post)
        return;
    dropPost();
    if (m_delegate)
        m_delegate->rateConnectionDidFinishLoading(this);
}

void NQHttpRateConnection::zeroPostFailed(ZeroBodyHttpPost* post, const QString& description, bool timedOut)
{
    // A body the peer acknowledged whole has left, whatever came after it.
    if (post->bodyLeftTime()) {
        QPointer<NQHttpRateConnection> self(this);
        reportSent(true);
        if (!self || !m_post)
            return;
    }
    dropPost();
    if (m_delegate)
        m_delegate->rateConnectionDidFail(this, timedOut ? (hasConnected() ? timedOutText() : connectTimedOutText())
                                                         : description);
}

void NQHttpRateConnection::countingGetHead(CountingHttpGet*, int status, qint64 contentLength)
{
    if (isErrorStatus(status)) {
        failWithErrorStatus(status);
        return;
    }
    if (m_delegate)
        m_delegate->rateConnectionDidReceiveResponse(this, std::max<qint64>(0, contentLength));
}

void NQHttpRateConnection::countingGetBody(CountingHttpGet*, qint64 bytes)
{
    if (m_delegate)
        m_delegate->rateConnectionDidReceiveData(this, bytes);
}

void NQHttpRateConnection::countingGetDone(CountingHttpGet* get)
{
    // The last byte's arrival ends the measured time, not this report.
    m_endTime = get->endTime();
    dropGet();
    if (m_delegate)
        m_delegate->rateConnectionDidFinishLoading(this);
}

void NQHttpRateConnection::countingGetRedirected(CountingHttpGet*)
{
    // Followed the way the Qt client follows it, from the start (startQt()
    // waits for the new server's connection).
    dropGet();
    startQtDownload();
}

void NQHttpRateConnection::countingGetFailed(CountingHttpGet*, const QString& description, bool timedOut)
{
    dropGet();
    if (m_delegate)
        m_delegate->rateConnectionDidFail(this, timedOut ? (hasConnected() ? timedOutText() : connectTimedOutText())
                                                         : description);
}

void NQHttpRateConnection::failWithErrorStatus(int status)
{
    dropGet();
    if (QNetworkReply* reply = m_reply) {
        // The Qt client is inside this reply's own signal: it is aborted
        // once control is back in the event loop, before its manager (and
        // with it the reply) goes.
        m_reply = nullptr;
        reply->disconnect(this);
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    }
    dropReply();
    if (m_delegate)
        m_delegate->rateConnectionDidFail(this, m_upload ? uploadRefusedText(status) : errorStatusText(status));
}

void NQHttpRateConnection::releaseSocket()
{
    if (m_socketInode) {
        QMutexLocker lock(&g_claimedMutex);
        g_claimed.remove(m_socketInode);
    }
    m_socketFd = -1;
    m_socketInode = 0;
}


qint64 NQHttpRateConnection::unacknowledgedBytes()
{
    // The socket found before, as long as its descriptor still holds it.
    if (m_socketFd >= 0 && ProcessSockets::inodeOf(m_socketFd) == m_socketInode)
        return std::max<qint64>(0, outQueue(m_socketFd));
    if (m_socketFd >= 0)
        releaseSocket();
    if (m_peerAddress.isNull())
        return -1;

    // The transfer's own socket: connected to the address the request went
    // to, at its port, opened since the request was made, and no other
    // upload's; of several, the one holding the most unsent bytes (ours is
    // the one being filled).
    const QHash<quint64, int> sockets = ProcessSockets::descriptors();
    QMutexLocker lock(&g_claimedMutex);
    int bestFd = -1;
    quint64 bestInode = 0;
    qint64 bestQueue = -1;
    for (auto it = sockets.cbegin(); it != sockets.cend(); ++it) {
        if (g_claimed.contains(it.key()) || m_socketsBefore.contains(it.key()))
            continue;
        QHostAddress address;
        int port = -1;
        if (!ProcessSockets::peerOf(it.value(), &address, &port) || port != m_peerPort
            || !address.isEqual(m_peerAddress, QHostAddress::TolerantConversion))
            continue;
        const qint64 queued = outQueue(it.value());
        if (queued > bestQueue) {
            bestFd = it.value();
            bestInode = it.key();
            bestQueue = queued;
        }
    }
    if (bestFd < 0)
        return -1;
    m_socketFd = bestFd;
    m_socketInode = bestInode;
    g_claimed.insert(bestInode);
    m_connected = true; // its TCP connection is made (it has a peer)
    return std::max<qint64>(0, bestQueue);
}

void NQHttpRateConnection::poll()
{
    if (m_get)
        m_get->drain();
    else if (m_post)
        reportSent(false);
    else if (m_reply && m_upload)
        reportSent(false);
}

qint64 NQHttpRateConnection::bodyBytesLeft(qint64 handed, qint64 bodyTotal, qint64 acknowledged, qint64 unacknowledged)
{
    if (acknowledged >= 0) {
        // The kernel acknowledges only bytes it was given, and it is given
        // them before the client says so: the client's count of handed bytes
        // comes in reports a tenth of a second apart, so it may stay below
        // what the peer has taken already. Bounded by it, a tick would miss
        // bytes that crossed the link in its second and the next tick would
        // gain them. The kernel's count includes the request head, a few
        // hundred bytes; it never goes past the body.
        const qint64 bound = bodyTotal > 0 ? bodyTotal : handed;
        return std::clamp<qint64>(acknowledged, 0, std::max<qint64>(0, bound));
    }
    if (unacknowledged > 0)
        return std::max<qint64>(0, handed - unacknowledged);
    return handed;
}

qint64 NQHttpRateConnection::tlsBodyBytes(qint64 streamAcknowledged, qint64 bodyBase)
{
    const qint64 past = streamAcknowledged - bodyBase;
    if (past <= 0)
        return 0;
    return past * kTlsRecordPlaintext / (kTlsRecordPlaintext + kTlsRecordOverhead);
}

qint64 NQHttpRateConnection::tlsBodyBase(qint64 acknowledgedAtHandshakeEnd, qint64 headBytes)
{
    return acknowledgedAtHandshakeEnd + kTlsHandshakeTailBytes + headBytes + kTlsHeadRecordBytes;
}

void NQHttpRateConnection::onEncrypted()
{
    // The handshake is done: the server took our first handshake message
    // (its answer acknowledged it), and after it come our last handshake
    // messages, the head, then the body. Counted from here, past at most
    // what those take, every acknowledged byte is the body's.
    if (!m_reply || !m_upload)
        return;
    m_bodyBase = -1;
    if (unacknowledgedBytes() < 0)
        return;
    const qint64 acknowledged = ZeroBodyHttpPost::acknowledgedBytes(m_socketFd);
    if (acknowledged < 0)
        return;
    m_bodyBase = tlsBodyBase(acknowledged, uploadRequestHead(m_server.url(), m_bodySize).size());
    m_bodyBaseInode = m_socketInode;
}

void NQHttpRateConnection::reportSent(bool all)
{
    if (m_post)
        m_handed = m_post->handedBytes();
    qint64 left = m_handed;
    if (!all && m_post) {
        // The own client's socket; its count of acknowledged data bytes
        // (the SYN and the FIN are no data) begins with the request head.
        const int fd = m_post->socketDescriptor();
        const qint64 acknowledged = fd >= 0 ? ZeroBodyHttpPost::acknowledgedDataBytes(fd) : -1;
        const qint64 unacknowledged = fd >= 0 ? outQueue(fd) : -1;
        left = bodyBytesLeft(m_handed, m_bodyTotal,
                             acknowledged >= 0 ? std::max<qint64>(0, acknowledged - m_post->headBytes()) : -1,
                             unacknowledged);
    } else if (!all) {
        // What the peer acknowledged of the body is what crossed the link;
        // what was handed to the socket may still wait in the kernel's
        // buffer. The kernel's count is of the TLS stream: only what lies
        // past the body's start counts, less the records' own bytes.
        const qint64 unacknowledged = unacknowledgedBytes();
        qint64 acknowledged = -1;
        if (unacknowledged >= 0 && m_bodyBase >= 0 && m_socketInode == m_bodyBaseInode) {
            const qint64 streamAcknowledged = ZeroBodyHttpPost::acknowledgedBytes(m_socketFd);
            if (streamAcknowledged >= 0)
                acknowledged = tlsBodyBytes(streamAcknowledged, m_bodyBase);
        }
        left = bodyBytesLeft(m_handed, m_bodyTotal, acknowledged, unacknowledged);
    }
    if (left <= m_lastSent)
        return;
    const qint64 step = left - m_lastSent;
    m_lastSent = left;
    if (m_delegate)
        m_delegate->rateConnectionDidSendBodyData(this, step, left, m_bodyTotal);
}

void NQHttpRateConnection::dropReply()
{
    m_attempt.stop();
    m_connectWatch.stop();
    m_bodyLeftWatch.stop();
    if (m_reply) {
        QNetworkReply* reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
    }
    if (m_manager) {
        // The reply is the manager's child; both go once control is back in
        // the event loop, which may be inside one of the reply's signals now.
        m_manager->deleteLater();
        m_manager = nullptr;
    }
}

void NQHttpRateConnection::onMetaData()
{
    if (!m_reply)
        return;
    if (!noteQtConnected())
        return;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return;
    // A final reply with an error status ends the transfer here, before any
    // of a download's body is counted or an upload's end is timed; a
    // redirect's head is not the final one.
    if (isErrorStatus(status.toInt()) && !followsRedirect()) {
        failWithErrorStatus(status.toInt());
        return;
    }
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    const qint64 contentLength = length.isValid() ? std::max<qint64>(0, length.toLongLong()) : 0;
    if (m_delegate)
        m_delegate->rateConnectionDidReceiveResponse(this, contentLength);
}

void NQHttpRateConnection::onReadyRead()
{
    if (!m_reply)
        return;
    // Before the bytes count: the transfer's time starts no later.
    if (!noteQtConnected())
        return;
    if (followsRedirect()) {
        m_reply->skip(m_reply->bytesAvailable()); // a redirect's body is not the download's
        return;
    }
    // Read and drop what has arrived; the owner hears of it once.
    char buffer[65536];
    qint64 length = 0;
    for (;;) {
        const qint64 n = m_reply->read(buffer, sizeof buffer);
        if (n <= 0)
            break;
        length += n;
    }
    if (length > 0 && m_delegate)
        m_delegate->rateConnectionDidReceiveData(this, length);
}

void NQHttpRateConnection::onUploadProgress(qint64 sent, qint64 total)
{
    if (!m_reply || sent <= m_handed)
        return;
    if (!noteQtConnected())
        return;
    m_handed = sent;
    if (total > 0)
        m_bodyTotal = total;
    QPointer<NQHttpRateConnection> self(this);
    reportSent(false);
    if (!self || !m_reply)
        return;
    // The whole body is handed over: its end is when the peer has taken it.
    if (m_handed >= m_bodyTotal && !m_bodyLeftTime && !m_bodyLeftWatch.isActive())
        m_bodyLeftWatch.start();
}

bool NQHttpRateConnection::followsRedirect() const
{
    // The download follows a redirect as the Qt client would by itself; an
    // upload takes it as its answer.
    return m_reply && !m_upload
        && isFollowedRedirect(m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                              m_reply->rawHeader("Location"));
}

bool NQHttpRateConnection::qtUploadBodyTaken()
{
    // The client reports the body bytes it wrote; a reply that ends a
    // request whose body was not all written came early. Where the socket
    // is known, the kernel must hold nothing unacknowledged either.
    if (m_handed < m_bodyTotal)
        return false;
    if (m_socketFd >= 0 && ProcessSockets::inodeOf(m_socketFd) == m_socketInode)
        return outQueue(m_socketFd) <= 0;
    return true;
}

void NQHttpRateConnection::onFinished()
{
    if (!m_reply)
        return;
    QPointer<NQHttpRateConnection> self(this);
    // What is still buffered counts before the end.
    if (m_reply->bytesAvailable() > 0)
        onReadyRead();
    if (!self || !m_reply)
        return;
    const QNetworkReply::NetworkError error = m_reply->error();
    const QVariant statusCode = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool answered = statusCode.isValid();
    // The server did not take the connection at this address: its next one
    // (as a connection to the name tries them in turn).
    if (!answered && error != QNetworkReply::NoError && m_server.hasNext()
        && error != QNetworkReply::OperationCanceledError && error != QNetworkReply::TimeoutError) {
        dropReply();
        m_server.sendNext();
        return;
    }
    if (followsRedirect()) {
        const QUrl next = HostLookup::redirectTarget(m_server.url(), m_reply->rawHeader("Location"));
        QString failure;
        if (next.isEmpty())
            failure = m_server.url().scheme() == QLatin1String("https") ? QStringLiteral("Insecure redirect")
                                                                 : QStringLiteral("Unsupported redirect");
        else if (m_redirects >= kMaxRedirects)
            failure = QStringLiteral("Too many redirects");
        dropReply();
        if (failure.isEmpty()) {
            ++m_redirects;
            startQt(next);
        } else if (m_delegate) {
            m_delegate->rateConnectionDidFail(this, failure);
        }
        return;
    }
    if (m_upload && answered) {
        // An error status, or a reply before the server took the whole
        // body: a failure, as for the own client.
        const QString failure = uploadReplyFailure(statusCode.toInt(), qtUploadBodyTaken());
        if (!failure.isEmpty()) {
            dropReply();
            if (m_delegate)
                m_delegate->rateConnectionDidFail(this, failure);
            return;
        }
    }
    // The server answered after the whole body: it has left.
    const bool normalEnd = error == QNetworkReply::NoError || (answered && isHttpStatusError(error));
    if (m_upload && normalEnd) {
        reportSent(true);
        if (!self || !m_reply)
            return;
    }
    // The client ends a transfer whose time-out passed as if it had been
    // cancelled; our own cancel never reaches here, so say what it was.
    const QString description = error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError
                                    ? (m_connected || answered ? timedOutText() : connectTimedOutText())
                                    : m_reply->errorString();
    dropReply();
    if (!m_delegate)
        return;
    if (normalEnd)
        m_delegate->rateConnectionDidFinishLoading(this);
    else
        m_delegate->rateConnectionDidFail(this, description);
}
