// The ICMP echo component against peers in network namespaces made by the
// test: a peer that ignores echoes, one that rejects them, one that answers
// late on purpose, peers that answer wrongly, ICMP datagram sockets where the
// namespace allows them, and host names resolved through the namespace's own
// hosts and resolv.conf (never the machine's name server).
#include "platform/net/icmp/IcmpEcho.h"

#include "WaitFor.h"
#include "IcmpEchoRecorder.h"
#include "NetNamespace.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace plenvix::test;
using namespace std::chrono_literals;

namespace {

// Each test makes its own NetNamespace, calls makePeer to link it to the host and fill link, and
// then either pings from the test process through startedEcho or runs the command-line tool inside
// the namespace through runTool.
class IcmpEchoNamespace : public ::testing::Test {
protected:
    // A machine that cannot make network namespaces skips the tests instead of failing them. A
    // skip raised in SetUp also keeps the test body from running.
    void SetUp() override
    {
        QString why;
        if (!canUseNetworkNamespaces(&why))
            GTEST_SKIP() << why.toStdString();
    }

    // A peer namespace linked to ours; its address is link->addressB.
    bool makePeer(NetNamespace& peer)
    {
        // Failures are reported with ADD_FAILURE and a false result, because the ASSERT macros
        // need a function returning void. Callers wrap the call in ASSERT_TRUE, so no test goes on
        // with an empty link.
        QString why;
        if (!peer.create(&why)) {
            ADD_FAILURE() << why.toStdString();
            return false;
        }
        link = peer.linkFromHost(&why);
        if (!link) {
            ADD_FAILURE() << why.toStdString();
            return false;
        }
        return true;
    }

    // Socket kind and delegate are both set before start(), so the recorder sees the outcome of
    // the start itself. Automatic leaves the choice of socket to the component; no caller here
    // passes another kind.
    std::unique_ptr<IcmpEcho> startedEcho(const QString& host, IcmpEchoRecorder& rec,
                                          IcmpEcho::SocketKind kind = IcmpEcho::SocketKind::Automatic)
    {
        auto echo = std::make_unique<IcmpEcho>(host);
        echo->setSocketKind(kind);
        echo->setDelegate(&rec);
        echo->start();
        // Waiting for a start or a failure lets a refused start end the wait early instead of
        // using up the 5 seconds. The check below then prints the first failure's message. The
        // echo is returned even when that check fails.
        EXPECT_TRUE(waitFor([&] { return rec.started || !rec.failures.isEmpty(); }, 5000));
        EXPECT_EQ(rec.started, 1) << (rec.failures.isEmpty() ? std::string()
                                                             : rec.failures.first().message.toStdString());
        return echo;
    }

    // Runs plenvix-icmpecho inside the namespace; returns its output lines.
    QStringList runTool(NetNamespace& ns, const QStringList& args, int* exitCode)
    {
        QByteArray output;
        *exitCode = ns.run(QStringList{plenvix::test::icmpEchoExecutable()} + args, 30000, &output);
        // Skipping empty parts drops the piece after the final newline: "a\nb\n" gives two lines,
        // not three, so an empty list means the tool printed nothing.
        return QString::fromUtf8(output).split('\n', Qt::SkipEmptyParts);
    }

    // Empty until makePeer succeeds, and replaced by the next call, as happens for each case of
    // WrongAnswersAreNeverTakenForReplies.
    std::optional<NetNamespace::Link> link;
};

// Keeps the order of the lines. Callers often end the prefix with a space to match a whole word:
// "failed lookup " does not match a line beginning "failed lookup-timeout ".
QStringList linesStartingWith(const QStringList& lines, const QString& prefix)
{
    QStringList out;
    for (const QString& l : lines)
        if (l.startsWith(prefix))
            out << l;
    return out;
}

} // namespace

