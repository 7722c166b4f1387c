/*
 * Builds echo requests and tells what received ICMP bytes are, working on buffers alone. A raw
 * IPv4 datagram goes through messageInIPv4Datagram() to lose its IP header before classify() can
 * read it; ICMPv6 messages arrive from a raw socket without one. classify() reads the outer header
 * and, for error types, lets quotedEcho() look for the request inside. The checksum arithmetic is
 * shared with IcmpSocket.
 */
#include "platform/net/icmp/IcmpPacket.h"

#include "platform/net/icmp/IcmpSocket.h"

#include <cstring>

namespace IcmpPacket {

namespace {

quint16 read16(const char* p)
{
    // Without the quint8 casts a byte such as 0xff would be sign-extended where char is signed and
    // spoil the high half.
    return quint16((quint8(p[0]) << 8) | quint8(p[1]));
}

void write16(char* p, quint16 v)
{
    p[0] = char(v >> 8);
    p[1] = char(v & 0xff);
}

bool isIPv4ErrorType(quint8 type)
{
    // destination unreachable, source quench, redirect, time exceeded,
    // parameter problem: all quote the offending datagram.
    return type == 3 || type == 4 || type == 5 || type == 11 || type == 12;
}

bool isIPv6ErrorType(quint8 type)
{
    // destination unreachable, packet too big, time exceeded, parameter problem
    return type >= 1 && type <= 4;
}

// The quoted echo request inside an ICMP error message (its body starts 8
// bytes in, after the error's own header).
std::optional<Header> quotedEcho(const QByteArray& message, Family family)
{
    // Needs a message of at least HeaderSize bytes; classify() has made sure of that by reading
    // the outer header first.
    const char* body = message.constData() + HeaderSize;
    const qsizetype bodySize = message.size() - HeaderSize;
    if (family == Family::IPv4) {
        if (bodySize < 20)
            return std::nullopt;
        const quint8 versionIhl = quint8(body[0]);
        // The low four bits count 32-bit words: 0x45 is version 4 with 5 * 4 = 20 bytes of header.
        const int ihl = (versionIhl & 0x0f) * 4;
        if ((versionIhl >> 4) != 4 || ihl < 20 || ihl > bodySize || quint8(body[9]) != 1)
            return std::nullopt;
        // Eight bytes behind the quoted IP header are enough, and header() refuses fewer.
        auto inner = header(body + ihl, bodySize - ihl);
        if (!inner || inner->type != EchoRequestV4)
            return std::nullopt;
        return inner;
    }
    constexpr int ipv6HeaderSize = 40;
    // Byte 6 is the next header and 58 is ICMPv6. A quoted packet with extension headers in
    // between is therefore not recognised.
    if (bodySize < ipv6HeaderSize || (quint8(body[0]) >> 4) != 6 || quint8(body[6]) != 58)
        return std::nullopt;
    auto inner = header(body + ipv6HeaderSize, bodySize - ipv6HeaderSize);
    if (!inner || inner->type != EchoRequestV6)
        return std::nullopt;
    return inner;
}

} // namespace

int maxPayload(Family family)
{
    return family == Family::IPv4 ? MaxPayloadIPv4 : MaxPayloadIPv6;
}

quint16 internetChecksum(const char* data, qsizetype size)
{
    // A negative size counts as empty; cast directly it would become a huge one.
    return IcmpSocket::checksum(data, size > 0 ? std::size_t(size) : 0);
}

std::optional<Header> header(const char* data, qsizetype size)
{
    if (!data || size < HeaderSize)
        return std::nullopt;
    Header h;
    h.type = quint8(data[0]);
    h.code = quint8(data[1]);
    h.checksum = read16(data + 2);
    h.identifier = read16(data + 4);
    h.sequence = read16(data + 6);
    return h;
}

std::optional<Header> header(const QByteArray& message)
{
    return header(message.constData(), message.size());
}

QByteArray echoRequest(Family family, quint16 identifier, quint16 sequence, const QByteArray& payload)
{
    // Zero-filled, so the checksum field is 0 while the sum is taken, as the algorithm requires.
    QByteArray packet(HeaderSize + payload.size(), '\0');
    char* p = packet.data();
    p[0] = char(family == Family::IPv4 ? EchoRequestV4 : EchoRequestV6);
    p[1] = 0;
    write16(p + 4, identifier);
    write16(p + 6, sequence);
    if (!payload.isEmpty())
        memcpy(p + HeaderSize, payload.constData(), size_t(payload.size()));
    // Has to come last, since the sum covers the identifier, the sequence and the payload.
    if (family == Family::IPv4)
        write16(p + 2, internetChecksum(p, packet.size()));
    return packet;
}

std::optional<QByteArray> messageInIPv4Datagram(const char* data, qsizetype size)
{
    if (!data || size < 20)
        return std::nullopt;
    const quint8 versionIhl = quint8(data[0]);
    const int ihl = (versionIhl & 0x0f) * 4;
    if ((versionIhl >> 4) != 4 || ihl < 20 || ihl > size)
        return std::nullopt;
    if (quint8(data[9]) != 1) // protocol ICMP
        return std::nullopt;
    // With 60 bytes received, a 20-byte header and a total length of 48, end becomes 48 and 28
    // bytes of ICMP remain. A total length below the header length is ignored.
    qsizetype end = size;
    const quint16 totalLength = read16(data + 2);
    // Linux raw sockets deliver the datagram as it came; a total length that
    // is shorter than what arrived cuts the padding, a longer one is a lie
    // and what arrived is kept.
    if (totalLength >= ihl && totalLength < end)
        end = totalLength;
    if (end - ihl < HeaderSize)
        return std::nullopt;
    // Copies the bytes, so the result does not depend on the receive buffer.
    return QByteArray(data + ihl, end - ihl);
}

Classification classify(const QByteArray& message, Family family, quint16 ourIdentifier,
                        bool verifyChecksum)
{
    Classification c;
    const auto h = header(message);
    if (!h)
        return c;
    c.identifier = h->identifier;
    c.sequence = h->sequence;
    // A wrong checksum is only noted; the kind is still worked out, so the caller has to look at
    // checksumValid as well.
    if (verifyChecksum && family == Family::IPv4)
        c.checksumValid = internetChecksum(message.constData(), message.size()) == 0;

    const quint8 reply = family == Family::IPv4 ? EchoReplyV4 : EchoReplyV6;
    const quint8 request = family == Family::IPv4 ? EchoRequestV4 : EchoRequestV6;
    // The identifier is not compared here: replies to other programs are EchoReply too, and the
    // caller must check c.identifier. A reply type with a code other than 0 ends as Other.
    if (h->type == reply && h->code == 0) {
        c.kind = Classification::Kind::EchoReply;
    } else if (h->type == request) {
        c.kind = Classification::Kind::EchoRequest;
    } else if (family == Family::IPv4 ? isIPv4ErrorType(h->type) : isIPv6ErrorType(h->type)) {
        const auto quoted = quotedEcho(message, family);
        if (quoted && quoted->identifier == ourIdentifier) {
            c.kind = Classification::Kind::ErrorQuotingEcho;
            // Replaces the values from the outer header, where an error message has no identifier
            // or sequence in these bytes.
            c.identifier = quoted->identifier;
            c.sequence = quoted->sequence;
        } else {
            c.kind = Classification::Kind::Other;
        }
    } else {
        c.kind = Classification::Kind::Other;
    }
    return c;
}

} // namespace IcmpPacket
