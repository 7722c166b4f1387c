// A trace on its own thread: hops and the end reach the main thread in
// order (the thread runs none of the owner's steps itself), stop() ends and
// joins the thread with the stopped trace's hops readable at once, and
// nothing reaches the owner once it is gone.
#include "probes/traceroute/NQTracerouteThread.h"

#include "WaitFor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

using plenvix::test::spin;
using plenvix::test::waitFor;

namespace {

// A bound UDP port on 127.0.0.1 that takes probes in and never answers.
class QuietPort {
public:
    QuietPort()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0
            && ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
            m_port = ntohs(a.sin_port);
    }
    ~QuietPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// What the steps saw (main thread only).
struct Record {
    QStringList events; // "hop <ttl>" and "finish"
    NQHopList mainHops;
    bool finishSuccess = false;
    NQHopList finishHops;
    bool allOnMain = true;
};

NQTracerouteThread::Steps recordingSteps(const std::shared_ptr<Record>& r)
{
    NQTracerouteThread::Steps steps;
    steps.onHop = [r](const NQHop& hop, const NQHopList& sofar) {
        r->allOnMain &= QThread::currentThread() == QCoreApplication::instance()->thread();
        r->events << QStringLiteral("hop %1").arg(hop.ttl());
        r->mainHops.append(hop);
        EXPECT_EQ(sofar, r->mainHops);
    };
    steps.onFinish = [r](bool success, const NQHopList& hops) {
        r->allOnMain &= QThread::currentThread() == QCoreApplication::instance()->thread();
        r->events << QStringLiteral("finish");
        r->finishSuccess = success;
        r->finishHops = hops;
    };
    return steps;
}

} // namespace

TEST(NQTracerouteThread, LoopbackTraceHandsHopsAndEndToTheMainThread)
{
    auto r = std::make_shared<Record>();
    NQTracerouteThread runner;
    ASSERT_TRUE(runner.start({QStringLiteral("127.0.0.1"), 30, 1, 1, 33434}, recordingSteps(r)));
    ASSERT_NE(runner.engine(), nullptr);
    EXPECT_FALSE(runner.start({QStringLiteral("127.0.0.1"), 30, 1, 1, 33434}, recordingSteps(r)))
        << "one trace per runner";
    ASSERT_TRUE(waitFor([&] { return r->events.contains(QStringLiteral("finish")); }));
    EXPECT_EQ(r->events, (QStringList{"hop 1", "finish"}));
    EXPECT_TRUE(r->allOnMain);
    EXPECT_TRUE(r->finishSuccess);
    ASSERT_EQ(r->finishHops.size(), 1);
    EXPECT_EQ(r->finishHops.first().hostAddress(), QStringLiteral("127.0.0.1"));
    bool success = false;
    NQHopList hops;
    ASSERT_TRUE(runner.result(&success, &hops));
    EXPECT_TRUE(success);
    EXPECT_EQ(hops, r->finishHops);
}

TEST(NQTracerouteThread, StopEndsAndJoinsTheThreadAndTheStoppedTraceStillFinishes)
{
    QuietPort quiet;
    ASSERT_NE(quiet.port(), 0);
    auto r = std::make_shared<Record>();
    NQTracerouteThread runner;
    ASSERT_TRUE(runner.start({QStringLiteral("127.0.0.1"), 30, 1, 1, quiet.port()}, recordingSteps(r)));
    ASSERT_TRUE(waitFor([&] { return r->mainHops.size() >= 3; }));
    EXPECT_TRUE(runner.isRunning());

    EXPECT_TRUE(runner.stop());
    EXPECT_FALSE(runner.isRunning());
    // The stopped trace's hops are there as soon as stop() returned.
    bool success = false;
    NQHopList hops;
    ASSERT_TRUE(runner.result(&success, &hops));
    EXPECT_TRUE(success);
    const int afterCount = int(hops.size());
    EXPECT_GE(afterCount, 3);
    EXPECT_LT(afterCount, 30);
    // The queued hand-offs still arrive, the end after the last hop.
    ASSERT_TRUE(waitFor([&] { return r->events.contains(QStringLiteral("finish")); }));
    EXPECT_EQ(r->events.last(), QStringLiteral("finish"));
    EXPECT_EQ(r->mainHops.size(), afterCount);
    EXPECT_EQ(r->finishHops.size(), afterCount);
    EXPECT_TRUE(runner.stop()) << "a second stop is harmless";
}

TEST(NQTracerouteThread, NothingReachesTheMainThreadOnceTheRunnerIsGone)
{
    QuietPort quiet;
    ASSERT_NE(quiet.port(), 0);
    auto r = std::make_shared<Record>();
    auto runner = std::make_unique<NQTracerouteThread>();
    ASSERT_TRUE(runner->start({QStringLiteral("127.0.0.1"), 30, 1, 1, quiet.port()}, recordingSteps(r)));
    // Let hops queue up without delivering them, then drop the runner.
    QThread::msleep(350);
    QElapsedTimer timer;
    timer.start();
    runner.reset();
    EXPECT_LT(timer.elapsed(), 5000) << "teardown waits for the thread only as long as one probe";
    spin(300);
    EXPECT_TRUE(r->events.isEmpty()) << r->events.join(',').toStdString();
}

// A stop right after the start: the trace sends no probe. A thread that
// was joined hands over an empty end; one still in its host lookup was let
// go and hands over nothing.
TEST(NQTracerouteThread, StopBeforeAnyHopEndsWithNoRound)
{
    QuietPort quiet;
    ASSERT_NE(quiet.port(), 0);
    auto r = std::make_shared<Record>();
    NQTracerouteThread runner;
    EXPECT_TRUE(runner.stop()) << "nothing started: nothing to wait for";
    ASSERT_TRUE(runner.start({QStringLiteral("127.0.0.1"), 30, 1, 1, quiet.port()}, recordingSteps(r)));
    const bool joined = runner.stop();
    spin(300);
    EXPECT_TRUE(r->mainHops.isEmpty());
    if (joined) {
        EXPECT_EQ(r->events, QStringList{QStringLiteral("finish")});
        EXPECT_TRUE(r->finishHops.isEmpty());
    } else {
        EXPECT_TRUE(r->events.isEmpty()) << r->events.join(',').toStdString();
        EXPECT_FALSE(runner.result(nullptr, nullptr));
    }
}
