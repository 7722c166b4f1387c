// The ICMP echo component against this machine's own loopback, which
// answers every echo: sequence numbers, sizes on the wire, payloads, two
// components side by side, and a component stopped or deleted from inside
// its own callbacks.
#include "platform/net/icmp/IcmpEcho.h"

#include "WaitFor.h"
#include "IcmpEchoRecorder.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QRandomGenerator>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace plenvix::test;
using namespace std::chrono_literals;

namespace {

// Base of the loopback tests. A test is skipped, not failed, where the system does not let the
// process open an ICMP socket, and the helpers build payloads and started components.
class IcmpEchoLoopback : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        // Skipping in SetUp() also keeps the test body from running, so the bodies can take a
        // usable socket for granted.
        if (!canOpenIcmpSocket(&why))
            GTEST_SKIP() << why.toStdString();
    }

    // Random bytes make it plain when a reply carries the wrong payload, since two different
    // requests will hardly match. Size 0 gives an empty array.
    static QByteArray randomPayload(int size)
    {
        QByteArray b(size, '\0');
        for (char& c : b)
            c = char(QRandomGenerator::global()->bounded(256));
        return b;
    }

    // Starts an echo component for the host and waits for its start.
    static std::unique_ptr<IcmpEcho> started(const QString& host, IcmpEchoRecorder& rec)
    {
        auto echo = std::make_unique<IcmpEcho>(host);
        // The delegate is set before start() so that no report is missed. It is a plain pointer,
        // so the recorder has to outlive the component; the tests declare the recorder first for
        // that reason.
        echo->setDelegate(&rec);
        echo->start();
        // The wait ends on success or failure, so a failed start is reported at once with its
        // message. The checks are EXPECT because ASSERT cannot be used in a function that returns
        // a value, so the component is returned even when it did not start.
        EXPECT_TRUE(waitFor([&] { return rec.started || !rec.failures.isEmpty(); }, 5000));
        EXPECT_EQ(rec.started, 1) << (rec.failures.isEmpty() ? std::string()
                                                             : rec.failures.first().message.toStdString());
        return echo;
    }
};

// On loopback a raw socket also sees the ICMP traffic of tests running at
// the same time (their echoes, port-unreachable answers to their UDP
// probes); what must never be reported as unexpected is a reply to, or an
// error about, the echoes of the given components.
QList<QByteArray> unexpectedAbout(const IcmpEchoRecorder& rec, const QList<quint16>& identifiers)
{
    using Kind = IcmpPacket::Classification::Kind;
    QList<QByteArray> ours;
    for (const QByteArray& message : rec.unexpected) {
        for (quint16 id : identifiers) {
            // Classified once for each identifier, because an error message counts as quoting an
            // echo only for the identifier passed in. The last argument turns checksum
            // verification off.
            const auto c = IcmpPacket::classify(message, IcmpPacket::Family::IPv4, id, false);
            // An echo reply is recognised whatever its identifier, so that has to be compared
            // here. For a quoted echo the classification has already done so.
            if ((c.kind == Kind::EchoReply && c.identifier == id) || c.kind == Kind::ErrorQuotingEcho) {
                ours << message;
                // A message is listed once, even if it would match several identifiers.
                break;
            }
        }
    }
    return ours;
}

// Reads every ICMP datagram queued on a raw capture socket.
QList<QByteArray> drain(int fd)
{
    QList<QByteArray> out;
    // Larger than the 65535 bytes an IPv4 datagram can have, so no datagram is cut off.
    char buf[70000];
    for (;;) {
        // Each call takes one whole datagram. Without MSG_DONTWAIT the call would block on an
        // empty queue; with it the call fails and so ends the loop, as would any other error.
        const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0)
            break;
        out.append(QByteArray(buf, n));
    }
    return out;
}

} // namespace