TEST_F(IcmpEchoNamespace, PeerThatIgnoresEchoesGivesNoReply)
{
    NetNamespace peer(QStringLiteral("ignore"));
    ASSERT_TRUE(makePeer(peer));
    // This has to come before the first ping, or the peer's kernel would answer it.
    ASSERT_TRUE(peer.setEchoIgnoreAll(true));

    IcmpEchoRecorder rec;
    auto echo = startedEcho(link->addressB, rec);
    for (int i = 0; i < 3; ++i)
        echo->sendPing(QByteArray(56, 'i'));
    // Nothing can be waited for when no reply is expected, so the test lets a fixed time pass and
    // then checks that nothing came.
    spin(1500);
    EXPECT_EQ(rec.sent.size(), 3);
    EXPECT_TRUE(rec.replies.isEmpty());
    EXPECT_TRUE(rec.unexpected.isEmpty());
    EXPECT_TRUE(rec.sendFailures.isEmpty());
    EXPECT_EQ(echo->pendingCount(), 3) << "the caller decides when to give up";
    EXPECT_TRUE(echo->isStarted());
}

TEST_F(IcmpEchoNamespace, PeerThatRejectsEchoesShowsAsUnexpectedError)
{
    NetNamespace peer(QStringLiteral("reject"));
    ASSERT_TRUE(makePeer(peer));
    QString why;
    // The rule sits in the peer's input hook, so the request crosses the link and the peer sends
    // back an ICMP error instead of an echo reply.
    ASSERT_TRUE(peer.loadNftables(QStringLiteral(
        "table inet plenvix {\n"
        "  chain input {\n"
        "    type filter hook input priority 0;\n"
        "    icmp type echo-request reject with icmp type host-unreachable\n"
        "  }\n"
        "}\n"), &why)) << why.toStdString();

    IcmpEchoRecorder rec;
    auto echo = startedEcho(link->addressB, rec);
    const quint16 seq = echo->sendPing(QByteArray(56, 'r'));
    ASSERT_TRUE(waitFor([&] { return !rec.unexpected.isEmpty(); }, 5000));
    // The wait above ends at the first error. This extra time lets a second one or a stray reply
    // arrive, so that the count of exactly one means something.
    spin(200);
    EXPECT_TRUE(rec.replies.isEmpty());
    ASSERT_EQ(rec.unexpected.size(), 1);
    const auto h = IcmpEcho::icmpHeaderInPacket(rec.unexpected.first());
    EXPECT_EQ(h->type, 3) << "destination unreachable";
    // An ICMP error quotes the start of the packet that caused it. The quoted header is matched
    // against this echo's identifier and gives back the sequence number of the rejected ping.
    const auto quoted = IcmpPacket::classify(rec.unexpected.first(), IcmpPacket::Family::IPv4, echo->identifier(), true);
    EXPECT_EQ(int(quoted.kind), int(IcmpPacket::Classification::Kind::ErrorQuotingEcho));
    EXPECT_EQ(quoted.sequence, seq);
}

TEST_F(IcmpEchoNamespace, LateAnsweringPeerShowsItsDelayInTheRoundTrip)
{
    NetNamespace peer(QStringLiteral("late"));
    ASSERT_TRUE(makePeer(peer));

    // First the peer's kernel answers.
    IcmpEchoRecorder fast;
    // This round trip is the baseline for the slow ones. The same echo object serves both halves
    // of the test, so its sequence numbers run on: this ping takes 0 and the later ones 1, 2 and
    // 3.
    auto echo = startedEcho(link->addressB, fast);
    echo->sendPing(QByteArray(56, 'f'));
    ASSERT_TRUE(waitFor([&] { return fast.replies.size() == 1; }, 5000));

    // Then a responder that waits 300 ms before each answer.
    const auto delay = 300ms;
    // With the kernel's own answers left on, pings would be answered at once as well as by the
    // responder, and the delay would not show.
    ASSERT_TRUE(peer.setEchoIgnoreAll(true));
    QString why;
    ASSERT_TRUE(peer.startEchoResponder({QStringLiteral("--delay-ms"), QString::number(delay.count())}, &why))
        << why.toStdString();
    IcmpEchoRecorder slow;
    echo->setDelegate(&slow);
    for (int i = 0; i < 3; ++i) {
        // The payloads differ ('a', 'b', 'c'), so a reply paired with the wrong ping is noticed
        // below.
        echo->sendPing(QByteArray(56, char('a' + i)));
        // The pings leave about 30 ms apart, the third near 60 ms, well inside the 300 ms delay.
        // All three are therefore outstanding before the first answer comes.
        spin(30);
    }
    ASSERT_TRUE(waitFor([&] { return slow.replies.size() == 3; }, 5000));
    EXPECT_TRUE(slow.unexpected.isEmpty());
    for (int i = 0; i < 3; ++i) {
        const auto& r = slow.replies[i];
        EXPECT_EQ(r.sequence, quint16(1 + i)) << "replies come back in the order sent";
        EXPECT_GE(r.roundTrip, delay) << "a reply cannot come before the peer sends it";
        EXPECT_GT(r.roundTrip, fast.replies.first().roundTrip);
        // The packet starts at the 8-byte ICMP header here, so what follows it must be the 56
        // bytes sent.
        EXPECT_EQ(r.packet.mid(8), QByteArray(56, char('a' + i)));
    }
}

