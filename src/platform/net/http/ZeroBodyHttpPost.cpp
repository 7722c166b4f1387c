#include "platform/net/http/ZeroBodyHttpPost.h"

#include "platform/net/http/CountingHttpGet.h"
#include "platform/net/names/HostLookup.h"
#include "platform/net/names/SocketAddress.h"

#include <QPointer>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

using SocketAddress::errnoText;
using SocketAddress::toSockaddr;

namespace {

// One read of the reply takes up to this much.
constexpr size_t kReadBytes = 64 * 1024;
// One write takes up to this much of these zeros. Never written, the
// buffer's pages all map the system's one page of zeros, so the kernel's
// copy reads the same few kilobytes from the cache again and again.
constexpr size_t kZeroBufferBytes = 1 << 20;
char g_zeros[kZeroBufferBytes];

qint64 monotonicNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

QString socketErrorText(int error)
{
    switch (error) {
    case ECONNREFUSED:
        return QStringLiteral("Connection refused");
    case ECONNRESET:
        return QStringLiteral("Connection reset by the server");
    case EPIPE:
        return QStringLiteral("Connection closed by the server");
    default:
        return errnoText(error);
    }
}

} // namespace

bool ZeroBodyHttpPost::canServe(const QUrl& url)
{
    return CountingHttpGet::canServe(url);
}

ZeroBodyHttpPost::ZeroBodyHttpPost(Listener* listener, QObject* parent)
    : QObject(parent)
    , m_listener(listener)
{
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_idleTimer, &QTimer::timeout, this, &ZeroBodyHttpPost::onIdleTimer);
}

ZeroBodyHttpPost::~ZeroBodyHttpPost()
{
    cancel();
}

QString ZeroBodyHttpPost::timedOutText() const
{
    return QStringLiteral("No progress for %1 ms").arg(m_idleMs);
}

void ZeroBodyHttpPost::start(const QUrl& url, const QByteArray& head, qint64 bodyBytes)
{
    if (m_started)
        return;
    m_started = true;
    m_head = head;
    m_bodyBytes = std::max<qint64>(0, bodyBytes);
    m_lastProgressNs = monotonicNs();
    m_lastReportNs = m_lastProgressNs;
    if (m_idleMs > 0)
        m_idleTimer.start(m_idleMs);
    if (!canServe(url)) {
        failLater(QStringLiteral("Invalid address: %1").arg(url.toString()));
        return;
    }
    m_port = static_cast<quint16>(url.port(80));
    m_host = url.host();
    const QHostAddress literal = HostLookup::literalAddress(m_host);
    if (!literal.isNull()) {
        // Connected from the event loop, so that nothing is reported from here.
        QMetaObject::invokeMethod(this, [this, literal] { lookedUp({literal}); }, Qt::QueuedConnection);
        return;
    }
    // Looked up on a thread that nobody waits for; the answer comes back here.
    m_lookupId = HostLookup::lookupHost(m_host, this, [this](const HostLookup::Result& info) {
        m_lookupId = -1;
        if (m_ended)
            return;
        if (info.addresses.isEmpty()) {
            fail(QStringLiteral("Host %1 not found").arg(m_host));
            return;
        }
        lookedUp(info.addresses);
    });
}

void ZeroBodyHttpPost::failLater(const QString& description)
{
    QMetaObject::invokeMethod(this, [this, description] { fail(description); }, Qt::QueuedConnection);
}

void ZeroBodyHttpPost::lookedUp(const QList<QHostAddress>& addresses)
{
    if (m_ended)
        return;
    m_addresses = addresses;
    m_nextAddress = 0;
    connectNext();
}

void ZeroBodyHttpPost::connectNext()
{
    closeSocket();
    while (!m_ended && m_nextAddress < m_addresses.size()) {
        const QHostAddress address = m_addresses[m_nextAddress++];
        sockaddr_storage peer{};
        socklen_t length = 0;
        if (!toSockaddr(address, m_port, &peer, &length)) {
            m_connectError = QStringLiteral("Unsupported address %1").arg(address.toString());
            continue;
        }
        const int fd = ::socket(peer.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
        if (fd < 0) {
            m_connectError = errnoText(errno);
            continue;
        }
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), length) != 0 && errno != EINPROGRESS) {
            m_connectError = socketErrorText(errno);
            ::close(fd);
            continue;
        }
        // Writable once connected or refused; onWritable() tells which.
        m_fd = fd;
        m_writeNotifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Write, this);
        connect(m_writeNotifier, &QSocketNotifier::activated, this, &ZeroBodyHttpPost::onWritable);
        return;
    }
    if (!m_ended)
        fail(m_connectError.isEmpty() ? QStringLiteral("Host %1 has no usable address").arg(m_host)
                                      : m_connectError);
}

void ZeroBodyHttpPost::closeSocket()
{
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    delete m_readNotifier;
    m_readNotifier = nullptr;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_connected = false;
}

