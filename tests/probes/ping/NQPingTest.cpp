// The echo wrapper of the ping probes: payload sizes from a packet size,
// dotted addresses read without a lookup, one echo to loopback with its
// owner sending the payload, and owners that stop or drop the wrapper from
// inside its callbacks.
#include "probes/ping/NQPing.h"

#include "WaitFor.h"
#include "IcmpEchoRecorder.h"
#include "NQPingOwner.h"

#include <gtest/gtest.h>

#include <climits>

using namespace plenvix::test;

namespace {

// Fixture for the tests that send real echoes. A system may refuse ICMP sockets to this user; the
// tests are then skipped with the reason instead of failing. The tests of pure conversions use no
// fixture and run everywhere.
class NQPingLoopback : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        if (!canOpenIcmpSocket(&why))
            GTEST_SKIP() << why.toStdString();
    }
};

} // namespace

// The payload is the packet size less the 8-byte ICMP header, so 64 gives 56, and sizes up to 8
// give none. The top is 65507, which is 65535 less 20 bytes of IP header and 8 of ICMP: 65515 just
// reaches it and 65516 is held there. INT_MIN would overflow if 8 were subtracted before the range
// check.
TEST(NQPing, PayloadSizeFollowsThePacketSizeWithinBounds)
{
    const struct {
        int packetSize;
        int payloadSize;
    } cases[] = {
        {INT_MIN, 0}, {-5, 0}, {0, 0}, {7, 0}, {8, 0}, {9, 1}, {64, 56}, {1500, 1492},
        {65515, 65507}, {65516, 65507}, {INT_MAX, 65507},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NQPing::randomPayloadForPacketSize(c.packetSize).size(), c.payloadSize) << c.packetSize;
    EXPECT_NE(NQPing::randomPayloadForPacketSize(64), NQPing::randomPayloadForPacketSize(64)) << "random bytes";
}

