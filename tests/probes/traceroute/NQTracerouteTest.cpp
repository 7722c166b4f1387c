// The traceroute engine on this machine's loopback: 127.0.0.1 answers the
// first probe with "port unreachable" (nothing listens on the port), and a
// port on which the test itself listens gives a path where nothing ever
// answers, so every TTL stays silent.
#include "probes/traceroute/NQTraceroute.h"

#include "platform/net/icmp/IcmpPacket.h"

#include <gtest/gtest.h>

#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

// A UDP socket bound on 127.0.0.1: probes to its port are taken in and never
// answered. Port 0 asks for any free port.
class QuietUdpPort {
public:
    explicit QuietUdpPort(quint16 wanted = 0)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(wanted);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            return;
        socklen_t size = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &size);
        m_port = ntohs(a.sin_port);
    }
    ~QuietUdpPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

struct TraceResult {
    bool handled = false;
    bool success = false;
    std::optional<NQHopList> hops;
    NQHopList reported; // hops in the order the process handler saw them
    int handlerCalls = 0;
    bool handlerLast = true; // no process call after the completion
};

TraceResult trace(NQTraceroute& engine, const QString& host,
                  std::function<void(NQTraceroute&, const NQHopList&)> onHop = {})
{
    TraceResult r;
    engine.tracerouteToHost(
        host,
        [&](NQTraceroute& e, const NQHop& hop, const NQHopList& sofar) {
            if (r.handled)
                r.handlerLast = false;
            r.reported.append(hop);
            EXPECT_EQ(sofar.last(), hop);
            EXPECT_EQ(sofar.size(), r.reported.size());
            if (onHop)
                onHop(e, sofar);
        },
        [&](NQTraceroute& e, bool success, const std::optional<NQHopList>& hops) {
            EXPECT_EQ(&e, &engine);
            ++r.handlerCalls;
            r.handled = true;
            r.success = success;
            r.hops = hops;
        });
    return r;
}

void expectSilent(const NQHopList& hops)
{
    for (int i = 0; i < hops.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(hops[i].ttl(), i + 1);
        EXPECT_EQ(hops[i].hostAddress(), QStringLiteral("*"));
        EXPECT_EQ(hops[i].hostName(), QStringLiteral("*"));
        EXPECT_EQ(hops[i].elapsedTime(), 0.0);
    }
}

} // namespace

TEST(NQTraceroute, ProbePacketHasTheEchoRequestForm)
{
    const QByteArray a = NQTraceroute::makeProbePacket();
    const QByteArray b = NQTraceroute::makeProbePacket();
    ASSERT_EQ(a.size(), 40);
    EXPECT_EQ(quint8(a[0]), 8);
    EXPECT_EQ(quint8(a[1]), 0);
    EXPECT_EQ(quint8(a[6]), 0);
    EXPECT_EQ(quint8(a[7]), 1); // sequence number 1, network order
    // A packet with its checksum in place sums to zero.
    EXPECT_EQ(IcmpPacket::internetChecksum(a.constData(), a.size()), 0);
    EXPECT_EQ(IcmpPacket::internetChecksum(b.constData(), b.size()), 0);
    // Identifier and payload are random per trace.
    EXPECT_NE(a.mid(4), b.mid(4));
}

TEST(NQTraceroute, HopDescription)
{
    const NQHop hop(QString(), QStringLiteral("10.0.0.1"), 3, 0.0124);
    EXPECT_EQ(hop.description(), QStringLiteral("<NQHop> \n"
                                                 "   [hostAddress]: 10.0.0.1\n"
                                                 "   [hostName]: \n"
                                                 "   [ttl]: 3\n"
                                                 "   [elapsedTime]: 0.012400\n"
                                                 "</NQHop>"));
    const NQHop silent = NQHop::silent(7);
    EXPECT_TRUE(silent.isSilent());
    EXPECT_EQ(silent, NQHop(QStringLiteral("*"), QStringLiteral("*"), 7, 0.0));
}

TEST(NQTraceroute, DefaultsAndSettings)
{
    NQTraceroute plain;
    EXPECT_EQ(plain.maxTTL(), 256);
    EXPECT_EQ(plain.readTimeout(), 1.0);
    EXPECT_EQ(plain.maxAttempts(), 1);
    EXPECT_EQ(plain.udpPort(), 80);
    EXPECT_EQ(plain.probeWaitMs(), 100);
    NQTraceroute session(30, 5, 1, 33434);
    EXPECT_EQ(session.maxTTL(), 30);
    EXPECT_EQ(session.readTimeout(), 5.0);
    EXPECT_EQ(session.udpPort(), 33434);
    EXPECT_FALSE(session.isRunning());
    EXPECT_EQ(&NQTraceroute::sharedTraceroute(), &NQTraceroute::sharedTraceroute());
    NQTraceroute& shared = NQTraceroute::sharedTraceroute(64, 2.9, 3, 33434);
    EXPECT_EQ(shared.readTimeout(), 2.0); // whole seconds
    EXPECT_EQ(&NQTraceroute::sharedTraceroute(1, 1, 1, 1), &shared);
}

