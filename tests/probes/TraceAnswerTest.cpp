// Reading the answers to traceroute probes from error-queue entries: the
// control message is built the way the kernel lays it out, and the reader
// must take only ICMP answers that quote our own probe.
#include "platform/net/icmp/TraceAnswer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <vector>

namespace {

// One control message with an extended error and its offender address.
std::vector<char> errorMessage(quint8 origin, quint8 type, quint8 code, const char* offender,
                               sa_family_t family = AF_INET, int level = SOL_IP, int msgType = IP_RECVERR)
{
    sock_extended_err ee{};
    ee.ee_errno = EHOSTUNREACH;
    ee.ee_origin = origin;
    ee.ee_type = type;
    ee.ee_code = code;
    sockaddr_in from{};
    from.sin_family = family;
    inet_pton(AF_INET, offender, &from.sin_addr);
    const size_t payload = sizeof ee + sizeof from;
    std::vector<char> buffer(CMSG_SPACE(payload), 0);
    cmsghdr header{};
    header.cmsg_len = CMSG_LEN(payload);
    header.cmsg_level = level;
    header.cmsg_type = msgType;
    std::memcpy(buffer.data(), &header, sizeof header);
    std::memcpy(buffer.data() + CMSG_LEN(0), &ee, sizeof ee);
    std::memcpy(buffer.data() + CMSG_LEN(0) + sizeof ee, &from, sizeof from);
    return buffer;
}

QByteArrayView view(const std::vector<char>& v)
{
    return QByteArrayView(v.data(), qsizetype(v.size()));
}

const QByteArray kProbe("\x08\x00\x12\x34\xab\xcd\x00\x01payload-of-the-probe-32-bytes...", 40);

} // namespace

TEST(TraceAnswer, TakesIcmpAnswersThatQuoteTheProbe)
{
    struct Case {
        const char* name;
        quint8 type, code;
        QByteArray quoted;
        const char* offender;
        bool portUnreachable;
    };
    const Case cases[] = {
        {"time exceeded, whole probe quoted", 11, 0, kProbe, "10.201.0.2", false},
        {"port unreachable from the target", 3, 3, kProbe, "10.201.3.2", true},
        {"host unreachable from a router", 3, 1, kProbe, "192.0.2.1", false},
        {"router quoting only the UDP header", 11, 0, QByteArray(), "10.201.0.2", false},
        {"router quoting the first bytes", 11, 0, kProbe.left(12), "10.201.0.2", false},
        {"quote with extension data after the probe", 11, 0, kProbe + QByteArray(88, 'x'), "10.201.0.2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto control = errorMessage(SO_EE_ORIGIN_ICMP, c.type, c.code, c.offender);
        const auto answer = TraceAnswer::parse(view(control), c.quoted, kProbe);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->icmpType, c.type);
        EXPECT_EQ(answer->icmpCode, c.code);
        EXPECT_EQ(answer->address(), QString::fromLatin1(c.offender));
        EXPECT_EQ(answer->isPortUnreachable(), c.portUnreachable);
    }
}

TEST(TraceAnswer, RefusesWhatIsNotAnAnswerToTheProbe)
{
    QByteArray otherProbe = kProbe;
    otherProbe[5] = char(otherProbe[5] ^ 0x01);
    const auto icmp = errorMessage(SO_EE_ORIGIN_ICMP, 11, 0, "10.201.0.2");
    const auto local = errorMessage(SO_EE_ORIGIN_LOCAL, 0, 0, "0.0.0.0");
    const auto ipv6Offender = errorMessage(SO_EE_ORIGIN_ICMP, 11, 0, "10.201.0.2", AF_INET6);
    const auto otherMessage = errorMessage(SO_EE_ORIGIN_ICMP, 11, 0, "10.201.0.2", AF_INET, SOL_SOCKET, SO_TIMESTAMP);
    auto overlong = icmp;
    cmsghdr header;
    std::memcpy(&header, overlong.data(), sizeof header);
    header.cmsg_len = overlong.size() + 1;
    std::memcpy(overlong.data(), &header, sizeof header);
    auto undersized = icmp;
    header.cmsg_len = CMSG_LEN(sizeof(sock_extended_err)); // no room for the offender
    std::memcpy(undersized.data(), &header, sizeof header);

    EXPECT_FALSE(TraceAnswer::parse(view(icmp), otherProbe, kProbe)) << "quote of another probe";
    EXPECT_FALSE(TraceAnswer::parse(view(local), kProbe, kProbe)) << "local error, not from the network";
    EXPECT_FALSE(TraceAnswer::parse(view(ipv6Offender), kProbe, kProbe)) << "offender not IPv4";
    EXPECT_FALSE(TraceAnswer::parse(view(otherMessage), kProbe, kProbe)) << "no extended error";
    EXPECT_FALSE(TraceAnswer::parse(view(overlong), kProbe, kProbe)) << "length beyond the buffer";
    EXPECT_FALSE(TraceAnswer::parse(view(undersized), kProbe, kProbe)) << "cut-off error";
    EXPECT_FALSE(TraceAnswer::parse(QByteArrayView(icmp.data(), 8), kProbe, kProbe)) << "cut-off header";
    EXPECT_FALSE(TraceAnswer::parse(QByteArrayView(), kProbe, kProbe)) << "no control data";
}

TEST(TraceAnswer, FindsTheErrorAfterOtherControlMessages)
{
    auto control = errorMessage(SO_EE_ORIGIN_ICMP, 0, 0, "0.0.0.0", AF_INET, SOL_SOCKET, SO_TIMESTAMP);
    const auto error = errorMessage(SO_EE_ORIGIN_ICMP, 11, 0, "10.201.2.2");
    control.insert(control.end(), error.begin(), error.end());
    const auto answer = TraceAnswer::parse(view(control), kProbe, kProbe);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->address(), QStringLiteral("10.201.2.2"));
    EXPECT_EQ(answer->icmpType, TraceAnswer::kTimeExceeded);
}
