/*
 * Runs one counted download between the owner's thread and a worker. The owner's thread asks for
 * the address and starts the worker, which connects, sends the request and passes what it reads
 * through the framing parser. The worker does not call the listener: it leaves results in shared
 * members, written before the atomic flag that announces them, and post() queues a deliver() on
 * the owner's thread. The end is stored by finish() and posted by run() once the socket is closed;
 * ends met before a worker exists take endEarly() instead.
 */
#include "platform/net/http/CountingHttpGet.h"
#include "platform/net/names/SocketAddress.h"

#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

using SocketAddress::errnoText;
using SocketAddress::toSockaddr;

namespace {

QString connectErrorText(int error)
{
    return error == ECONNREFUSED ? QStringLiteral("Connection refused") : errnoText(error);
}

// One read takes up to this much of what the kernel holds.
constexpr size_t kBufferBytes = 256 * 1024;
// One discarding read takes up to this much.
constexpr size_t kDiscardBytes = size_t{1} << 30;

} // namespace

QString CountingHttpGet::faultText(HttpReplyFraming::Fault fault)
{
    using Fault = HttpReplyFraming::Fault;
    switch (fault) {
    case Fault::None:
        return {};
    case Fault::NoReply:
        return QStringLiteral("Connection closed without a reply");
    case Fault::CutInHead:
        return QStringLiteral("Connection closed in the reply's head");
    case Fault::NotHttp:
        return QStringLiteral("The server's reply is not HTTP");
    case Fault::HeadTooLong:
        return QStringLiteral("The reply's head is too long");
    case Fault::TooManyFields:
        return QStringLiteral("The reply's head has too many fields");
    case Fault::BadLength:
        return QStringLiteral("The reply's Content-Length is not a number");
    case Fault::BodyTooLong:
        return QStringLiteral("The reply's body is too long");
    case Fault::BadChunkSize:
    case Fault::BadChunkEnd:
        return QStringLiteral("The reply's chunked body is malformed");
    case Fault::ChunkSizeLineTooLong:
        return QStringLiteral("A chunk size line of the reply is too long");
    case Fault::TrailerLineTooLong:
        return QStringLiteral("A trailer line of the reply is too long");
    case Fault::TrailerTooLong:
        return QStringLiteral("The reply's trailer is too long");
    case Fault::CutInBody:
        return QStringLiteral("Connection closed before the whole body arrived");
    }
    return {};
}

bool CountingHttpGet::canServe(const QUrl& url)
{
    // port(80) gives 80 when the url names no port, so such a url passes, while an explicit port 0
    // does not. The upper bound lets start() narrow the port to 16 bits without loss.
    return url.isValid() && url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0
        && !url.host().isEmpty() && url.port(80) > 0 && url.port(80) < 65536;
}

CountingHttpGet::CountingHttpGet(Listener* listener, QObject* parent)
    : QObject(parent)
    , m_listener(listener)
{
}

CountingHttpGet::~CountingHttpGet()
{
    cancel();
}

void CountingHttpGet::start(const QUrl& url, const QByteArray& request)
{
    // An object serves one transfer: neither an end nor cancel() resets m_started, so a later
    // start() does nothing.
    if (m_started)
        return;
    m_started = true;
    // The first idle deadline in run() is counted from here, so a slow lookup uses up part of it:
    // with 5000 ms allowed and 1200 ms spent on the name, 3800 ms are left to connect.
    m_startTime = Clock::now();
    if (!canServe(url)) {
        endEarly(Failed, QStringLiteral("Invalid address: %1").arg(url.toString()), false);
        return;
    }
    const quint16 port = static_cast<quint16>(url.port(80));
    m_host = url.host();
    m_connector.lookUp(
        m_host, this, m_idleMs,
        [this, port, request](const QList<QHostAddress>& addresses) {
            if (m_cancelled || m_end.load() != Running)
                return;
            if (addresses.isEmpty())
                endEarly(Failed, QStringLiteral("Host %1 not found").arg(m_host), false);
            else
                startWorker(addresses, port, request);
        },
        [this] { endEarly(Failed, timedOutText(), true); });
}

void CountingHttpGet::startWorker(const QList<QHostAddress>& addresses, quint16 port, const QByteArray& request)
{
    if (!m_connector.openWake()) {
        endEarly(Failed, errnoText(errno), false);
        return;
    }
    m_worker = std::thread(&CountingHttpGet::run, this, addresses, port, request);
}

void CountingHttpGet::endEarly(End end, const QString& description, bool timedOut)
{
    m_error = description;
    m_timedOut = timedOut;
    m_endTime = Clock::now();
    m_end.store(end);
    post();
}

void CountingHttpGet::cancel()
{
    // Set before the join, so a deliver() already queued returns at its first test instead of
    // reporting.
    m_cancelled = true;
    m_connector.stopAndJoin(m_worker);
}

