/*
 * Sends UDP datagrams with a chosen time-to-live over a connected, non-blocking socket, then polls
 * that socket's error queue until an ICMP error that matches the payload turns up or the time runs
 * out. open() has to succeed first, setTtl() goes before the send() it is meant for, and
 * waitForAnswer() needs the same payload that was sent, because TraceAnswer::parse() compares it
 * with the quote. The descriptor is the sole state: at -1, setTtl(), send() and waitForAnswer()
 * give up at once.
 */
#include "platform/net/icmp/TraceProbeSocket.h"

#include "platform/net/icmp/IcmpSocket.h"

#include <QDeadlineTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

TraceProbeSocket::~TraceProbeSocket()
{
    close();
}

void TraceProbeSocket::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool TraceProbeSocket::open(quint32 address, quint16 port, QString* error)
{
    // Opening again drops the earlier socket, so no descriptor leaks and entries on its error
    // queue are gone.
    close();
    auto fail = [&](const char* step) {
        // The text is built before close() runs, since closing may change errno.
        if (error)
            *error = QStringLiteral("%1: %2").arg(QLatin1String(step), QString::fromLocal8Bit(std::strerror(errno)));
        close();
        return false;
    };
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_UDP);
    if (m_fd < 0)
        return fail("socket");
    const int on = 1;
    if (::setsockopt(m_fd, SOL_IP, IP_RECVERR, &on, sizeof on) != 0)
        return fail("IP_RECVERR");
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address;
    to.sin_port = htons(port);
    // Connecting a UDP socket sends nothing; it fixes the peer, so send() needs no address.
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
        return fail("connect");
    return true;
}

bool TraceProbeSocket::setTtl(int ttl)
{
    return m_fd >= 0 && ::setsockopt(m_fd, SOL_IP, IP_TTL, &ttl, sizeof ttl) == 0;
}

bool TraceProbeSocket::send(const QByteArray& payload)
{
    if (m_fd < 0)
        return false;
    ssize_t sent;
    do {
        // A signal that interrupts the call before anything was sent leads to another try; other
        // errors end the loop.
        sent = ::send(m_fd, payload.constData(), size_t(payload.size()), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == payload.size();
}

std::optional<TraceAnswer> TraceProbeSocket::waitForAnswer(int timeoutMs, const QByteArray& payload,
                                                           const std::atomic<bool>* stop)
{
    // Short slices when a stop may come: whoever stops the trace may be
    // waiting for this thread.
    const qint64 slice = stop ? 5 : 1000;
    if (m_fd < 0)
        return std::nullopt;
    // A negative timeout counts as 0, which still drains the queue once before giving up.
    QDeadlineTimer deadline(qMax(0, timeoutMs), Qt::PreciseTimer);
    for (;;) {
        // Drain what is queued before waiting again.
        for (;;) {
            unsigned char quoted[576];
            IcmpSocket::Datagram entry;
            if (!IcmpSocket::receive(m_fd, quoted, sizeof quoted, MSG_ERRQUEUE | MSG_DONTWAIT, &entry))
                break; // nothing (more) queued
            // The size is capped at the buffer, so parse() never reads past quoted; it compares
            // just the length that quote and payload share.
            const size_t quotedSize = qMin(size_t(entry.size), sizeof quoted);
            auto answer = TraceAnswer::parse(
                QByteArrayView(reinterpret_cast<const char*>(entry.control), qsizetype(entry.controlLength)),
                QByteArrayView(reinterpret_cast<const char*>(quoted), qsizetype(quotedSize)),
                QByteArrayView(payload));
            if (answer)
                return answer;
        }
        const qint64 left = deadline.remainingTime();
        if (left <= 0 || (stop && stop->load()))
            return std::nullopt;
        // With no events asked for, poll still reports POLLERR: an entry
        // on the error queue.
        pollfd p{m_fd, 0, 0};
        // Waits in slices so that stop is looked at in between: with 12 ms left and a slice of 5,
        // the waits are about 5, 5 and 2 ms.
        const int ready = ::poll(&p, 1, int(qMin<qint64>(left, slice)));
        if (ready < 0 && errno != EINTR)
            return std::nullopt;
        if (ready > 0 && (p.revents & POLLERR)) {
            // A pending socket error without a queue entry would keep
            // poll() ready: take it off (SO_ERROR clears it).
            int pending = 0;
            socklen_t size = sizeof pending;
            ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &pending, &size);
        }
    }
}
