#include "platform/net/http/ZeroBodyHttpPost.h"

#include "platform/net/http/CountingHttpGet.h"
#include "platform/net/names/SocketAddress.h"

#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <limits>

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using SocketAddress::errnoText;
using SocketAddress::toSockaddr;

namespace {

// One read of the reply takes up to this much.
constexpr size_t kReadBytes = 64 * 1024;
// An upload's reply is a short page: one longer than this is no such reply.
constexpr qint64 kMaxReplyBytes = 1 << 20;
// One write takes up to this much of these zeros. Never written, the
// buffer's pages all map the system's one page of zeros, so the kernel's
// copy reads the same few kilobytes from the cache again and again.
constexpr size_t kZeroBufferBytes = 1 << 20;
char g_zeros[kZeroBufferBytes];
// While the whole body is handed over and not yet acknowledged, the writer
// looks at the kernel's count this often: the end of the body is stamped
// within it.
constexpr auto kAckWatchInterval = std::chrono::milliseconds(2);
// TCP states as the kernel numbers them in tcp_info (linux/tcp.h leaves
// them out): the FIN that this side sent is acknowledged in these.
constexpr quint8 kTcpSynSent = 2;
constexpr quint8 kTcpFinWait2 = 5;
constexpr quint8 kTcpTimeWait = 6;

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

namespace {

// The kernel's TCP state and count of acknowledged sequence numbers of fd;
// false where it gives no such count.
bool readAcknowledged(int fd, qint64* acknowledged, int* state)
{
    struct tcp_info info {};
    socklen_t length = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0
        || length < offsetof(struct tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked)
        return false;
    *acknowledged = info.tcpi_bytes_acked > quint64(std::numeric_limits<qint64>::max())
        ? std::numeric_limits<qint64>::max()
        : qint64(info.tcpi_bytes_acked);
    *state = info.tcpi_state;
    return true;
}

} // namespace

qint64 ZeroBodyHttpPost::acknowledgedBytes(int fd)
{
    qint64 acknowledged = 0;
    int state = 0;
    return readAcknowledged(fd, &acknowledged, &state) ? acknowledged : -1;
}

qint64 ZeroBodyHttpPost::acknowledgedDataBytes(int fd)
{
    qint64 acknowledged = 0;
    int state = 0;
    if (!readAcknowledged(fd, &acknowledged, &state))
        return -1;
    // The SYN and the FIN each take one sequence number, and the kernel
    // counts their acknowledgements with the data's: the SYN's from the
    // moment the connection is made, the FIN's once this side's close is
    // acknowledged.
    if (state != kTcpSynSent)
        --acknowledged;
    if (state == kTcpFinWait2 || state == kTcpTimeWait)
        --acknowledged;
    return std::max<qint64>(0, acknowledged);
}

bool ZeroBodyHttpPost::canServe(const QUrl& url)
{
    return CountingHttpGet::canServe(url);
}

ZeroBodyHttpPost::ZeroBodyHttpPost(Listener* listener, QObject* parent)
    : QObject(parent)
    , m_listener(listener)
{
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
    m_startTime = Clock::now();
    if (!canServe(url)) {
        endEarly(QStringLiteral("Invalid address: %1").arg(url.toString()), false);
        return;
    }
    m_port = static_cast<quint16>(url.port(80));
    m_host = url.host();
    m_connector.lookUp(
        m_host, this, m_idleMs,
        [this](const QList<QHostAddress>& addresses) {
            if (m_ended || m_end.load() != Running)
                return;
            if (addresses.isEmpty())
                endEarly(QStringLiteral("Host %1 not found").arg(m_host), false);
            else
                startWorker(addresses);
        },
        [this] { endEarly(timedOutText(), true); });
}

void ZeroBodyHttpPost::startWorker(const QList<QHostAddress>& addresses)
{
    if (!m_connector.openWake()) {
        endEarly(errnoText(errno), false);
        return;
    }
    m_worker = std::thread(&ZeroBodyHttpPost::run, this, addresses);
}

void ZeroBodyHttpPost::endEarly(const QString& description, bool timedOut)
{
    m_error = description;
    m_timedOut = timedOut;
    m_endTime = Clock::now();
    m_end.store(Failed);
    post();
}

void ZeroBodyHttpPost::cancel()
{
    m_ended = true;
    joinWorker();
}

void ZeroBodyHttpPost::joinWorker()
{
    m_connector.stopAndJoin(m_worker);
    // Closed only now: the owner may have asked the kernel about it meanwhile.
    m_connected.store(false);
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void ZeroBodyHttpPost::post()
{
    if (!m_queued.exchange(true)) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_queued.store(false);
                deliver(true);
            },
            Qt::QueuedConnection);
    }
}