TEST_F(IcmpEchoLoopback, AnswersEveryEchoWithItsSequenceAndPayload)
{
    IcmpEchoRecorder rec;
    auto echo = started(QStringLiteral("127.0.0.1"), rec);
    ASSERT_TRUE(echo->isStarted());
    EXPECT_EQ(IcmpEcho::addressFromSocketAddress(rec.startAddress), QHostAddress(QStringLiteral("127.0.0.1")));
    EXPECT_EQ(rec.startAddress.size(), 16) << "an IPv4 socket address";

    // Payload sizes from none to the largest IPv4 datagram.
    const int sizes[] = {0, 56, 1000, 1472, 9000, IcmpPacket::MaxPayloadIPv4};
    // Keyed by sequence number, so the replies can be checked in whatever order they arrive.
    QHash<quint16, QByteArray> payloads;
    for (int size : sizes) {
        const QByteArray payload = randomPayload(size);
        const quint16 seq = echo->sendPing(payload);
        payloads.insert(seq, payload);
    }
    // Checked without letting the event loop run, so a successful send has to be reported from
    // inside sendPing(). Failures are different and come later from the event loop.
    ASSERT_EQ(rec.sent.size(), int(std::size(sizes)));
    for (int i = 0; i < rec.sent.size(); ++i) {
        EXPECT_EQ(rec.sent[i].sequence, quint16(i)) << "sequence numbers count up from 0";
        EXPECT_EQ(rec.sent[i].packet.size(), IcmpPacket::HeaderSize + sizes[i]);
    }
    ASSERT_TRUE(waitFor([&] { return rec.replies.size() == int(std::size(sizes)); }, 5000));
    // The wait stops at the sixth reply. The extra time lets a duplicate arrive before the exact
    // count is checked.
    spin(100);

    EXPECT_EQ(rec.replies.size(), int(std::size(sizes))) << "one reply per echo, no duplicates";
    EXPECT_TRUE(unexpectedAbout(rec, {echo->identifier()}).isEmpty());
    EXPECT_TRUE(rec.sendFailures.isEmpty());
    // Each reply must have removed its request from the pending ones.
    EXPECT_EQ(echo->pendingCount(), 0);
    QSet<quint16> seen;
    for (const auto& r : rec.replies) {
        const auto h = IcmpEcho::icmpHeaderInPacket(r.packet);
        ASSERT_TRUE(h);
        EXPECT_EQ(h->type, IcmpPacket::EchoReplyV4);
        EXPECT_EQ(h->identifier, echo->identifier());
        EXPECT_EQ(h->sequence, r.sequence);
        EXPECT_EQ(r.packet.mid(IcmpPacket::HeaderSize), payloads.value(r.sequence)) << "seq " << r.sequence;
        EXPECT_GT(r.roundTrip.count(), 0);
        seen.insert(r.sequence);
    }
    // Six distinct numbers rule out that one request was reported twice while another went
    // missing.
    EXPECT_EQ(seen.size(), int(std::size(sizes)));
}

