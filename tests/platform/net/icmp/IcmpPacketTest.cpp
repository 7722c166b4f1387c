// Echo packets as they go out and what the component makes of what comes in:
// checksums, header fields, cutting the ICMP message out of an IPv4 datagram
// with hostile length fields, and the kinds of received messages.
#include "platform/net/icmp/IcmpPacket.h"

#include <gtest/gtest.h>

using namespace IcmpPacket;
using Kind = Classification::Kind;

namespace {

// Takes int values so that bytes above 0x7f can be written without a cast, which a list of char
// would refuse as narrowing.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

// An IPv4 header (20 bytes, or ihlWords*4) in front of a payload.
QByteArray ipv4(const QByteArray& payload, int protocol = 1, int ihlWords = 5, int totalLength = -1)
{
    // The buffer has at least 20 bytes even when ihlWords is below 5. With 4 the length field
    // claims 16 bytes while a full 20-byte header is there, so the field itself is what gets
    // tested.
    QByteArray h(qMax(20, ihlWords * 4), '\0');
    h[0] = char(0x40 | (ihlWords & 0x0f));
    // A negative totalLength stands for the true size. Other values, 0 included, are written as
    // they are, so a test can make the field disagree with the data.
    const int total = totalLength >= 0 ? totalLength : int(h.size() + payload.size());
    h[2] = char((total >> 8) & 0xff);
    h[3] = char(total & 0xff);
    h[8] = 64;
    // Protocol 1 is ICMP and 17 is UDP. The checksum of the IP header is left at zero.
    h[9] = char(protocol);
    return h + payload;
}

// An ICMP message with an 8-byte header, code 1, in front of the quoted data. The checksum is
// computed while its own field is still zero and then stored high byte first; computing it later
// would include the stored value.
QByteArray icmpError(quint8 type, const QByteArray& quoted)
{
    QByteArray m = bytes({type, 1, 0, 0, 0, 0, 0, 0}) + quoted;
    const quint16 c = internetChecksum(m.constData(), m.size());
    m[2] = char(c >> 8);
    m[3] = char(c & 0xff);
    return m;
}

// The fixed 40-byte header with version 6 in the top four bits. Byte 6 names what follows, 58 for
// ICMPv6 or 17 for UDP; the payload length stays zero.
QByteArray ipv6Header(int nextHeader)
{
    QByteArray h(40, '\0');
    h[0] = char(0x60);
    h[6] = char(nextHeader);
    return h;
}

} // namespace

TEST(IcmpPacket, ChecksumFollowsRfc1071)
{
    // The worked example of RFC 1071: the sum is 0xddf2, the checksum its complement.
    const QByteArray even = bytes({0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7});
    // The words add up to 0x2ddf0. Folding the carry back in gives 0xddf0 + 2 = 0xddf2, whose
    // complement is 0x220d.
    EXPECT_EQ(internetChecksum(even.constData(), even.size()), 0x220d);
    // A trailing odd byte counts as the high byte of a last word.
    const QByteArray odd = bytes({0x00, 0x01, 0xf2});
    // The last byte f2 counts as 0xf200, so the sum is 0xf201 and the checksum 0x0dfe.
    EXPECT_EQ(internetChecksum(odd.constData(), odd.size()), quint16(~(0x0001 + 0xf200) & 0xffff));
    // No data gives the complement of 0, and a null pointer is accepted as long as the size is 0.
    EXPECT_EQ(internetChecksum(nullptr, 0), 0xffff);
}

