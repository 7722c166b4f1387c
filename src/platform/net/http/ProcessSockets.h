// The sockets of this process, as the kernel lists them in /proc/self/fd:
// by inode, so that a socket a client library opened on our behalf (the Qt
// client's, which it does not hand out) is told from those open before its
// request, and where a TCP socket among them is connected. A socket counts
// as connected once the kernel has completed its TCP handshake (its peer's
// name is given only then); one still sending its SYN has none.
#pragma once

#include <QHash>
#include <QHostAddress>
#include <QSet>

class ProcessSockets {
public:
    using Inodes = QSet<quint64>;

    // This process's socket descriptors, by inode.
    static QHash<quint64, int> descriptors();
    // The inodes of this process's sockets.
    static Inodes inodes();
    // The inode of the socket fd, 0 when fd is not a socket.
    static quint64 inodeOf(int fd);
    // The peer of the connected TCP socket fd; false when fd is no TCP
    // socket or is not connected (yet, or any more).
    static bool peerOf(int fd, QHostAddress* address, int* port);
    // Whether this process holds a TCP socket, none of before, connected to
    // address and port.
    static bool hasConnectedSince(const Inodes& before, const QHostAddress& address, int port);
};
