// The answer to one traceroute probe, as the kernel hands it to the probe's
// UDP socket: with IP_RECVERR set, every ICMP error that a router or the
// target sends about one of the socket's datagrams is queued on the
// socket's error queue. One entry holds a control message (the ICMP type and
// code and the address of the node that sent it, "the offender") and, as
// data, the part of our datagram's payload that the ICMP message quoted.
//
// parse() reads such an entry. Everything in it comes from the network
// (through the kernel), so every length is checked before it is read, and
// an entry counts as an answer to our probe only when it came from an ICMP
// message, names an IPv4 offender and quotes (as far as it quotes at all)
// exactly the bytes of the probe we sent.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>
#include <optional>

struct TraceAnswer {
    quint8 icmpType = 0;
    quint8 icmpCode = 0;
    // The answering node's IPv4 address, in network byte order.
    quint32 offender = 0;

    static constexpr quint8 kDestinationUnreachable = 3;
    static constexpr quint8 kTimeExceeded = 11;
    static constexpr quint8 kPortUnreachable = 3; // code of kDestinationUnreachable

    // The offender as dotted text ("10.0.0.1").
    QString address() const;
    // A port-unreachable answer: the probe reached a host that has no
    // listener on the probe's port, that is, the target itself.
    bool isPortUnreachable() const
    {
        return icmpType == kDestinationUnreachable && icmpCode == kPortUnreachable;
    }

    // Reads one error-queue entry: control is the message's control buffer
    // (msg_control up to msg_controllen), quoted the data part, probe the
    // payload that was sent. Nothing when the entry is not an ICMP answer to
    // this probe.
    static std::optional<TraceAnswer> parse(QByteArrayView control, QByteArrayView quoted, QByteArrayView probe);
};
