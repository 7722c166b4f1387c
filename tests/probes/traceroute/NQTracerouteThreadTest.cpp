// A trace on its own thread: the steps before and after the trace run on
// that thread, hops and the end reach the main thread in order, stop()
// ends and joins the thread, and nothing reaches the owner once it is gone.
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

#include <atomic>
#include <memory>
#include <mutex>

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

// What the steps saw; the worker-thread steps write under the mutex.
struct Record {
    std::mutex mutex;
    QThread* beforeOn = nullptr;
    QThread* afterOn = nullptr;
    bool afterSuccess = false;
    NQHopList afterHops;
    int beforeCalls = 0;

    // Main thread only.
    QStringList events; // "hop <ttl>" and "finish"
    NQHopList mainHops;
    bool finishSuccess = false;
    NQHopList finishHops;
    bool allOnMain = true;
};

NQTracerouteThread::Steps recordingSteps(const std::shared_ptr<Record>& r)
{
    NQTracerouteThread::Steps steps;
    steps.beforeTrace = [r] {
        std::lock_guard lock(r->mutex);
        r->beforeOn = QThread::currentThread();
        ++r->beforeCalls;
    };
    steps.afterTrace = [r](bool success, const NQHopList& hops) {
        std::lock_guard lock(r->mutex);
        r->afterOn = QThread::currentThread();
        r->afterSuccess = success;
        r->afterHops = hops;
    };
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
    std::lock_guard lock(r->mutex);
    EXPECT_EQ(r->beforeCalls, 1);
    EXPECT_NE(r->beforeOn, nullptr);
    EXPECT_NE(r->beforeOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(r->afterOn, r->beforeOn);
    EXPECT_EQ(r->afterHops, r->finishHops);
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
    int afterCount;
    {
        // The step after the trace has run before stop() returned.
        std::lock_guard lock(r->mutex);
        EXPECT_NE(r->afterOn, nullptr);
        EXPECT_TRUE(r->afterSuccess);
        afterCount = int(r->afterHops.size());
    }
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
    {
        std::lock_guard lock(r->mutex);
        EXPECT_NE(r->afterOn, nullptr) << "the thread was joined, after its last step";
    }
    spin(300);
    EXPECT_TRUE(r->events.isEmpty()) << r->events.join(',').toStdString();
}

TEST(NQTracerouteThread, StopBeforeAnyHopEndsWithNoRound)
{
    QuietPort quiet;
    ASSERT_NE(quiet.port(), 0);
    auto r = std::make_shared<Record>();
    NQTracerouteThread runner;
    EXPECT_TRUE(runner.stop()) << "nothing started: nothing to wait for";
    NQTracerouteThread::Steps steps = recordingSteps(r);
    auto release = std::make_shared<std::atomic<bool>>(false);
    // The trace thread waits in its first step until the stop came.
    auto before = steps.beforeTrace;
    steps.beforeTrace = [before, release] {
        before();
        while (!release->load())
            QThread::msleep(1);
    };
    ASSERT_TRUE(runner.start({QStringLiteral("127.0.0.1"), 30, 1, 1, quiet.port()}, steps));
    runner.engine()->stopTrace();
    release->store(true);
    EXPECT_TRUE(runner.stop());
    ASSERT_TRUE(waitFor([&] { return r->events.contains(QStringLiteral("finish")); }));
    EXPECT_EQ(r->events, QStringList{QStringLiteral("finish")});
    EXPECT_TRUE(r->finishSuccess);
    EXPECT_TRUE(r->finishHops.isEmpty());
}