TEST_F(IcmpEchoLoopback, A64BytePacketIs64BytesOnTheWire)
{
    // A separate raw socket sees the datagrams with their IP headers, independently of what the
    // component says about its own packets.
    const int capture = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (capture < 0)
        GTEST_SKIP() << "capturing what goes over loopback needs a raw socket (root)";

    IcmpEchoRecorder rec;
    auto echo = started(QStringLiteral("127.0.0.1"), rec);
    // Throws away what was captured before the ping, so the later reading starts with little else
    // in the queue.
    drain(capture);
    // 64 less the 8 header bytes leaves a payload of 56.
    const quint16 seq = echo->sendPing(randomPayload(64 - IcmpPacket::HeaderSize));
    ASSERT_TRUE(waitFor([&] { return !rec.replies.isEmpty(); }, 5000));
    ASSERT_EQ(rec.sent.size(), 1);
    EXPECT_EQ(rec.sent.first().packet.size(), 64) << "what the component says it sent";
    EXPECT_EQ(rec.replies.first().packet.size(), 64);

    // The value -1 remains if no matching datagram is found, so a missing request or reply fails
    // the size checks below.
    int requestSize = -1;
    int replySize = -1;
    for (const QByteArray& d : drain(capture)) {
        // The low four bits of the first byte give the IP header length in 32-bit words: 0x45
        // means 5 words, or 20 bytes.
        const int ihl = (quint8(d[0]) & 0x0f) * 4;
        // The total length is in network byte order. For this ping it is 84 with a plain 20-byte
        // header, which leaves the 64 bytes of ICMP that are expected.
        const int total = (quint8(d[2]) << 8) | quint8(d[3]);
        const auto h = IcmpPacket::header(d.constData() + ihl, d.size() - ihl);
        // Other tests may use loopback at the same time, so both the identifier and the sequence
        // number must match.
        if (!h || h->identifier != echo->identifier() || h->sequence != seq)
            continue;
        if (h->type == IcmpPacket::EchoRequestV4)
            requestSize = total - ihl;
        else if (h->type == IcmpPacket::EchoReplyV4)
            replySize = total - ihl;
    }
    ::close(capture);
    EXPECT_EQ(requestSize, 64) << "the echo request as the kernel carried it";
    EXPECT_EQ(replySize, 64);
}

TEST_F(IcmpEchoLoopback, TwoComponentsSeeOnlyTheirOwnReplies)
{
    IcmpEchoRecorder a, b;
    auto echoA = started(QStringLiteral("127.0.0.1"), a);
    auto echoB = started(QStringLiteral("127.0.0.1"), b);
    // Both components count their sequence numbers from 0, so the identifier is what keeps their
    // replies apart.
    ASSERT_NE(echoA->identifier(), echoB->identifier());
    for (int i = 0; i < 5; ++i) {
        // The payload sizes differ, so the replies are 40 bytes for one component and 56 for the
        // other, and a reply given to the wrong one shows by its size.
        echoA->sendPing(randomPayload(32));
        echoB->sendPing(randomPayload(48));
    }
    ASSERT_TRUE(waitFor([&] { return a.replies.size() == 5 && b.replies.size() == 5; }, 5000));
    spin(100);
    EXPECT_EQ(a.replies.size(), 5);
    EXPECT_EQ(b.replies.size(), 5);
    // Both identifiers are passed for each recorder, so a component also fails if it reports the
    // other's replies as unexpected.
    const QList<quint16> both{echoA->identifier(), echoB->identifier()};
    EXPECT_TRUE(unexpectedAbout(a, both).isEmpty()) << "B's replies are not A's business";
    EXPECT_TRUE(unexpectedAbout(b, both).isEmpty());
    for (const auto& r : a.replies)
        EXPECT_EQ(r.packet.size(), 8 + 32);
    for (const auto& r : b.replies)
        EXPECT_EQ(r.packet.size(), 8 + 48);
}

TEST_F(IcmpEchoLoopback, IPv6Loopback)
{
    const int probe = ::socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6);
    const int probeDgram = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMPV6);
    // One of the two socket kinds is enough to go on, and the test is skipped only if both are
    // refused.
    if (probe < 0 && probeDgram < 0)
        GTEST_SKIP() << "no ICMPv6 socket can be opened here";
    if (probe >= 0)
        ::close(probe);
    if (probeDgram >= 0)
        ::close(probeDgram);

    IcmpEchoRecorder rec;
    // Built by hand instead of with started(), which would count a failed start as a test failure.
    // Here an unusable IPv6 loopback leads to a skip.
    auto echo = std::make_unique<IcmpEcho>(QStringLiteral("::1"));
    echo->setDelegate(&rec);
    echo->start();
    ASSERT_TRUE(waitFor([&] { return rec.started || !rec.failures.isEmpty(); }, 5000));
    if (!rec.failures.isEmpty())
        GTEST_SKIP() << "IPv6 loopback unusable: " << rec.failures.first().message.toStdString();
    EXPECT_EQ(rec.startAddress.size(), qsizetype(sizeof(sockaddr_in6)));
    echo->sendPing(randomPayload(56));
    echo->sendPing(randomPayload(0));
    ASSERT_TRUE(waitFor([&] { return rec.replies.size() == 2; }, 5000));
    EXPECT_EQ(IcmpEcho::icmpHeaderInPacket(rec.replies[0].packet)->type, IcmpPacket::EchoReplyV6);
    // Both sizes include the 8 header bytes and no IPv6 header: 56 + 8 is 64, and the empty
    // payload gives 8.
    EXPECT_EQ(rec.replies[0].packet.size(), 64);
    EXPECT_EQ(rec.replies[1].packet.size(), 8);
}