void ZeroBodyHttpPost::deliver(bool withEnd)
{
    if (m_ended || !m_listener)
        return;
    // The end first: every byte handed over before it is in the count
    // taken next, and the head before it is reported too.
    const int end = withEnd ? m_end.load() : Running;
    QPointer<ZeroBodyHttpPost> self(this);
    if (!m_connectReported && m_wasConnected.load()) {
        m_connectReported = true;
        m_listener->zeroPostConnected(this);
        if (!self || m_ended)
            return;
    }
    const qint64 handed = m_handed.load();
    if (handed > m_reportedHanded) {
        m_reportedHanded = handed;
        m_listener->zeroPostSent(this);
        if (!self || m_ended)
            return;
    }
    if (!m_headReported && m_headReady.load()) {
        m_headReported = true;
        m_listener->zeroPostHead(this, m_status, m_contentLength);
        if (!self || m_ended)
            return;
    }
    if (end == Running)
        return;
    m_ended = true;
    joinWorker(); // it has ended, or is about to
    if (end == Done)
        m_listener->zeroPostDone(this);
    else
        m_listener->zeroPostFailed(this, m_error, m_timedOut);
}

// The writer thread ----------------------------------------------------------

void ZeroBodyHttpPost::finish(End end, const QString& description, bool timedOut)
{
    m_error = description;
    m_timedOut = timedOut;
    m_endTime = Clock::now();
    m_end.store(end);
}

void ZeroBodyHttpPost::progressed()
{
    if (m_idleMs > 0)
        m_idleDeadline = Clock::now() + std::chrono::milliseconds(m_idleMs);
}

void ZeroBodyHttpPost::run(QList<QHostAddress> addresses)
{
    ::pthread_setname_np(::pthread_self(), ThreadName);
    m_idleDeadline = m_idleMs > 0 ? m_startTime + std::chrono::milliseconds(m_idleMs) : Clock::time_point::max();
    m_lastPost = Clock::now();
    const AddressConnector::Connection connection = m_connector.connect(
        m_host, addresses, m_port,
        [this](int fd, Clock::time_point until) { return waitFor(fd, POLLOUT, nullptr, until); }, &socketErrorText,
        timedOutText());
    const int fd = connection.fd;
    if (fd < 0) {
        if (!m_connector.stopRequested())
            finish(Failed, connection.error, connection.timedOut());
    } else {
        // Open until the owner has joined this thread: it may ask the
        // kernel about the socket meanwhile.
        m_fd = fd;
        m_connectedTime = Clock::now();
        m_connected.store(true);
        m_wasConnected.store(true);
        // The owner's clock of the transfer starts here, not at the
        // lookup or at an address that never answered.
        m_lastPost = m_connectedTime;
        post();
        // The kernel holds at most this much of the body not yet sent:
        // each wake-up tops it up, and the segments leave from this
        // thread's own writes. With megabytes waiting unsent, the
        // acknowledgements (taken in on whatever processor the peer's side
        // runs) would send them from there while this thread sends from
        // its own; on a fast link segments from two processors overtake
        // each other, and every reordering costs retransmissions and rate.
        // Bytes in flight are not held to it: the window still fills.
        const int unsentBound = int(UnsentBytesBound);
        ::setsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &unsentBound, sizeof unsentBound);
        progressed();
        bool writable = true;
        bool readable = false;
        while (!m_connector.stopRequested()) {
            if (writable && !send(fd))
                break;
            if (readable && !receive(fd))
                break;
            const bool wantWrite = !m_replied && (m_headSent < m_head.size() || m_handed.load() < m_bodyBytes);
            // All of the body handed over: the kernel's count tells when
            // the peer has taken the last byte, which wakes no one here.
            const bool watchAck = !m_replied && !wantWrite && !noteBodyLeft(fd);
            short revents = 0;
            const Wait wait = waitFor(fd, short(POLLIN | (wantWrite ? POLLOUT : 0)), &revents,
                                      watchAck ? Clock::now() + kAckWatchInterval : Clock::time_point::max());
            if (wait == Wait::Stopped)
                break;
            if (wait == Wait::TimedOut) {
                if (watchAck && Clock::now() < m_idleDeadline) {
                    writable = readable = false;
                    continue;
                }
                finish(Failed, timedOutText(), true);
                break;
            }
            writable = wantWrite && (revents & (POLLOUT | POLLERR | POLLHUP));
            readable = revents & (POLLIN | POLLERR | POLLHUP);
            if (writable)
                m_writeWakeUps.fetch_add(1, std::memory_order_relaxed);
        }
    }
    if (m_connector.stopRequested())
        return;
    if (m_end.load() == Running)
        finish(Failed, QStringLiteral("The transfer stopped unexpectedly"));
    // Only now does the owner hear of the end.
    post();
}