QString CountingHttpGet::timedOutText() const
{
    return QStringLiteral("No progress for %1 ms").arg(m_idleMs);
}

void CountingHttpGet::drain()
{
    deliver(false);
}

void CountingHttpGet::deliver(bool withEnd)
{
    if (m_cancelled || m_ended || !m_listener)
        return;
    // The end first: every byte counted before it is in the count taken
    // next. The count before the head: a counted byte means the head is in.
    const int end = withEnd ? m_end.load() : Running;
    // exchange() takes the count and clears it in one step; bytes the worker adds afterwards stay
    // for the next call, none lost or counted twice.
    const qint64 bytes = m_bytes.exchange(0);
    // The listener may delete this object inside a call, so self is tested before the member
    // m_cancelled after each call that is followed by more work.
    QPointer<CountingHttpGet> self(this);
    if (!m_connectReported && m_connected.load()) {
        m_connectReported = true;
        m_listener->countingGetConnected(this);
        if (!self || m_cancelled)
            return;
    }
    if (!m_headReported && m_headReady.load()) {
        m_headReported = true;
        m_listener->countingGetHead(this, m_status, m_contentLength);
        if (!self || m_cancelled)
            return;
    }
    if (bytes > 0) {
        m_listener->countingGetBody(this, bytes);
        if (!self || m_cancelled)
            return;
    }
    if (end == Running)
        return;
    m_ended = true;
    m_connector.stopAndJoin(m_worker); // it has ended, or is about to
    switch (end) {
    case Done:
        m_listener->countingGetDone(this);
        break;
    case Redirected:
        m_listener->countingGetRedirected(this);
        break;
    default:
        m_listener->countingGetFailed(this, m_error, m_timedOut);
        break;
    }
}

void CountingHttpGet::post()
{
    if (!m_queued.exchange(true)) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before deliver() reads anything. Cleared afterwards, an end stored while
                // deliver() was busy would find the flag still set, queue nothing and go
                // unreported.
                m_queued.store(false);
                deliver(true);
            },
            Qt::QueuedConnection);
    }
}

// The worker thread ---------------------------------------------------------

void CountingHttpGet::finish(End end, const QString& description, bool timedOut)
{
    // Stores the end without posting it. m_end must stay the last store, as it publishes the three
    // members above it to the owner's thread.
    m_error = description;
    m_timedOut = timedOut;
    m_endTime = Clock::now();
    m_end.store(end);
}

void CountingHttpGet::count(qint64 bytes)
{
    m_bytes.fetch_add(bytes);
    m_unposted = true;
}

void CountingHttpGet::run(QList<QHostAddress> addresses, quint16 port, QByteArray request)
{
    ::pthread_setname_np(::pthread_self(), ThreadName);
    m_idleDeadline = m_idleMs > 0 ? m_startTime + std::chrono::milliseconds(m_idleMs) : Clock::time_point::max();
    m_lastPost = Clock::now();
    const AddressConnector::Connection connection = m_connector.connect(
        m_host, addresses, port, [this](int fd, Clock::time_point until) { return waitFor(fd, POLLOUT, until); },
        &connectErrorText, timedOutText());
    if (connection.fd >= 0) {
        m_connectedTime = Clock::now();
        m_connected.store(true);
        // A connection taken is progress: the server has its whole time-out
        // to answer, whatever the addresses before it cost.
        if (m_idleMs > 0)
            m_idleDeadline = m_connectedTime + std::chrono::milliseconds(m_idleMs);
        m_lastPost = m_connectedTime;
        post();
        if (sendAll(connection.fd, request))
            receive(connection.fd);
        ::close(connection.fd);
    } else if (!m_connector.stopRequested()) {
        finish(Failed, connection.error, connection.timedOut());
    }
    if (m_connector.stopRequested())
        return;
    if (m_end.load() == Running)
        finish(Failed, QStringLiteral("The transfer stopped unexpectedly"));
    // Only now, with the connection closed, does the owner hear of the end.
    post();
}

bool CountingHttpGet::sendAll(int fd, const QByteArray& request)
{
    qsizetype sent = 0;
    while (sent < request.size()) {
        // MSG_DONTWAIT leaves the waiting to waitFor(), which knows the deadline. MSG_NOSIGNAL
        // turns a write to a closed connection into an EPIPE error instead of a SIGPIPE. A short
        // write is carried on: if 200 of 300 bytes went, the next call offers the last 100.
        const ssize_t n = ::send(fd, request.constData() + sent, size_t(request.size() - sent),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            sent += n;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            finish(Failed, errnoText(errno));
            return false;
        }
        switch (waitFor(fd, POLLOUT)) {
        case Wait::Ready:
            break;
        case Wait::TimedOut:
            finish(Failed, timedOutText(), true);
            return false;
        case Wait::Stopped:
            return false;
        }
    }
    return true;
}

