// ICMP echo packets on the wire: building echo requests, the Internet
// checksum, cutting the ICMP message out of a raw IPv4 datagram, and telling
// what a received ICMP or ICMPv6 message is (an echo reply, someone's echo
// request, an error that quotes one of our requests, anything else).
// Pure functions without state, so they can be fed anything (the fuzz
// target does); every size read from the wire is checked against what was
// received before it is used.
#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <optional>

namespace IcmpPacket {

enum class Family { IPv4, IPv6 };

// The 8-byte echo header: type, code, checksum, identifier, sequence.
constexpr int HeaderSize = 8;
// Largest echo payloads: an IPv4 datagram holds 65535 bytes with its 20-byte
// header; an IPv6 payload (the ICMPv6 message) 65535 bytes.
constexpr int MaxPayloadIPv4 = 65535 - 20 - HeaderSize;
constexpr int MaxPayloadIPv6 = 65535 - HeaderSize;
int maxPayload(Family family);

constexpr quint8 EchoRequestV4 = 8;
constexpr quint8 EchoReplyV4 = 0;
constexpr quint8 EchoRequestV6 = 128;
constexpr quint8 EchoReplyV6 = 129;

// The header fields in host byte order.
struct Header {
    quint8 type = 0;
    quint8 code = 0;
    quint16 checksum = 0;
    quint16 identifier = 0;
    quint16 sequence = 0;
};

// RFC 1071 one's-complement sum over the bytes (a trailing odd byte padded
// with zero), complemented. Over a message with a correct checksum it is 0.
quint16 internetChecksum(const char* data, qsizetype size);

// The header of an ICMP message, or nothing when it is shorter than 8 bytes.
std::optional<Header> header(const QByteArray& message);
std::optional<Header> header(const char* data, qsizetype size);

// An echo request: header then payload. For IPv4 the checksum is filled in;
// for ICMPv6 it stays 0, since the kernel computes it (it covers the IPv6
// pseudo-header, which only the kernel knows for sure).
QByteArray echoRequest(Family family, quint16 identifier, quint16 sequence, const QByteArray& payload);

// The ICMP message inside a raw IPv4 datagram as a raw socket delivers it
// (IP header first). Nothing when the datagram is not IPv4, not ICMP, has a
// header length outside what was received, or leaves less than 8 bytes of
// ICMP. The message ends where the IP total length says, when that is
// shorter than what was received.
std::optional<QByteArray> messageInIPv4Datagram(const char* data, qsizetype size);

// What a received message is, seen from the echo component with the given
// identifier.
struct Classification {
    enum class Kind {
        Malformed,         // shorter than an ICMP header
        EchoReply,         // an echo reply (identifier and sequence below)
        EchoRequest,       // an echo request (our own on loopback, or someone's)
        ErrorQuotingEcho,  // an ICMP error quoting an echo request with our identifier
        Other,             // any other ICMP message
    };
    Kind kind = Kind::Malformed;
    quint16 identifier = 0;
    quint16 sequence = 0;
    bool checksumValid = true; // false only when checked and wrong
};

// verifyChecksum: check the IPv4 checksum (raw sockets see messages that the
// kernel has not checked yet); ICMPv6 checksums are verified by the kernel.
Classification classify(const QByteArray& message, Family family, quint16 ourIdentifier,
                        bool verifyChecksum);

} // namespace IcmpPacket