bool ZeroBodyHttpPost::send(int fd)
{
    if (m_replied)
        return true; // the server has answered: no more of the body
    while (m_headSent < m_head.size()) {
        // MSG_MORE: the head goes out with the body's first bytes.
        const int more = m_bodyBytes > 0 ? MSG_MORE : 0;
        const ssize_t n = ::send(fd, m_head.constData() + m_headSent, size_t(m_head.size() - m_headSent),
                                 MSG_NOSIGNAL | MSG_DONTWAIT | more);
        if (n >= 0) {
            m_headSent += n;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return true;
        failWriting(fd, errno);
        return false;
    }
    qint64 handed = m_handed.load(std::memory_order_relaxed);
    const qint64 before = handed;
    int error = 0;
    while (handed < m_bodyBytes && !m_connector.stopRequested()) {
        const size_t want = size_t(std::min(m_bodyBytes - handed, qint64(kZeroBufferBytes)));
        const ssize_t n = ::send(fd, g_zeros, want, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            m_bodyCalls.fetch_add(1, std::memory_order_relaxed);
            handed += n;
            m_handed.store(handed, std::memory_order_relaxed);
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
    if (handed > before) {
        progressed();
        // All of it handed over: the owner hears of it at once.
        if (handed == m_bodyBytes) {
            m_lastPost = Clock::now();
            m_postedHanded = handed;
            post();
        }
    }
    if (error == 0)
        return true;
    failWriting(fd, error);
    return false;
}

void ZeroBodyHttpPost::failWriting(int fd, int error)
{
    // The peer may have answered before it closed: its reply counts.
    if (!receive(fd))
        return;
    finish(Failed, socketErrorText(error));
}

bool ZeroBodyHttpPost::noteBodyLeft(int fd)
{
    if (m_bodyLeft.load())
        return true;
    const qint64 acknowledged = acknowledgedDataBytes(fd);
    if (acknowledged > m_ackedSeen) {
        // The peer taking the body is progress, also after the last of it
        // was handed over.
        m_ackedSeen = acknowledged;
        progressed();
    }
    if (!bodyAcknowledged(fd))
        return false;
    m_bodyLeftTime = Clock::now();
    m_bodyLeft.store(true);
    return true;
}

bool ZeroBodyHttpPost::bodyAcknowledged(int fd) const
{
    if (m_headSent < m_head.size() || m_handed.load() < m_bodyBytes)
        return false;
    const qint64 acknowledged = acknowledgedDataBytes(fd);
    if (acknowledged >= 0)
        return acknowledged - m_head.size() >= m_bodyBytes;
    int queued = 0;
    return ::ioctl(fd, SIOCOUTQ, &queued) == 0 && queued == 0;
}

bool ZeroBodyHttpPost::receive(int fd)
{
    char buffer[kReadBytes];
    // A peer that keeps sending holds this loop: the stop is heard here too.
    while (!m_connector.stopRequested()) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            progressed();
            m_replyBytes += n;
            if (m_replyBytes > kMaxReplyBytes) {
                finish(Failed, QStringLiteral("The server's reply is longer than %1 bytes").arg(kMaxReplyBytes));
                return false;
            }
            const char* data = buffer;
            size_t length = size_t(n);
            while (length > 0 && m_framing.state() == HttpReplyFraming::State::Reading) {
                const HttpReplyFraming::Step step = m_framing.next(data, length);
                data += step.used;
                length -= step.used;
                if (!m_replied && m_framing.headDone()) {
                    // The reply's own segments acknowledge everything the
                    // server took before it answered, so the kernel's count
                    // is complete by the time its head is read.
                    m_replied = true;
                    m_status = m_framing.status();
                    m_contentLength = m_framing.contentLength();
                    m_takenAtHead = noteBodyLeft(fd);
                    m_headReady.store(true);
                    m_lastPost = Clock::now();
                    post();
                }
            }
            if (!settle())
                return false;
            continue;
        }
        if (n == 0) {
            // The peer closed the connection.
            m_framing.end();
            if (settle())
                finish(Failed, CountingHttpGet::faultText(HttpReplyFraming::Fault::CutInBody));
            return false;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return true;
        finish(Failed, socketErrorText(errno));
        return false;
    }
    return true;
}

bool ZeroBodyHttpPost::settle()
{
    switch (m_framing.state()) {
    case HttpReplyFraming::State::Reading:
        return true;
    case HttpReplyFraming::State::Complete:
        finish(Done);
        return false;
    case HttpReplyFraming::State::Failed:
        finish(Failed, CountingHttpGet::faultText(m_framing.fault()));
        return false;
    }
    return false;
}

ZeroBodyHttpPost::Wait ZeroBodyHttpPost::waitFor(int fd, short events, short* revents, Clock::time_point until)
{
    // Handed bytes not yet reported: at most every reportIntervalMs.
    return m_connector.waitReporting(
        fd, events, std::min(m_idleDeadline, until), &m_lastPost, m_reportIntervalMs,
        [this] { return m_handed.load(std::memory_order_relaxed) > m_postedHanded; },
        [this] {
            m_postedHanded = m_handed.load(std::memory_order_relaxed);
            post();
        },
        revents);
}