// Zero-padded parts are read as decimal, where the usual C parsers would take "010" as octal 8. A
// part may have at most three digits, so "0001" is refused although its value is in range.
TEST(NQPing, DottedAddressesAreReadAsDecimal)
{
    const struct {
        const char* text;
        const char* address; // empty: not an address
    } cases[] = {
        {"192.168.1.1", "192.168.1.1"},
        {"0.0.0.0", "0.0.0.0"},
        {"255.255.255.255", "255.255.255.255"},
        {"010.000.000.001", "10.0.0.1"}, // not octal
        {"001.002.003.004", "1.2.3.4"},
        {"256.1.1.1", ""},
        {"1.2.3", ""},
        {"1.2.3.4.5", ""},
        {"1..2.3", ""},
        {"1.2.3.x", ""},
        {"0001.2.3.4", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        const QByteArray sa = NQPing::socketAddressForDottedIPv4(QString::fromLatin1(c.text));
        if (*c.address == 0) {
            EXPECT_TRUE(sa.isEmpty()) << c.text;
        } else {
            // 16 bytes is the size of an IPv4 socket address structure.
            EXPECT_EQ(sa.size(), 16) << c.text;
            EXPECT_EQ(IcmpEcho::addressFromSocketAddress(sa), QHostAddress(QString::fromLatin1(c.address))) << c.text;
        }
    }
}

TEST_F(NQPingLoopback, OneEchoWithTheOwnersPayload)
{
    const struct {
        const char* host;
        const char* address;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1"},
        {"127.000.000.001", "127.0.0.1"},
    };
    for (const auto& c : cases) {
        NQPingOwner owner;
        owner.pings.push_back(NQPing::nqPingWithHostName(QString::fromLatin1(c.host), &owner));
        // A plain pointer for the checks before the event loop runs. The owner drops the wrapper
        // inside the reply, so it must not be used after the wait below.
        NQPing* ping = owner.pings.back().get();
        EXPECT_TRUE(ping->pingStartDate().isValid()) << c.host;
        EXPECT_TRUE(ping->isTimeOutTimerActive()) << c.host;
        ASSERT_NE(ping->echoComponent(), nullptr) << c.host;
        // Reports come from the event loop, so the owner can store the wrapper before its first
        // callback.
        EXPECT_EQ(owner.started, 0) << "nothing is reported from inside the creation";

        ASSERT_TRUE(waitFor([&] { return owner.replies == 1; }, 5000)) << c.host;
        EXPECT_TRUE(owner.pings.empty()) << "dropped from inside its reply";
        EXPECT_EQ(IcmpEcho::addressFromSocketAddress(owner.startAddress), QHostAddress(QString::fromLatin1(c.address)));
        EXPECT_EQ(owner.replyPacket.size(), 64);
        // The first 8 bytes are the ICMP header; the other 56 of the 64 must be the owner's bytes
        // unchanged.
        EXPECT_EQ(owner.replyPacket.mid(8), owner.payload);
        EXPECT_GT(owner.roundTripMs, 0.0);
        EXPECT_GE(owner.msSinceStartAtReply, owner.roundTripMs) << "the send came after the start";
        EXPECT_EQ(owner.failures + owner.sendFailures + owner.timeouts, 0);
    }
}

TEST_F(NQPingLoopback, StopEndsEverythingAndMayBeRepeated)
{
    NQPingOwner owner;
    // Without this the owner would drop the wrapper on the reply, and the pointer used below would
    // dangle.
    owner.keep = true;
    owner.pings.push_back(NQPing::nqPingWithHostName(QStringLiteral("127.0.0.1"), &owner));
    NQPing* ping = owner.pings.back().get();
    ASSERT_TRUE(waitFor([&] { return owner.replies == 1; }, 5000));
    ping->pingStop();
    EXPECT_EQ(ping->echoComponent(), nullptr);
    EXPECT_FALSE(ping->isTimeOutTimerActive());
    ping->pingStop();

    // Stopped before its start is reported: nothing is reported at all.
    NQPingOwner quiet;
    auto early = NQPing::nqPingWithHostName(QStringLiteral("127.0.0.1"), &quiet);
    // Stopped before the event loop has run, while the start is still waiting to be reported.
    early->pingStop();
    spin(100);
    EXPECT_EQ(quiet.started + quiet.replies + quiet.failures + quiet.timeouts, 0);
}

TEST_F(NQPingLoopback, FailuresReachTheOwnerWhichMayDropTheWrapper)
{
    NQPingOwner owner;
    // Sixteen zero bytes have the length of an IPv4 socket address but a family of zero, so the
    // echo cannot start and the owner hears of a failure.
    owner.pings.push_back(NQPing::nqPingWithHostAddress(QByteArray(16, '\0'), &owner));
    ASSERT_TRUE(waitFor([&] { return owner.failures == 1; }, 5000));
    EXPECT_TRUE(owner.pings.empty());

    NQPingOwner tooLarge;
    // One byte over the limit. The start itself works; it is the send that fails, so this arrives
    // as a send failure and not as a general one.
    tooLarge.payload = QByteArray(IcmpPacket::MaxPayloadIPv4 + 1, 'x');
    tooLarge.pings.push_back(NQPing::nqPingWithHostName(QStringLiteral("127.0.0.1"), &tooLarge));
    ASSERT_TRUE(waitFor([&] { return tooLarge.sendFailures == 1; }, 5000));
    EXPECT_TRUE(tooLarge.pings.empty());
    EXPECT_EQ(tooLarge.replies, 0);

    // An owner that implements nothing: the echo simply runs.
    NQPingDelegate nothing;
    auto silent = NQPing::nqPingWithHostName(QStringLiteral("127.0.0.1"), &nothing);
    // This delegate counts nothing that could be waited for, so the loop just runs briefly while
    // its default callbacks are called.
    spin(50);
    silent->pingStop();
}