void ZeroBodyHttpPost::onWritable()
{
    if (m_ended)
        return;
    if (!m_connected) {
        int soError = 0;
        socklen_t soLength = sizeof soError;
        if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &soError, &soLength) != 0)
            soError = errno;
        if (soError != 0) {
            m_connectError = socketErrorText(soError);
            connectNext();
            return;
        }
        m_connected = true;
        // The kernel holds at most this much of the body not yet sent: each
        // wake-up tops it up, and the segments leave from this thread's own
        // writes. With megabytes waiting unsent, the acknowledgements (taken
        // in on whatever processor the peer's side runs) would send them
        // from there while this thread sends from its own; on a fast link
        // segments from two processors overtake each other, and every
        // reordering costs retransmissions and rate. Bytes in flight are
        // not held to it: the window still fills.
        const int unsentBound = int(UnsentBytesBound);
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &unsentBound, sizeof unsentBound);
        // A reply may come while the body still goes out.
        m_readNotifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
        connect(m_readNotifier, &QSocketNotifier::activated, this, &ZeroBodyHttpPost::onReadable);
        progressed();
    }
    ++m_writeWakeUps;
    send();
}

bool ZeroBodyHttpPost::send()
{
    while (m_headSent < m_head.size()) {
        // MSG_MORE: the head goes out with the body's first bytes.
        const int more = m_bodyBytes > 0 ? MSG_MORE : 0;
        const ssize_t n = ::send(m_fd, m_head.constData() + m_headSent, size_t(m_head.size() - m_headSent),
                                 MSG_NOSIGNAL | MSG_DONTWAIT | more);
        if (n >= 0) {
            m_headSent += n;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return true;
        const int error = errno;
        // The peer may have answered before it closed: its reply counts.
        onReadable();
        if (!m_ended)
            fail(socketErrorText(error));
        return false;
    }
    const qint64 before = m_handed;
    if (!sendBody(MaxBytesPerWakeUp))
        return false;
    if (m_handed > before) {
        progressed();
        reportSent(m_handed == m_bodyBytes);
        if (m_ended)
            return false;
    }
    if (m_handed == m_bodyBytes && m_writeNotifier) {
        // All of it went out: only the reply is awaited now.
        m_writeNotifier->setEnabled(false);
    }
    return true;
}

bool ZeroBodyHttpPost::sendBody(qint64 most)
{
    int error = 0;
    qint64 sentNow = 0;
    while (m_handed < m_bodyBytes && sentNow < most) {
        const size_t want = size_t(std::min({m_bodyBytes - m_handed, most - sentNow, qint64(kZeroBufferBytes)}));
        const ssize_t n = ::send(m_fd, g_zeros, want, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            ++m_bodyCalls;
            m_handed += n;
            sentNow += n;
            // Taken in part: the socket is full, so the next call would
            // only say so. Its wake-up comes once there is room again.
            if (size_t(n) < want)
                break;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        error = n == 0 ? EPIPE : errno;
        break;
    }
    if (error == 0)
        return true;
    // The peer may have answered before it closed: its reply counts.
    onReadable();
    if (!m_ended)
        fail(socketErrorText(error));
    return false;
}

void ZeroBodyHttpPost::onReadable()
{
    if (m_ended || m_fd < 0)
        return;
    char buffer[kReadBytes];
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            progressed();
            const char* data = buffer;
            size_t length = size_t(n);
            while (length > 0 && m_framing.state() == HttpReplyFraming::State::Reading) {
                const HttpReplyFraming::Step step = m_framing.next(data, length);
                data += step.used;
                length -= step.used;
                if (!m_headReported && m_framing.headDone()) {
                    m_headReported = true;
                    QPointer<ZeroBodyHttpPost> self(this);
                    if (m_listener)
                        m_listener->zeroPostHead(this, m_framing.status(), m_framing.contentLength());
                    if (!self || m_ended)
                        return;
                }
            }
            if (!settle())
                return;
            continue;
        }
        if (n == 0) {
            // The peer closed the connection.
            m_framing.end();
            if (settle())
                fail(CountingHttpGet::faultText(HttpReplyFraming::Fault::CutInBody));
            return;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        fail(socketErrorText(errno));
        return;
    }
}

bool ZeroBodyHttpPost::settle()
{
    switch (m_framing.state()) {
    case HttpReplyFraming::State::Reading:
        return true;
    case HttpReplyFraming::State::Complete:
        done();
        return false;
    case HttpReplyFraming::State::Failed:
        fail(CountingHttpGet::faultText(m_framing.fault()));
        return false;
    }
    return false;
}

void ZeroBodyHttpPost::progressed()
{
    m_lastProgressNs = monotonicNs();
}

void ZeroBodyHttpPost::reportSent(bool now)
{
    if (m_handed <= m_reportedHanded || !m_listener)
        return;
    const qint64 at = m_lastProgressNs;
    if (!now && at - m_lastReportNs < qint64(m_reportIntervalMs) * 1000000)
        return;
    m_lastReportNs = at;
    m_reportedHanded = m_handed;
    m_listener->zeroPostSent(this);
}

void ZeroBodyHttpPost::onIdleTimer()
{
    if (m_ended || m_idleMs <= 0)
        return;
    const qint64 quietMs = (monotonicNs() - m_lastProgressNs) / 1000000;
    if (quietMs < m_idleMs) {
        m_idleTimer.start(int(m_idleMs - quietMs));
        return;
    }
    fail(timedOutText(), true);
}

void ZeroBodyHttpPost::cancel()
{
    m_ended = true;
    m_idleTimer.stop();
    if (m_lookupId >= 0) {
        HostLookup::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
    closeSocket();
}

void ZeroBodyHttpPost::fail(const QString& description, bool timedOut)
{
    if (m_ended)
        return;
    cancel();
    if (m_listener)
        m_listener->zeroPostFailed(this, description, timedOut);
}

void ZeroBodyHttpPost::done()
{
    if (m_ended)
        return;
    cancel();
    if (m_listener)
        m_listener->zeroPostDone(this);
}