void CountingHttpGet::receive(int fd)
{
    const std::unique_ptr<char[]> buffer(new char[kBufferBytes]);
    while (!m_connector.stopRequested()) {
        ssize_t n;
        // discardable() is 0 in the head and on chunk lines, which must reach the parser through
        // the buffer. In a body it stops at the end of the current stretch: with 5000 bytes left
        // in a chunk at most 5000 are dropped, and the framing line behind them is kept.
        const size_t discard = m_truncate ? m_framing.discardable(kDiscardBytes) : 0;
        if (discard > 0) {
            // Linux drops the bytes of a TCP socket for MSG_TRUNC without
            // copying them anywhere; the count is what was dropped.
            n = ::recv(fd, nullptr, discard, MSG_TRUNC | MSG_DONTWAIT);
            // The kernel refused and took no bytes, so the same stretch is read again through the
            // buffer, as is the rest of the transfer.
            if (n < 0 && (errno == EINVAL || errno == EOPNOTSUPP || errno == EFAULT)) {
                m_truncate = false;
                continue;
            }
            if (n > 0) {
                // Counted before settle() can store the end, so that the delivery of the end
                // carries these bytes too.
                count(n);
                m_framing.discarded(size_t(n));
                if (!settle())
                    return;
            }
        } else {
            n = ::recv(fd, buffer.get(), kBufferBytes, MSG_DONTWAIT);
            if (n > 0 && !feed(buffer.get(), size_t(n)))
                return;
        }
        if (n > 0) {
            const Clock::time_point now = Clock::now();
            if (m_idleMs > 0)
                m_idleDeadline = now + std::chrono::milliseconds(m_idleMs);
            // With an interval of 10 ms and a last post at 100 ms, reads at 104 and 108 ms only
            // add to the count, and one at 111 ms posts the sum.
            if (m_unposted && now - m_lastPost >= std::chrono::milliseconds(m_reportIntervalMs)) {
                m_lastPost = now;
                m_unposted = false;
                post();
            }
            continue;
        }
        // Whether a close is the regular end of the body or a cut is for the framing to say;
        // settle() then turns its verdict into the transfer's end.
        if (n == 0) {
            // The peer closed the connection.
            m_framing.end();
            settle();
            return;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            finish(Failed, errno == ECONNRESET ? QStringLiteral("Connection reset by the server") : errnoText(errno));
            return;
        }
        switch (waitFor(fd, POLLIN)) {
        case Wait::Ready:
            break;
        case Wait::TimedOut:
            finish(Failed, timedOutText(), true);
            return;
        case Wait::Stopped:
            return;
        }
    }
}

CountingHttpGet::Wait CountingHttpGet::waitFor(int fd, short events, Clock::time_point until)
{
    // Counted bytes not yet reported: at most every reportIntervalMs.
    return m_connector.waitReporting(fd, events, std::min(m_idleDeadline, until), &m_lastPost, m_reportIntervalMs,
                                     [this] { return m_unposted; },
                                     [this] {
                                         m_unposted = false;
                                         post();
                                     });
}

bool CountingHttpGet::feed(const char* data, size_t length)
{
    // A read can hold the head, body data and chunk lines, and one next() need not use it all,
    // hence the loop. Take 4096 bytes with a 200 byte head and a Content-Length of 3000: the first
    // step uses 200, the second 3000, which completes the reply. The last 896 bytes are ignored
    // and 3000 are counted.
    qint64 body = 0;
    while (length > 0 && m_framing.state() == HttpReplyFraming::State::Reading) {
        const bool hadHead = m_framing.headDone();
        const HttpReplyFraming::Step step = m_framing.next(data, length);
        data += step.used;
        length -= step.used;
        body += qint64(step.body);
        // Gets past this only on the step that finishes the final head, thus once. An interim
        // reply leaves headDone() false.
        if (hadHead || !m_framing.headDone())
            continue;
        const int status = m_framing.status();
        // A 3xx without a Location value, and any 304, goes on as an ordinary reply. For a
        // redirect m_headReady stays false, so deliver() has no head to report.
        if (status >= 300 && status < 400 && status != 304 && !m_framing.field("Location").isEmpty()) {
            // Not followed here; nothing of it is reported.
            finish(Redirected);
            return false;
        }
        // The head first: the owner hears of it before any body byte.
        m_status = status;
        m_contentLength = m_framing.contentLength();
        m_headReady.store(true);
        m_lastPost = Clock::now();
        m_unposted = false;
        post();
    }
    if (body > 0)
        count(body);
    return settle();
}

bool CountingHttpGet::settle()
{
    switch (m_framing.state()) {
    case HttpReplyFraming::State::Reading:
        return true;
    case HttpReplyFraming::State::Complete:
        finish(Done);
        return false;
    // A framing fault becomes the listener's text here. The states other than Reading are final,
    // so the callers stop reading.
    case HttpReplyFraming::State::Failed:
        finish(Failed, faultText(m_framing.fault()));
        return false;
    }
    return false;
}