TEST_F(IcmpEchoNamespace, WrongAnswersAreNeverTakenForReplies)
{
    struct Case {
        const char* mode;
        QStringList options;
        int replies;
        int unexpected; // -1: at least one
    };
    // Two pings go out per case. With duplicates, the first copy of an answer settles its ping and
    // the second finds none waiting, hence 2 replies and 2 unexpected packets. An echo header is 8
    // bytes: a cut at 6 leaves nothing that can be matched and is not reported at all, while a cut
    // at 20 keeps the header and is reported as unexpected.
    const Case cases[] = {
        {"correct", {}, 2, 0},
        {"bad checksum", {QStringLiteral("--bad-checksum")}, 0, 2},
        {"another identifier", {QStringLiteral("--wrong-identifier")}, 0, 0},
        {"every reply twice", {QStringLiteral("--duplicate")}, 2, 2},
        {"cut inside the header", {QStringLiteral("--truncate"), QStringLiteral("6")}, 0, 0},
        {"cut inside the payload", {QStringLiteral("--truncate"), QStringLiteral("20")}, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // A new namespace per case, destroyed at the end of the loop body, so the responder of one
        // case cannot answer the pings of the next.
        NetNamespace peer(QStringLiteral("bad"));
        ASSERT_TRUE(makePeer(peer));
        ASSERT_TRUE(peer.setEchoIgnoreAll(true));
        QString why;
        ASSERT_TRUE(peer.startEchoResponder(c.options, &why)) << why.toStdString();

        IcmpEchoRecorder rec;
        auto echo = startedEcho(link->addressB, rec);
        echo->sendPing(QByteArray(56, 'x'));
        echo->sendPing(QByteArray(56, 'y'));
        // The result is ignored because the counts below decide. Where 0 packets are expected the
        // condition holds at once, and the spin that follows is the time in which a wrong packet
        // could show up.
        waitFor([&] { return rec.replies.size() + rec.unexpected.size() >= c.replies + qMax(0, c.unexpected); },
                  3000);
        spin(300);
        EXPECT_EQ(rec.replies.size(), c.replies);
        EXPECT_EQ(rec.unexpected.size(), c.unexpected);
        for (const auto& r : rec.replies)
            EXPECT_EQ(r.packet.size(), 64);
    }
}

TEST_F(IcmpEchoNamespace, DatagramSocketWhereTheSystemAllowsIt)
{
    NetNamespace peer(QStringLiteral("dgram"));
    ASSERT_TRUE(makePeer(peer));
    // This setting belongs to the namespace, so the host's own range stays as it was.
    ASSERT_TRUE(peer.setPingGroupRange(0, 2147483647));

    // In our own namespace: datagram only where ping_group_range covers us.
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ping_group_range"));
    ASSERT_TRUE(range.open(QIODevice::ReadOnly));
    // The file holds two numbers parted by a tab. simplified() turns the tab into a space and
    // drops the newline, so "1\t0\n" becomes "1" and "0", a range whose lower end is above its
    // upper end and which admits no group.
    const QStringList bounds = QString::fromLatin1(range.readAll()).simplified().split(' ');
    const bool hostAllowsDatagram = bounds.size() == 2 && bounds[0].toLongLong() <= getegid()
                                    && qlonglong(getegid()) <= bounds[1].toLongLong();
    if (!hostAllowsDatagram) {
        IcmpEchoRecorder refused;
        IcmpEcho echo(QStringLiteral("127.0.0.1"));
        // Asking for Datagram outright must fail where it is refused, while the automatic choice
        // below falls back to a raw socket on the same host.
        echo.setSocketKind(IcmpEcho::SocketKind::Datagram);
        echo.setDelegate(&refused);
        echo.start();
        ASSERT_TRUE(waitFor([&] { return !refused.failures.isEmpty(); }, 5000));
        EXPECT_EQ(int(refused.failures.first().kind), int(IcmpEchoError::Kind::SocketFailed));

        IcmpEchoRecorder automatic;
        auto fallback = startedEcho(QStringLiteral("127.0.0.1"), automatic);
        EXPECT_EQ(fallback->socketKind(), IcmpEcho::SocketKind::Raw) << "raw socket when datagram is refused";
    }

    // Inside the namespace that allows it, through its loopback.
    QString why;
    auto inside = peer.enter(&why);
    ASSERT_TRUE(inside) << why.toStdString();
    IcmpEchoRecorder rec;
    auto echo = startedEcho(QStringLiteral("127.0.0.1"), rec);
    EXPECT_EQ(echo->socketKind(), IcmpEcho::SocketKind::Datagram);
    // Size 0 is an echo of the header alone. The packets come to 8, 64 and 1408 bytes.
    const int sizes[] = {0, 56, 1400};
    for (int size : sizes)
        echo->sendPing(QByteArray(size, 'd'));
    ASSERT_TRUE(waitFor([&] { return rec.replies.size() == 3; }, 5000));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rec.sent[i].packet.size(), 8 + sizes[i]);
        EXPECT_EQ(IcmpPacket::header(rec.sent[i].packet)->identifier, echo->identifier())
            << "the identifier the kernel gave the socket";
        EXPECT_EQ(IcmpEcho::icmpHeaderInPacket(rec.replies[i].packet)->identifier, echo->identifier());
        EXPECT_EQ(rec.replies[i].packet.size(), 8 + sizes[i]);
        EXPECT_EQ(rec.replies[i].sequence, quint16(i));
    }
    EXPECT_TRUE(rec.unexpected.isEmpty());

    // And across the link to our namespace's side of it.
    IcmpEchoRecorder across;
    // Seen from inside the peer, the far end of the link is addressA, not the addressB that the
    // other tests ping.
    auto echo2 = startedEcho(link->addressA, across);
    EXPECT_EQ(echo2->socketKind(), IcmpEcho::SocketKind::Datagram);
    echo2->sendPing(QByteArray(56, 'z'));
    ASSERT_TRUE(waitFor([&] { return across.replies.size() == 1; }, 5000));
    // The echoes go first and the stay in the namespace ends after them, while peer itself still
    // exists. Leaving early through a failed ASSERT destroys the locals in the same order.
    echo.reset();
    echo2.reset();
    inside.reset();
}