TEST(IcmpPacket, EchoRequestCarriesHeaderPayloadAndChecksum)
{
    const QByteArray payload("abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRST"); // 56 bytes
    ASSERT_EQ(payload.size(), 56);
    // The two bytes of the identifier differ, and so do those of the sequence number, so a swapped
    // byte order would show when the header is read back.
    const QByteArray v4 = echoRequest(Family::IPv4, 0xBEEF, 0x0102, payload);
    EXPECT_EQ(v4.size(), 64);
    const auto h = header(v4);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->type, EchoRequestV4);
    EXPECT_EQ(h->code, 0);
    EXPECT_EQ(h->identifier, 0xBEEF);
    EXPECT_EQ(h->sequence, 0x0102);
    EXPECT_EQ(v4.mid(8), payload);
    EXPECT_EQ(internetChecksum(v4.constData(), v4.size()), 0) << "a correct checksum sums to zero";

    const QByteArray v6 = echoRequest(Family::IPv6, 7, 9, {});
    EXPECT_EQ(v6.size(), HeaderSize);
    EXPECT_EQ(header(v6)->type, EchoRequestV6);
    EXPECT_EQ(header(v6)->checksum, 0) << "the kernel fills in the ICMPv6 checksum";

    // Seven bytes are one short of a header, so the result is empty.
    EXPECT_FALSE(header(QByteArray(7, 'x')));
    // For IPv4 the limit of 65535 covers the 20-byte IP header and the 8-byte ICMP header. The
    // IPv6 length field does not count the IPv6 header, so only 8 bytes are taken off and 65527
    // remain.
    EXPECT_EQ(maxPayload(Family::IPv4), 65507);
    EXPECT_EQ(maxPayload(Family::IPv6), 65527);
}