TEST_F(IcmpEchoLoopback, NeverCallsBackFromInsideStartOrStop)
{
    struct Case {
        const char* what;
        // A factory and not an object, because each case needs two fresh components: one that runs
        // and one that is stopped at once.
        std::function<std::unique_ptr<IcmpEcho>()> make;
        bool fails;
        // Read only for the cases that fail; the others hold a value that is not compared.
        IcmpEchoError::Kind kind;
    };
    const Case cases[] = {
        {"an address in text form", [] { return std::make_unique<IcmpEcho>(QStringLiteral("127.0.0.1")); }, false,
         IcmpEchoError::Kind::HostLookupFailed},
        {"a socket address",
         [] { return std::make_unique<IcmpEcho>(IcmpEcho::socketAddressFor(QHostAddress::LocalHost)); }, false,
         IcmpEchoError::Kind::HostLookupFailed},
        {"no host name", [] { return std::make_unique<IcmpEcho>(QStringLiteral("  ")); }, true,
         IcmpEchoError::Kind::HostLookupFailed},
        {"socket address bytes of no family", [] { return std::make_unique<IcmpEcho>(QByteArray(16, '\0')); }, true,
         IcmpEchoError::Kind::BadAddress},
        {"socket address cut short", [] { return std::make_unique<IcmpEcho>(QByteArray("\x02\x00", 2)); }, true,
         IcmpEchoError::Kind::BadAddress},
    };
    for (const Case& c : cases) {
        IcmpEchoRecorder rec;
        auto echo = c.make();
        echo->setDelegate(&rec);
        echo->start();
        // Even input that can be rejected at once must not be reported from inside start(), or the
        // caller would be called back before start() returned.
        EXPECT_EQ(rec.callbacks, 0) << c.what;
        ASSERT_TRUE(waitFor([&] { return rec.callbacks > 0; }, 5000)) << c.what;
        // Leaves room for a second, unwanted callback before the counts are compared.
        spin(20);
        if (c.fails) {
            ASSERT_EQ(rec.failures.size(), 1) << c.what;
            // Cast to int so that a mismatch prints as a number.
            EXPECT_EQ(int(rec.failures.first().kind), int(c.kind)) << c.what;
            EXPECT_FALSE(rec.failures.first().message.isEmpty()) << c.what;
            EXPECT_EQ(rec.started, 0) << c.what;
            EXPECT_FALSE(echo->isStarted()) << c.what;
        } else {
            EXPECT_EQ(rec.started, 1) << c.what;
            EXPECT_TRUE(rec.failures.isEmpty()) << c.what;
        }

        // Stopped before the queued start is delivered: nothing arrives.
        IcmpEchoRecorder quiet;
        auto again = c.make();
        again->setDelegate(&quiet);
        again->start();
        // The stop has to withdraw a queued failure as well as a queued start, since this part
        // runs for the failing cases too.
        again->stop();
        spin(50);
        EXPECT_EQ(quiet.callbacks, 0) << c.what;
    }
}