TEST_F(IcmpEchoNamespace, HostNamesResolveThroughTheNamespaceFiles)
{
    NetNamespace peer(QStringLiteral("names"));
    ASSERT_TRUE(makePeer(peer));
    // No name server answers inside: 127.0.0.1 port 53 is closed there.
    ASSERT_TRUE(peer.setResolvConf({QStringLiteral("127.0.0.1")}));
    // The name points to the host's side of the link, so the replies also show that the tool
    // reached beyond its own namespace.
    ASSERT_TRUE(peer.setHosts({QStringLiteral("%1 peer.plenvix.test").arg(link->addressA)}));

    int rc = -1;
    QStringList lines = runTool(peer, {"-c", "2", "-i", "50", "-s", "56", "peer.plenvix.test"}, &rc);
    EXPECT_EQ(rc, 0) << lines.join('\n').toStdString();
    ASSERT_FALSE(lines.isEmpty());
    // The address in the tool's first line proves which entry the name was resolved to.
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("started %1 ").arg(link->addressA)))
        << lines.first().toStdString();
    const QStringList replies = linesStartingWith(lines, QStringLiteral("reply "));
    ASSERT_EQ(replies.size(), 2) << lines.join('\n').toStdString();
    EXPECT_TRUE(replies[0].startsWith(QStringLiteral("reply seq=0 size=64 ")));
    EXPECT_TRUE(replies[1].startsWith(QStringLiteral("reply seq=1 size=64 ")));

    // A name nobody knows: the lookup fails and says so.
    lines = runTool(peer, {"-c", "1", "nobody.plenvix.test"}, &rc);
    // The tool ends with 2 when the echo could not start. The closed port refuses the query at
    // once, so this is a failed lookup and not a timed-out one.
    EXPECT_EQ(rc, 2);
    ASSERT_EQ(linesStartingWith(lines, QStringLiteral("failed lookup ")).size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(linesStartingWith(lines, QStringLiteral("started")).isEmpty());
}