TEST(NQTraceroute, LoopbackEndsAtTheFirstTtlWithSuccess)
{
    {
        // Only meaningful while nothing on this machine listens on the port.
        QuietUdpPort probe(33434);
        if (probe.port() != 33434)
            GTEST_SKIP() << "something on this machine listens on UDP 127.0.0.1:33434";
    }
    NQTraceroute engine(30, 5, 1, 33434);
    const TraceResult r = trace(engine, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(r.handlerCalls, 1);
    EXPECT_TRUE(r.success);
    ASSERT_TRUE(r.hops.has_value());
    ASSERT_EQ(r.hops->size(), 1);
    const NQHop& hop = r.hops->first();
    EXPECT_EQ(hop.ttl(), 1);
    EXPECT_EQ(hop.hostAddress(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(hop.hostName(), QString());
    EXPECT_GT(hop.elapsedTime(), 0.0);
    EXPECT_EQ(r.reported, *r.hops);
    EXPECT_TRUE(r.handlerLast);
    EXPECT_FALSE(engine.isRunning());
    EXPECT_EQ(engine.hops(), *r.hops);
}

TEST(NQTraceroute, SilentPathGivesOneSilentHopPerTtl)
{
    QuietUdpPort quiet;
    ASSERT_NE(quiet.port(), 0);
    NQTraceroute engine(30, 1, 1, quiet.port());
    const TraceResult r = trace(engine, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(r.success);
    ASSERT_TRUE(r.hops.has_value());
    ASSERT_EQ(r.hops->size(), 30);
    expectSilent(*r.hops);
    EXPECT_EQ(r.reported, *r.hops);
}

TEST(NQTraceroute, SilentPathBeyondTheHighestTtlEndsUnsuccessfully)
{
    // TTL 256 cannot be set: the trace ends after 255 rounds, with them.
    // Each round waits a short probe time: the count is what is checked.
    QuietUdpPort quiet;
    ASSERT_NE(quiet.port(), 0);
    NQTraceroute engine(300, 1, 1, quiet.port());
    engine.setProbeWaitMs(10);
    const TraceResult r = trace(engine, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(r.handlerCalls, 1);
    EXPECT_FALSE(r.success);
    ASSERT_TRUE(r.hops.has_value());
    ASSERT_EQ(r.hops->size(), 255);
    expectSilent(*r.hops);
    EXPECT_FALSE(engine.isRunning());
}

TEST(NQTraceroute, StopAfterThreeSilentHopsKeepsThoseHops)
{
    QuietUdpPort quiet;
    ASSERT_NE(quiet.port(), 0);
    NQTraceroute engine(30, 1, 1, quiet.port());
    const TraceResult r = trace(engine, QStringLiteral("127.0.0.1"), [](NQTraceroute& e, const NQHopList& sofar) {
        if (sofar.size() == 3)
            e.stopTrace();
    });
    EXPECT_TRUE(r.success);
    ASSERT_TRUE(r.hops.has_value());
    ASSERT_EQ(r.hops->size(), 3);
    expectSilent(*r.hops);
}

TEST(NQTraceroute, StopFromAnotherThreadEndsTheWaitingRoundWithoutAHop)
{
    QuietUdpPort quiet;
    ASSERT_NE(quiet.port(), 0);
    NQTraceroute engine(30, 1, 1, quiet.port());
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        // Stop in the middle of a round: after the second hop, within the
        // third probe's wait.
        while (engine.hops().size() < 2)
            QThread::msleep(1);
        QThread::msleep(30);
        engine.stopTrace();
        stopped = true;
    });
    const TraceResult r = trace(engine, QStringLiteral("127.0.0.1"));
    stopper.join();
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(r.success);
    ASSERT_TRUE(r.hops.has_value());
    EXPECT_GE(r.hops->size(), 2);
    EXPECT_LT(r.hops->size(), 30);
    expectSilent(*r.hops);
}

TEST(NQTraceroute, StopBeforeTheTraceMakesNoRound)
{
    NQTraceroute engine(30, 1, 1, 33434);
    engine.stopTrace();
    const TraceResult r = trace(engine, QStringLiteral("127.0.0.1"));
    // Nothing was traced: the stopped step leaves no hop list to store.
    EXPECT_FALSE(r.success);
    EXPECT_FALSE(r.hops.has_value());
    EXPECT_TRUE(r.reported.isEmpty());
}

TEST(NQTraceroute, FailuresBeforeTheFirstRoundGiveNoHopList)
{
    struct Case {
        const char* name;
        QString host;
        int port;
    };
    // No name lookup is made for an empty host; the ports cannot be used.
    const Case cases[] = {
        {"empty host", QString(), 33434},
        {"port 0", QStringLiteral("127.0.0.1"), 0},
        {"port above 65535", QStringLiteral("127.0.0.1"), 70000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NQTraceroute engine(30, 1, 1, c.port);
        const TraceResult r = trace(engine, c.host);
        EXPECT_EQ(r.handlerCalls, 1);
        EXPECT_FALSE(r.success);
        EXPECT_FALSE(r.hops.has_value());
        EXPECT_TRUE(r.reported.isEmpty());
        EXPECT_FALSE(engine.isRunning());
    }
}

TEST(NQTraceroute, ZeroTtlMakesNoRound)
{
    NQTraceroute engine(0, 1, 1, 33434);
    const TraceResult r = trace(engine, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(r.success);
    ASSERT_TRUE(r.hops.has_value());
    EXPECT_TRUE(r.hops->isEmpty());
}

TEST(NQTraceroute, HostNameResolveOfNumericAddresses)
{
    EXPECT_EQ(NQTraceroute::HostNameResolve(QStringLiteral("127.0.0.1")), QStringList{QStringLiteral("127.0.0.1")});
    EXPECT_EQ(NQTraceroute::HostNameResolve(QStringLiteral("::1")), QStringList{QStringLiteral("::1")});
    EXPECT_FALSE(NQTraceroute::HostNameResolve(QString()).has_value());
    // Not a numeric address: no reverse lookup is tried.
    EXPECT_FALSE(NQTraceroute::hostnamesForAddress(QStringLiteral("not an address")).has_value());
    EXPECT_FALSE(NQTraceroute::hostnameForAddress(QString()).has_value());
}