TEST_F(IcmpEchoLoopback, SendFailuresComeFromTheEventLoop)
{
    IcmpEchoRecorder rec;
    IcmpEcho notStarted(QStringLiteral("127.0.0.1"));
    notStarted.setDelegate(&rec);
    // Sending without a start is answered with a failure through the delegate, and it too waits
    // for the event loop.
    notStarted.sendPing("abc");
    EXPECT_EQ(rec.callbacks, 0);
    ASSERT_TRUE(waitFor([&] { return rec.sendFailures.size() == 1; }, 2000));
    EXPECT_EQ(int(rec.sendFailures.first().error.kind), int(IcmpEchoError::Kind::NotStarted));

    IcmpEchoRecorder rec2;
    auto echo = started(QStringLiteral("127.0.0.1"), rec2);
    // The start has already been counted, so the check after the send compares with this value and
    // not with 0.
    const int callbacksBefore = rec2.callbacks;
    const QByteArray tooLarge(IcmpPacket::MaxPayloadIPv4 + 1, 'x');
    // A request that cannot be sent still gets a sequence number, by which the later failure
    // report is matched to it.
    const quint16 seq = echo->sendPing(tooLarge);
    EXPECT_EQ(rec2.callbacks, callbacksBefore) << "no callback from inside sendPing on failure";
    ASSERT_TRUE(waitFor([&] { return rec2.sendFailures.size() == 1; }, 2000));
    EXPECT_EQ(int(rec2.sendFailures.first().error.kind), int(IcmpEchoError::Kind::PayloadTooLarge));
    EXPECT_EQ(rec2.sendFailures.first().sequence, seq);
    // The report holds just the 8 header bytes, not the 65508 bytes of payload.
    EXPECT_EQ(rec2.sendFailures.first().packet.size(), IcmpPacket::HeaderSize) << "the oversized payload is not copied";
    EXPECT_EQ(echo->pendingCount(), 0);

    // The component is still usable afterwards.
    echo->sendPing("after");
    ASSERT_TRUE(waitFor([&] { return rec2.replies.size() == 1; }, 5000));
}

TEST_F(IcmpEchoLoopback, ForgottenRequestsComeBackAsUnexpected)
{
    IcmpEchoRecorder rec;
    auto echo = started(QStringLiteral("127.0.0.1"), rec);
    const quint16 forgotten = echo->sendPing("late");
    // The event loop does not run between sending and forgetting, so the reply has not been
    // reported yet when its number is given up. The second call returns false because the number
    // is no longer known.
    EXPECT_TRUE(echo->forgetSequence(forgotten));
    EXPECT_FALSE(echo->forgetSequence(forgotten));
    echo->sendPing("kept");
    ASSERT_TRUE(waitFor([&] { return rec.replies.size() == 1 && rec.unexpected.size() == 1; }, 5000));
    // The kept request was sent directly after the forgotten one and has the next number, so the
    // replies were not mixed up.
    EXPECT_EQ(rec.replies.first().sequence, quint16(forgotten + 1));
    EXPECT_EQ(IcmpEcho::icmpHeaderInPacket(rec.unexpected.first())->sequence, forgotten);
}

