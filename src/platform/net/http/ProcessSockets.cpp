/*
 * Tells the process's sockets apart by inode and asks the kernel where each is connected.
 * descriptors() walks /proc/self/fd and keeps what inodeOf() accepts, and inodes() reduces that to
 * a set a caller can hold as a snapshot. hasConnectedSince() later lists the descriptors afresh,
 * skips the inodes in the snapshot and compares the rest through peerOf(). Nothing is kept between
 * calls.
 */
#include "platform/net/http/ProcessSockets.h"

#include <QDir>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

QHash<quint64, int> ProcessSockets::descriptors()
{
    QHash<quint64, int> sockets;
    // Sockets are neither regular files nor directories, so without QDir::System the listing would
    // leave them out.
    const QStringList fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString& name : fds) {
        bool ok = false;
        const int fd = name.toInt(&ok);
        if (!ok)
            continue;
        // A descriptor closed since the listing fails fstat and gives 0, so it is skipped like a
        // non-socket. Duplicates of one socket share its inode, and the last one listed stays.
        if (const quint64 inode = inodeOf(fd))
            sockets.insert(inode, fd);
    }
    return sockets;
}

ProcessSockets::Inodes ProcessSockets::inodes()
{
    const QList<quint64> keys = descriptors().keys();
    return Inodes(keys.cbegin(), keys.cend());
}

quint64 ProcessSockets::inodeOf(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode))
        return 0;
    return quint64(st.st_ino);
}

bool ProcessSockets::peerOf(int fd, QHostAddress* address, int* port)
{
    int type = 0;
    socklen_t typeLength = sizeof type;
    // Datagram sockets can have a peer name too, so the type is checked first. Unix stream sockets
    // pass here and fall through both address families below.
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_STREAM)
        return false;
    // A TCP socket still connecting has no peer name yet (ENOTCONN).
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return false;
    if (peer.ss_family == AF_INET) {
        const auto* sin = reinterpret_cast<const sockaddr_in*>(&peer);
        *address = QHostAddress(ntohl(sin->sin_addr.s_addr));
        *port = ntohs(sin->sin_port);
        return true;
    }
    if (peer.ss_family == AF_INET6) {
        const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(&peer);
        *address = QHostAddress(sin6->sin6_addr.s6_addr);
        *port = ntohs(sin6->sin6_port);
        return true;
    }
    return false;
}

bool ProcessSockets::hasConnectedSince(const Inodes& before, const QHostAddress& address, int port)
{
    const QHash<quint64, int> sockets = descriptors();
    for (auto it = sockets.cbegin(); it != sockets.cend(); ++it) {
        if (before.contains(it.key()))
            continue;
        QHostAddress peer;
        int peerPort = -1;
        if (peerOf(it.value(), &peer, &peerPort) && peerPort == port
            && peer.isEqual(address, QHostAddress::TolerantConversion))
            return true;
    }
    return false;
}
