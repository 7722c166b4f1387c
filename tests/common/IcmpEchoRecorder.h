// A delegate of the ICMP echo component that records every callback, with
// optional hooks so a test can act from inside a callback (stop, delete,
// send the next echo). Header-only: only executables that link the platform
// library include it.
#pragma once

#include "platform/net/icmp/IcmpEcho.h"

#include <QList>
#include <chrono>
#include <functional>

namespace plenvix::test {

struct IcmpEchoRecorder : IcmpEchoDelegate {
    struct Sent {
        QByteArray packet;
        quint16 sequence;
    };
    struct SendFailure {
        QByteArray packet;
        quint16 sequence;
        IcmpEchoError error;
    };
    struct Reply {
        QByteArray packet;
        quint16 sequence;
        std::chrono::nanoseconds roundTrip;
    };

    int started = 0;
    QByteArray startAddress;
    QList<IcmpEchoError> failures;
    QList<Sent> sent;
    QList<SendFailure> sendFailures;
    QList<Reply> replies;
    QList<QByteArray> unexpected;
    int callbacks = 0; // of any kind

    std::function<void(IcmpEcho*)> onStart;
    std::function<void(IcmpEcho*)> onFail;
    std::function<void(IcmpEcho*)> onSendFailure;
    std::function<void(IcmpEcho*, const Reply&)> onReply;
    std::function<void(IcmpEcho*)> onUnexpected;

    void icmpEchoDidStart(IcmpEcho* echo, const QByteArray& address) override
    {
        ++callbacks;
        ++started;
        startAddress = address;
        if (onStart)
            onStart(echo);
    }
    void icmpEchoDidFail(IcmpEcho* echo, const IcmpEchoError& error) override
    {
        ++callbacks;
        failures.append(error);
        if (onFail)
            onFail(echo);
    }
    void icmpEchoDidSendPacket(IcmpEcho*, const QByteArray& packet, quint16 sequence) override
    {
        ++callbacks;
        sent.append({packet, sequence});
    }
    void icmpEchoDidFailToSendPacket(IcmpEcho* echo, const QByteArray& packet, quint16 sequence,
                                     const IcmpEchoError& error) override
    {
        ++callbacks;
        sendFailures.append({packet, sequence, error});
        if (onSendFailure)
            onSendFailure(echo);
    }
    void icmpEchoDidReceiveReply(IcmpEcho* echo, const QByteArray& packet, quint16 sequence,
                                 std::chrono::nanoseconds roundTrip) override
    {
        ++callbacks;
        replies.append({packet, sequence, roundTrip});
        if (onReply)
            onReply(echo, replies.last());
    }
    void icmpEchoDidReceiveUnexpectedPacket(IcmpEcho* echo, const QByteArray& packet) override
    {
        ++callbacks;
        unexpected.append(packet);
        if (onUnexpected)
            onUnexpected(echo);
    }
};

// Whether this process may open an ICMP socket of either kind (datagram
// sockets need net.ipv4.ping_group_range to cover our group, raw ones root).
bool canOpenIcmpSocket(QString* why = nullptr);

} // namespace plenvix::test

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

inline bool plenvix::test::canOpenIcmpSocket(QString* why)
{
    for (int type : {SOCK_DGRAM, SOCK_RAW}) {
        const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
    }
    if (why)
        *why = QStringLiteral("this process may open neither an ICMP datagram socket "
                              "(net.ipv4.ping_group_range) nor a raw one (root)");
    return false;
}