TEST_F(IcmpEchoLoopback, SurvivesBeingStoppedOrDeletedInsideCallbacks)
{
    // Deleted when it reports its start.
    {
        IcmpEchoRecorder rec;
        // A plain pointer, because the callback deletes the object and an owning pointer would
        // delete it again. The QPointer turns null on deletion and so tells the test when it
        // happened.
        auto* echo = new IcmpEcho(QStringLiteral("127.0.0.1"));
        QPointer<IcmpEcho> watch(echo);
        echo->setDelegate(&rec);
        rec.onStart = [](IcmpEcho* e) { delete e; };
        echo->start();
        ASSERT_TRUE(waitFor([&] { return watch.isNull(); }, 5000));
        spin(50);
        // The start is the one callback allowed; after the deletion nothing more may reach the
        // recorder.
        EXPECT_EQ(rec.callbacks, 1);
    }
    // Deleted on the first of several replies waiting on the socket.
    {
        IcmpEchoRecorder rec;
        auto* echo = new IcmpEcho(QStringLiteral("127.0.0.1"));
        QPointer<IcmpEcho> watch(echo);
        echo->setDelegate(&rec);
        // All five requests go out within one callback, so their replies can gather on the socket
        // before the component reads again. The first reply is then reported with others still
        // waiting.
        rec.onStart = [](IcmpEcho* e) {
            for (int i = 0; i < 5; ++i)
                e->sendPing("x");
        };
        rec.onReply = [](IcmpEcho* e, const IcmpEchoRecorder::Reply&) { delete e; };
        echo->start();
        ASSERT_TRUE(waitFor([&] { return watch.isNull(); }, 5000));
        spin(100);
        // A read loop that carried on after the callback would use a deleted object or report more
        // than one reply.
        EXPECT_EQ(rec.replies.size(), 1);
    }
    // Stopped on the first reply: the others are not reported.
    {
        IcmpEchoRecorder rec;
        // An owning pointer fits here, because stop() leaves the object alive and the test goes on
        // using it.
        auto echo = std::make_unique<IcmpEcho>(QStringLiteral("127.0.0.1"));
        echo->setDelegate(&rec);
        rec.onStart = [](IcmpEcho* e) {
            for (int i = 0; i < 5; ++i)
                e->sendPing("x");
        };
        rec.onReply = [](IcmpEcho* e, const IcmpEchoRecorder::Reply&) { e->stop(); };
        echo->start();
        ASSERT_TRUE(waitFor([&] { return !rec.replies.isEmpty(); }, 5000));
        spin(100);
        EXPECT_EQ(rec.replies.size(), 1);
        EXPECT_FALSE(echo->isStarted());
        // Stopping has to drop the requests whose replies were not reported.
        EXPECT_EQ(echo->pendingCount(), 0);

        // and it starts again afresh
        rec.onReply = nullptr;
        rec.onStart = nullptr;
        echo->start();
        // The recorder counts over both runs, so the second start makes 2. In the same way the two
        // replies below are one from each run.
        ASSERT_TRUE(waitFor([&] { return rec.started == 2; }, 5000));
        echo->sendPing("again");
        ASSERT_TRUE(waitFor([&] { return rec.replies.size() == 2; }, 5000));
    }
    // Deleted when it reports a failure, and when a send failed.
    {
        IcmpEchoRecorder rec;
        auto* echo = new IcmpEcho(QByteArray(16, '\0'));
        QPointer<IcmpEcho> watch(echo);
        echo->setDelegate(&rec);
        rec.onFail = [](IcmpEcho* e) { delete e; };
        echo->start();
        ASSERT_TRUE(waitFor([&] { return watch.isNull(); }, 5000));
    }
    {
        IcmpEchoRecorder rec;
        auto* echo = new IcmpEcho(QStringLiteral("127.0.0.1"));
        QPointer<IcmpEcho> watch(echo);
        echo->setDelegate(&rec);
        rec.onStart = [](IcmpEcho* e) {
            // Two failures are queued in a row, so one is still outstanding when the first asks
            // for the deletion.
            e->sendPing(QByteArray(IcmpPacket::MaxPayloadIPv4 + 1, 'x'));
            e->sendPing(QByteArray(IcmpPacket::MaxPayloadIPv4 + 1, 'x'));
        };
        // With deleteLater() the object lives until the event loop gets to it, so the second
        // failure may or may not be reported. That is why the count below is checked as at least
        // 1.
        rec.onSendFailure = [](IcmpEcho* e) { e->deleteLater(); };
        echo->start();
        ASSERT_TRUE(waitFor([&] { return watch.isNull(); }, 5000));
        EXPECT_GE(rec.sendFailures.size(), 1);
    }
}
