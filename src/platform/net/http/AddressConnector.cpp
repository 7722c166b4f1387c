#include "platform/net/http/AddressConnector.h"

#include "platform/net/names/HostLookup.h"
#include "platform/net/names/SocketAddress.h"

#include <algorithm>
#include <cerrno>

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

using SocketAddress::errnoText;
using SocketAddress::toSockaddr;

AddressConnector::AddressConnector()
{
    m_lookupTimer.setSingleShot(true);
    m_lookupTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_lookupTimer, &QTimer::timeout, [this] {
        abortLookUp();
        if (m_lookupTimedOut)
            m_lookupTimedOut();
    });
}

AddressConnector::~AddressConnector()
{
    abortLookUp();
    closeWake();
}

void AddressConnector::lookUp(const QString& host, QObject* context, int timeoutMs,
                              std::function<void(const QList<QHostAddress>&)> found, std::function<void()> timedOut)
{
    const QHostAddress literal = HostLookup::literalAddress(host);
    if (!literal.isNull()) {
        found({literal});
        return;
    }
    // Looked up on a thread that nobody waits for; the answer comes back to context's.
    m_lookupTimedOut = std::move(timedOut);
    if (timeoutMs > 0)
        m_lookupTimer.start(timeoutMs);
    m_lookupId = HostLookup::lookupHost(host, context, [this, found = std::move(found)](const HostLookup::Result& info) {
        m_lookupId = -1;
        m_lookupTimer.stop();
        found(info.addresses);
    });
}

void AddressConnector::abortLookUp()
{
    m_lookupTimer.stop();
    if (m_lookupId >= 0) {
        HostLookup::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
}

bool AddressConnector::openWake()
{
    if (m_wakeFd < 0)
        m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return m_wakeFd >= 0;
}

void AddressConnector::stop()
{
    m_stop.store(true);
    if (m_wakeFd >= 0) {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
    }
}

void AddressConnector::closeWake()
{
    if (m_wakeFd >= 0) {
        ::close(m_wakeFd);
        m_wakeFd = -1;
    }
}

void AddressConnector::stopAndJoin(std::thread& worker)
{
    abortLookUp();
    if (worker.joinable()) {
        stop();
        worker.join();
    }
    closeWake();
}

AddressConnector::Connection AddressConnector::connect(const QString& host, const QList<QHostAddress>& addresses,
                                                       quint16 port, const WaitWritable& waitWritable,
                                                       ErrorText errorText, const QString& timedOutText) const
{
    Connection connection;
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        const QHostAddress& address = addresses.at(i);
        const bool last = i + 1 == addresses.size();
        // The last address has the caller's whole bound; any other only
        // its own attempt's, then the next one has its turn.
        const Clock::time_point attemptUntil =
            last || m_attemptMs <= 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(m_attemptMs);
        connection.wait = Wait::Ready;
        connection.fd = connectTo(address, port, waitWritable, attemptUntil, errorText, &connection);
        if (connection.fd >= 0 || m_stop.load())
            break;
        if (connection.wait == Wait::TimedOut && !last && Clock::now() >= attemptUntil) {
            // This address stayed silent: the next one, as after a refusal.
            connection.wait = Wait::Ready;
            connection.error = QStringLiteral("Connection to %1 timed out").arg(address.toString());
            continue;
        }
        // A wait that could not be made (the system refused it) would fail
        // at every address alike, and the caller's own bound is over for
        // all of them: either ends the connecting.
        if (connection.wait != Wait::Ready)
            break;
    }
    if (connection.fd >= 0)
        connection.error.clear();
    else if (m_stop.load())
        connection.error.clear();
    else if (connection.wait == Wait::TimedOut)
        connection.error = timedOutText;
    else if (connection.wait == Wait::Stopped)
        connection.error = QStringLiteral("Cannot wait for the connection to %1").arg(host);
    else if (connection.error.isEmpty())
        connection.error = QStringLiteral("Host %1 has no usable address").arg(host);
    return connection;
}

int AddressConnector::connectTo(const QHostAddress& address, quint16 port, const WaitWritable& waitWritable,
                                Clock::time_point attemptUntil, ErrorText errorText, Connection* connection) const
{
    sockaddr_storage peer{};
    socklen_t length = 0;
    if (!toSockaddr(address, port, &peer, &length)) {
        connection->error = QStringLiteral("Unsupported address %1").arg(address.toString());
        return -1;
    }
    const int fd = ::socket(peer.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        connection->error = errnoText(errno);
        return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), length) != 0 && errno != EINPROGRESS) {
        connection->error = errorText(errno);
        ::close(fd);
        return -1;
    }
    connection->wait = waitWritable(fd, attemptUntil);
    if (connection->wait != Wait::Ready) {
        ::close(fd);
        return -1;
    }
    int soError = 0;
    socklen_t soLength = sizeof soError;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &soLength) != 0)
        soError = errno;
    if (soError != 0) {
        ::close(fd);
        connection->error = errorText(soError);
        return -1;
    }
    return fd;
}

AddressConnector::Wait AddressConnector::poll(int fd, short events, Clock::time_point until, short* revents) const
{
    if (m_stop.load())
        return Wait::Stopped;
    timespec timeout{};
    timespec* timeoutPointer = nullptr;
    if (until != Clock::time_point::max()) {
        const auto ns = std::max<std::chrono::nanoseconds::rep>(
            0, std::chrono::duration_cast<std::chrono::nanoseconds>(until - Clock::now()).count());
        timeout.tv_sec = time_t(ns / 1000000000);
        timeout.tv_nsec = long(ns % 1000000000);
        timeoutPointer = &timeout;
    }
    pollfd fds[2] = {{fd, events, 0}, {m_wakeFd, POLLIN, 0}};
    const int ready = ::ppoll(fds, 2, timeoutPointer, nullptr);
    if (ready < 0 && errno != EINTR)
        return Wait::Stopped; // cannot wait: the transfer ends it as a failure
    if (ready <= 0)
        return Wait::TimedOut;
    if (fds[1].revents)
        return Wait::Stopped;
    if (fds[0].revents) {
        if (revents)
            *revents = fds[0].revents;
        return Wait::Ready; // also errors and hang-ups: the next call tells
    }
    return Wait::TimedOut;
}

AddressConnector::Wait AddressConnector::waitReporting(int fd, short events, Clock::time_point idleDeadline,
                                                       Clock::time_point* lastReport, int intervalMs,
                                                       const std::function<bool()>& unreported,
                                                       const std::function<void()>& report, short* revents) const
{
    for (;;) {
        if (m_stop.load())
            return Wait::Stopped;
        const Clock::time_point now = Clock::now();
        if (now >= idleDeadline)
            return Wait::TimedOut;
        Clock::time_point until = idleDeadline;
        if (unreported()) {
            const Clock::time_point due = *lastReport + std::chrono::milliseconds(intervalMs);
            if (now >= due) {
                *lastReport = now;
                report();
            } else {
                until = std::min(until, due);
            }
        }
        const Wait wait = poll(fd, events, until, revents);
        if (wait != Wait::TimedOut)
            return wait;
    }
}
