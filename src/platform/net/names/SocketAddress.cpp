/*
 * Turns Qt's host address into the binary form that raw socket calls take, and an errno value into
 * readable text. The address's own protocol picks one of two layouts written over the same zeroed
 * storage, and length tells the socket call which one it got.
 */
#include "platform/net/names/SocketAddress.h"

#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace SocketAddress {

bool toSockaddr(const QHostAddress& address, quint16 port, sockaddr_storage* out, socklen_t* length)
{
    std::memset(out, 0, sizeof *out);
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    // The protocol test matters because toIPv4Address also succeeds for IPv4-mapped IPv6
    // addresses; those must stay AF_INET6.
    if (isV4 && address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto* sin = reinterpret_cast<sockaddr_in*>(out);
        sin->sin_family = AF_INET;
        sin->sin_port = htons(port);
        // Qt gives the IPv4 value in host byte order, so it is swapped here; the IPv6 bytes below
        // are already in network order.
        sin->sin_addr.s_addr = htonl(v4);
        *length = sizeof *sin;
        return true;
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* sin6 = reinterpret_cast<sockaddr_in6*>(out);
        sin6->sin6_family = AF_INET6;
        sin6->sin6_port = htons(port);
        const Q_IPV6ADDR v6 = address.toIPv6Address();
        std::memcpy(&sin6->sin6_addr, &v6, sizeof v6);
        bool ok = false;
        const uint scope = address.scopeId().toUInt(&ok);
        sin6->sin6_scope_id = ok ? scope : 0;
        *length = sizeof *sin6;
        return true;
    }
    return false;
}

// Takes the value as an argument, so save errno before another call can overwrite it.
QString errnoText(int error)
{
    char buffer[256];
    // GNU strerror_r: returns the text, in buffer or a static string.
    return QString::fromLocal8Bit(::strerror_r(error, buffer, sizeof buffer));
}

} // namespace SocketAddress
