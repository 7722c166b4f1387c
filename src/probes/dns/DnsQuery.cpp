#include "DnsQuery.h"

#include <QByteArray>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcDns, "plenvix.dns", QtWarningMsg)

namespace {

using Clock = std::chrono::steady_clock;

// Closes the socket on every way out.
struct SocketGuard {
    int fd = -1;
    ~SocketGuard()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

struct AddrInfoGuard {
    addrinfo* list = nullptr;
    ~AddrInfoGuard()
    {
        if (list)
            freeaddrinfo(list);
    }
};

bool isOurReply(const char* data, qsizetype size, quint16 id)
{
    if (size < DnsWire::HeaderSize)
        return false;
    const std::optional<quint16> replyId = DnsWire::messageId(data, size);
    const bool response = quint8(data[2]) & 0x80;
    return replyId && *replyId == id && response;
}

} // namespace

void queryDnsServer(DnsQueryResult& result, const QByteArray& queryName, const QString& server, int recursion,
                    int print, int cancelFd)
{
    result = DnsQueryResult{};
    result.state = -2; // nothing taken yet

    const quint16 id = quint16(getpid() & 0xFFFF);
    const QByteArray query = DnsWire::buildQuery(id, queryName, recursion);
    if (query.isEmpty()) {
        if (print)
            qCDebug(lcDns, "cannot encode the name \"%s\"", queryName.constData());
        result.state = -1;
        return;
    }

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    AddrInfoGuard address;
    const QByteArray serverText = server.toLatin1();
    if (server.isEmpty() || getaddrinfo(serverText.constData(), "53", &hints, &address.list) != 0 || !address.list) {
        if (print)
            qCDebug(lcDns, "no usable name server address \"%s\"", serverText.constData());
        result.state = -1;
        return;
    }

    SocketGuard socket;
    socket.fd = ::socket(address.list->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (socket.fd < 0) {
        if (print)
            qCDebug(lcDns, "socket failed: %s", std::strerror(errno));
        result.state = -1;
        return;
    }
    // The clock starts right before the send: a thread that loses the
    // processor between the send and reading the clock would otherwise
    // report less than the exchange took.
    const bool connected = ::connect(socket.fd, address.list->ai_addr, address.list->ai_addrlen) == 0;
    const Clock::time_point sent = Clock::now();
    if (!connected || ::send(socket.fd, query.constData(), size_t(query.size()), 0) != query.size()) {
        // Reported only; the wait below ends with its time-out or the error.
        if (print)
            qCDebug(lcDns, "sendto failed: %s", std::strerror(errno));
    }
    const Clock::time_point deadline = sent + std::chrono::milliseconds(DnsReplyTimeOutMs);

    QByteArray buffer(DnsWire::MaxDatagram, Qt::Uninitialized);
    qsizetype received = -1;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        // The cancel descriptor, when there is one, is watched beside the
        // socket; a negative descriptor in the set is ignored by poll.
        pollfd p[2] = {{socket.fd, POLLIN, 0}, {cancelFd, POLLIN, 0}};
        const int ready = ::poll(p, 2, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        if (cancelFd >= 0 && p[1].revents != 0) {
            if (print)
                qCDebug(lcDns, "the exchange was cancelled");
            break;
        }
        const ssize_t n = ::recv(socket.fd, buffer.data(), size_t(buffer.size()), 0);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            break; // for example a refused port, reported by ICMP
        }
        if (isOurReply(buffer.constData(), n, id)) {
            received = n;
            break;
        }
    }

    if (received < 0) {
        if (print)
            qCDebug(lcDns, "recvfrom err:%d", -1);
        result.seconds = 0;
        result.state = -1;
        return;
    }
    const float seconds = std::chrono::duration<float>(Clock::now() - sent).count();

    std::string trace;
    // The trace is built only when someone reads it.
    const bool tracing = print && lcDns().isDebugEnabled();
    DnsQueryResult taken = DnsWire::readReply(buffer.constData(), received, recursion, tracing ? &trace : nullptr);
    if (tracing)
        qCDebug(lcDns, "%s", trace.c_str());
    result.state = taken.state;
    result.address = taken.address;
    result.seconds = seconds;
}