TEST_F(IcmpEchoNamespace, NameLookupThatHangsTimesOut)
{
    NetNamespace peer(QStringLiteral("hang"));
    ASSERT_TRUE(makePeer(peer));
    // The name server's queries vanish inside the namespace: the resolver
    // would wait its full time-out, the component gives up first.
    ASSERT_TRUE(peer.setResolvConf({QStringLiteral("127.0.0.1")}));
    // With no hosts entries the name can be found only by asking the name server, which is the
    // step that has to hang.
    ASSERT_TRUE(peer.setHosts({}));
    QString why;
    // Dropped queries get no answer at all, unlike those to a closed port. Both protocols are
    // covered because a resolver may use either.
    ASSERT_TRUE(peer.loadNftables(QStringLiteral(
        "table inet plenvix {\n"
        "  chain input {\n"
        "    type filter hook input priority 0;\n"
        "    udp dport 53 drop\n"
        "    tcp dport 53 drop\n"
        "  }\n"
        "}\n"), &why)) << why.toStdString();

    int rc = -1;
    const QStringList lines = runTool(peer, {"-c", "1", "--lookup-timeout", "200", "slow.plenvix.test"}, &rc);
    EXPECT_EQ(rc, 2);
    EXPECT_EQ(linesStartingWith(lines, QStringLiteral("failed lookup-timeout ")).size(), 1)
        << lines.join('\n').toStdString();
}

TEST_F(IcmpEchoNamespace, HarnessRemovesWhatItMade)
{
    // Both names are copied out of the inner block, since peer is destroyed at its closing brace
    // and the checks after it need them.
    QString name;
    QString hostInterface;
    {
        NetNamespace peer(QStringLiteral("gone"));
        ASSERT_TRUE(makePeer(peer));
        ASSERT_TRUE(peer.setResolvConf({QStringLiteral("127.0.0.1")}));
        QString why;
        // A responder still running when peer is destroyed must not keep the namespace alive.
        ASSERT_TRUE(peer.startEchoResponder({}, &why)) << why.toStdString();
        name = peer.name();
        hostInterface = link->interfaceA;
        // Seeing both entries now gives their absence afterwards a meaning.
        EXPECT_TRUE(QFile::exists(QStringLiteral("/run/netns/") + name));
        EXPECT_TRUE(QFile::exists(QStringLiteral("/sys/class/net/") + hostInterface));
    }
    EXPECT_FALSE(QFile::exists(QStringLiteral("/run/netns/") + name));
    EXPECT_FALSE(QFile::exists(QStringLiteral("/sys/class/net/") + hostInterface));
    EXPECT_FALSE(QFile::exists(QStringLiteral("/etc/netns/") + name));
}