TEST(IcmpPacket, MessageInIPv4DatagramBoundsEveryLength)
{
    const QByteArray msg = echoRequest(Family::IPv4, 1, 2, QByteArray(10, 'p')); // 18 bytes
    struct Case {
        const char* what;
        QByteArray datagram;
        // The size of the ICMP message that must be cut out, or nothing where the datagram has to
        // be rejected.
        std::optional<int> expectedSize;
    };
    QByteArray notV4 = ipv4(msg);
    // Changes just the version to 6 and leaves the header length at 5 words, so the version is the
    // single reason for a rejection.
    notV4[0] = char(0x65);
    // A total length of 0 counts as missing, so 44 bytes received less 20 of header give 24, with
    // the 6 bytes of padding kept. A total length of 24 leaves 4 bytes, too few for an ICMP
    // header.
    const Case cases[] = {
        {"plain", ipv4(msg), 18},
        {"ethernet padding after the total length is cut", ipv4(msg, 1, 5, 20 + 18) + QByteArray(6, '\0'), 18},
        {"padding kept when the total length is missing", ipv4(msg, 1, 5, 0) + QByteArray(6, '\0'), 24},
        {"a total length beyond what arrived keeps what arrived", ipv4(msg, 1, 5, 60000), 18},
        {"IP options are skipped", ipv4(msg, 1, 6), 18},
        {"header length beyond the data", ipv4(QByteArray(), 1, 15), std::nullopt},
        {"header length below 20", ipv4(msg, 1, 4), std::nullopt},
        {"not IPv4", notV4, std::nullopt},
        {"not ICMP", ipv4(msg, 17), std::nullopt},
        {"less than an ICMP header", ipv4(msg.left(7)), std::nullopt},
        {"total length cuts into the ICMP header", ipv4(msg, 1, 5, 24), std::nullopt},
        {"shorter than an IP header", QByteArray(19, '\x45'), std::nullopt},
        {"empty", QByteArray(), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto m = messageInIPv4Datagram(c.datagram.constData(), c.datagram.size());
        EXPECT_EQ(m.has_value(), c.expectedSize.has_value()) << c.what;
        if (m && c.expectedSize) {
            EXPECT_EQ(m->size(), *c.expectedSize) << c.what;
            // Equal first bytes show that the cut began at the right place, for instance after 24
            // bytes when the header has options.
            EXPECT_EQ(m->left(8), msg.left(8)) << c.what;
        }
    }
}

TEST(IcmpPacket, ClassifiesWhatARawSocketSees)
{
    const quint16 ours = 0x1234;
    QByteArray reply = echoRequest(Family::IPv4, ours, 5, "payload");
    reply[0] = char(EchoReplyV4);
    // Turning the request into a reply changed its type, so the old checksum no longer fits. The
    // field has to be zero while the new one is computed.
    reply[2] = reply[3] = 0;
    {
        const quint16 c = internetChecksum(reply.constData(), reply.size());
        reply[2] = char(c >> 8);
        reply[3] = char(c & 0xff);
    }
    QByteArray corrupted = reply;
    // Byte 10 lies in the payload, behind the 8-byte header. Identifier and sequence number stay
    // readable, so the message is still our reply and only its checksum is wrong.
    corrupted[10] = char(corrupted[10] ^ 0x20);
    const QByteArray ourRequest = echoRequest(Family::IPv4, ours, 9, "xxxxxxxx");
    // Has the same sequence number and payload as our request, so the identifier alone decides
    // whether a quoted request is ours.
    const QByteArray theirRequest = echoRequest(Family::IPv4, 0x4321, 9, "xxxxxxxx");

    struct Case {
        const char* what;
        QByteArray message;
        Family family;
        bool verify;
        Kind kind;
        // Compared only for the echo kinds; for the others the 0 in the table has no meaning.
        quint16 sequence;
        // False only where a checksum was verified and found wrong. It stays true without
        // verification, for a message too short to have a header, and for the ICMPv6 rows, whose
        // checksum field is zero.
        bool checksumValid;
    };
    // In the time exceeded row the quoted header claims 36 bytes while just 28 are present, 20 of
    // IP header and 8 of ICMP. These 8 already hold the identifier and sequence number, so the
    // request is still recognised.
    const Case cases[] = {
        {"our reply", reply, Family::IPv4, true, Kind::EchoReply, 5, true},
        {"reply with a damaged byte", corrupted, Family::IPv4, true, Kind::EchoReply, 5, false},
        {"damage unseen when not verifying", corrupted, Family::IPv4, false, Kind::EchoReply, 5, true},
        {"an echo request", ourRequest, Family::IPv4, true, Kind::EchoRequest, 9, true},
        {"unreachable quoting our request", icmpError(3, ipv4(ourRequest)), Family::IPv4, true,
         Kind::ErrorQuotingEcho, 9, true},
        {"time exceeded quoting our request (only 8 bytes quoted)",
         icmpError(11, ipv4(ourRequest.left(8), 1, 5, 20 + int(ourRequest.size()))), Family::IPv4, true,
         Kind::ErrorQuotingEcho, 9, true},
        {"unreachable quoting someone else's request", icmpError(3, ipv4(theirRequest)), Family::IPv4, true,
         Kind::Other, 0, true},
        {"unreachable quoting UDP", icmpError(3, ipv4(ourRequest, 17)), Family::IPv4, true, Kind::Other, 0, true},
        {"unreachable with a quoted header length beyond the data",
         icmpError(3, ipv4(QByteArray(), 1, 15)), Family::IPv4, true, Kind::Other, 0, true},
        {"unreachable quoting too little", icmpError(3, QByteArray(12, '\x45')), Family::IPv4, true, Kind::Other, 0,
         true},
        {"a timestamp reply", icmpError(14, QByteArray(12, '\0')), Family::IPv4, true, Kind::Other, 0, true},
        {"shorter than a header", QByteArray(7, '\0'), Family::IPv4, true, Kind::Malformed, 0, true},
        {"ICMPv6 reply", bytes({129, 0, 0, 0, 0x12, 0x34, 0, 3}), Family::IPv6, true, Kind::EchoReply, 3, true},
        {"ICMPv6 request", bytes({128, 0, 0, 0, 0x12, 0x34, 0, 3}), Family::IPv6, true, Kind::EchoRequest, 3, true},
        {"ICMPv6 unreachable quoting our request",
         bytes({1, 3, 0, 0, 0, 0, 0, 0}) + ipv6Header(58) + bytes({128, 0, 0, 0, 0x12, 0x34, 0, 4}), Family::IPv6,
         true, Kind::ErrorQuotingEcho, 4, true},
        {"ICMPv6 unreachable quoting UDP",
         bytes({1, 3, 0, 0, 0, 0, 0, 0}) + ipv6Header(17) + bytes({128, 0, 0, 0, 0x12, 0x34, 0, 4}), Family::IPv6,
         true, Kind::Other, 0, true},
        {"ICMPv4 reply type read as ICMPv6", reply, Family::IPv6, true, Kind::Other, 0, true},
    };
    for (const Case& c : cases) {
        const Classification got = classify(c.message, c.family, ours, c.verify);
        EXPECT_EQ(int(got.kind), int(c.kind)) << c.what;
        if (c.kind == Kind::EchoReply || c.kind == Kind::ErrorQuotingEcho || c.kind == Kind::EchoRequest) {
            EXPECT_EQ(got.sequence, c.sequence) << c.what;
        }
        EXPECT_EQ(got.checksumValid, c.checksumValid) << c.what;
    }
}
