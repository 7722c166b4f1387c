#pragma once
// Small helpers of the rate clients' raw sockets: a Qt host address as a
// socket address, and the text of an errno value.

#include <QHostAddress>
#include <QString>

#include <sys/socket.h>

namespace SocketAddress {

// Fills out and length for address and port; false for an address that is
// neither IPv4 nor IPv6.
bool toSockaddr(const QHostAddress& address, quint16 port, sockaddr_storage* out, socklen_t* length);

// The system's text for an errno value.
QString errnoText(int error);

} // namespace SocketAddress
