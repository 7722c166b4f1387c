// The window never waits while a page or video test runs: the page test and
// the video test are run as the test menu starts them (plan runner, live
// screen, real task and probe) against a site that accepts and never
// answers and one that answers slowly, inside a test namespace whose name
// server (the DNS stand-in) answers late, so that every lookup of these
// tests takes long too. A 10 ms timer on the window's thread records the
// longest gap between its ticks while the test runs: it stays under
// 100 ms. The screen's clock goes on meanwhile. A stop, leaving the
// screen, and SIGTERM to the application end a running test within half a
// second and store what a cancel stores (nothing).
//
// The page view that opens a fetched page is not timed here: it starts the
// web engine on the window's thread. Time the machine kept the thread
// waiting for a processor is not counted (LoopStallMeter).
#include "UserInput.h"
#include "platform/ui/NavigationController.h"
#include "../ui/LiveScreenRoad.h"

#include "LoopStallMeter.h"
#include "MediaClipServer.h"
#include "NamespacePeers.h"
#include "PeerNamespaceSetUp.h"

#include "app/NQAppDelegate.h"
#include "config/NQConfigAssistantHttp.h"
#include "config/NQConfigAssistantMedia.h"
#include "config/NQHttpConfig.h"
#include "config/NQMediaConfig.h"
#include "platform/foundation/TerminationSignals.h"
#include "ui/measure/widgets/NQTimerLabel.h"

#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <unistd.h>

using namespace plenvix::test;
using liveroad::LiveScreenRoad;

namespace {

constexpr qint64 kStallBoundMs = 100;
constexpr qint64 kEndBoundMs = 500;

// Something that reaches the application from outside at a set moment,
// whatever its window's thread is doing then: a tap (queued to the
// window's thread, as input is) or a signal. Gives the time from that
// moment until done() holds (-1 when it did not within the bound), with
// the window's event loop turning meanwhile.
qint64 msUntil(int afterMs, const std::function<void()>& fromOutside, const std::function<bool()>& done,
               int boundMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> sentAt{-1};
    std::thread outside([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
        sentAt = clock.elapsed();
        fromOutside();
    });
    const bool ended = waitFor([&] { return sentAt.load() >= 0 && done(); }, afterMs + boundMs);
    const qint64 at = clock.elapsed();
    outside.join();
    return ended ? at - sentAt.load() : -1;
}

// A tap: fn runs on the window's thread as soon as it takes events.
std::function<void()> tap(std::function<void()> fn)
{
    return [fn] { QMetaObject::invokeMethod(QCoreApplication::instance(), fn, Qt::QueuedConnection); };
}

// The page screen with the meter paused while the page view opens a page
// (the web engine starts on the window's thread) and resumed at the next
// target.
class MeteredHttpScreen : public NQHttpViewController {
public:
    static inline LoopStallMeter* meter = nullptr;
    void onTaskSessionStart(const QVariantMap& info) override
    {
        if (meter)
            meter->start();
        NQHttpViewController::onTaskSessionStart(info);
    }
    void onTaskSessionFinish(const QVariantMap& info) override
    {
        if (meter)
            meter->pause();
        NQHttpViewController::onTaskSessionFinish(info);
    }
};

// One run of a test below (the suite is shared with other files, so its
// tests are plain ones that each make this fixture).
class NeverFrozenRun : public LiveScreenRoad {
public:
    NeverFrozenRun() = default;
    ~NeverFrozenRun() override { TearDown(); }
    // False when the test was skipped or its set-up failed.
    bool open()
    {
        SetUp();
        return !HasFatalFailure() && !IsSkipped() && ns;
    }
    void TestBody() override {}

protected:
    void SetUp() override
    {
        LiveScreenRoad::SetUp();
        // Every lookup of the test is slow: the stand-in answers 300 ms late.
        openPeerNamespace(ns, QStringLiteral("frozen"),
                          {.nameServers = {QStringLiteral("127.0.0.1")},
                           .dns = QStringList{QStringLiteral("--delay-ms"), QStringLiteral("300")},
                           .pages = true});
        if (!ns)
            return;
        Storyboard::storyboardWithName(Storyboard::mainStoryboardName())
            .registerViewController<MeteredHttpScreen>(NQHttpViewController::StoryboardIdentifier);
        MeteredHttpScreen::meter = &meter;
        // No diagnosis follows a slow page or a poor video: its probes are
        // not what this test is about.
        NQConfigAssistantHttp pageLimit;
        pageLimit.setDelay_3g(600);
        pageLimit.setDelay_4g(600);
        pageLimit.setDelay_wifi(600);
        pageLimit.commit();
        NQConfigAssistantMedia videoLimit;
        videoLimit.setRate_3g(0);
        videoLimit.setRate_4g(0);
        videoLimit.setRate_wifi(0);
        videoLimit.commit();
    }
    void TearDown() override
    {
        MeteredHttpScreen::meter = nullptr;
        LiveScreenRoad::TearDown();
        ns.reset();
    }

    void storePage(const QString& name, const QString& path)
    {
        NQHttpConfig row;
        row.setID(4);
        row.setName(QStringLiteral("本地网页"));
        row.setDesName(name);
        row.setDest(ns->pageUrl(path));
        row.setTimeout(10);
        row.setIsSelect(1);
        row.setCustomerSelected(1);
        row.commit();
    }
    // A video row whose stream is asked by name ("localhost", from the
    // hosts file), so that its server's address is looked up for the row.
    void storeVideo(const QString& name, quint16 port, const QString& seconds, int timeoutSeconds)
    {
        NQMediaConfig row;
        row.setID(10);
        row.setName(QStringLiteral("本地视频"));
        row.setDesName(name);
        row.setDest(QStringLiteral("http://localhost:%1/clip.mp4").arg(port));
        row.setDuration(seconds);
        row.setTimeout(timeoutSeconds);
        row.setIsSelect(1);
        row.setCustomerSelected(1);
        row.commit();
    }
    QList<QVariantMap> stored(const QString& table)
    {
        return db().queryArray(QStringLiteral("select * from %1 order by _id").arg(table));
    }
    // A page under test at the silent site: the state "测试中……" in its row.
    static bool fetching(NQHttpViewController* screen, const QString& name)
    {
        for (const QString& row : liveroad::firstSection(screen->resultTableView()))
            if (row.startsWith(name) && row.endsWith(QStringLiteral("测试中……")))
                return true;
        return false;
    }

public:
    // A slow page (first byte after 1.5 s, the body in three pieces 0.3 s
    // apart, its host timed through the slow name server), then a page whose
    // server never answers; the tester stops the test 2 s into the second.
    void PageTestAgainstSilentAndSlowSite()
    {
        storePage(QStringLiteral("慢页"), QStringLiteral("/slow?first=1500&pieces=3&gap=300"));
        storePage(QStringLiteral("无声"), QStringLiteral("/hang"));
        QPointer<MeteredHttpScreen> screen = dynamic_cast<MeteredHttpScreen*>(startScreen<NQHttpViewController>(4));
        ASSERT_TRUE(screen);

        // The slow page: measured to its finish.
        ASSERT_TRUE(waitFor([&] { return fetching(screen, QStringLiteral("慢页")); }, 30000));
        const QString clockAtStart = screen->taskTimerLabel()->text();
        spin(1000);
        EXPECT_NE(screen->taskTimerLabel()->text(), clockAtStart) << "the clock runs while the page is fetched";
        ASSERT_TRUE(waitFor([&] { return stored(QStringLiteral("Report_Http")).size() == 1; }, 60000));
        const QVariantMap slow = stored(QStringLiteral("Report_Http")).value(0);
        EXPECT_EQ(slow.value("STATE").toString(), "1");
        EXPECT_GE(slow.value("SENDDELAY").toInt(), 1400) << "the server's first byte came after 1.5 s";
        // The host is an address: its lookup is timed through the slow name
        // server when the client's own lookup of it read under a
        // millisecond, and is the client's own figure otherwise (a crowded
        // machine can take a millisecond over the address).
        if (ns->queriedNames().contains(QStringLiteral("127.0.0.1")))
            EXPECT_GE(slow.value("DNSDELAY").toInt(), 300) << "the host was timed through the slow name server";
        else
            EXPECT_GE(slow.value("DNSDELAY").toInt(), 1) << "the client's own lookup, a millisecond or more";
        EXPECT_LT(meter.longestMs(), kStallBoundMs) << "while the slow page was fetched";

        // The silent site: 2 s into it the tester taps stop.
        ASSERT_TRUE(waitFor([&] { return fetching(screen, QStringLiteral("无声")); }, 45000));
        const qint64 stopMs = msUntil(
            2000, tap([screen] { plenvix::test::clickBarRight(screen->navigationController()->navigationBar()); }),
            [&] { return stopTitle(screen) == QStringLiteral("测试取消"); });
        EXPECT_GE(stopMs, 0) << "the stop was taken";
        EXPECT_LT(stopMs, kEndBoundMs) << "the stop ends the running transfer";
        meter.pause();
        EXPECT_LT(meter.longestMs(), kStallBoundMs) << "over " << meter.measuredMs() << " ms of the test";
        spin(1200);
        EXPECT_EQ(stored(QStringLiteral("Report_Http")).size(), 1)
            << "the stop keeps the slow page's row; the cancelled page stored none";
    }

    // Closing the window ends a page under test as the stop does, and the
    // window with its screens goes at once.
    void PageTestEndsWithinHalfASecondWhenTheWindowCloses()
    {
        storePage(QStringLiteral("无声"), QStringLiteral("/hang"));
        NQAppDelegate delegate;
        QPointer<MeteredHttpScreen> screen = dynamic_cast<MeteredHttpScreen*>(startScreen<NQHttpViewController>(4));
        ASSERT_TRUE(screen);
        delegate.setWindow(std::move(window));
        ASSERT_TRUE(waitFor([&] { return fetching(screen, QStringLiteral("无声")); }, 30000));

        bool gone = false;
        const qint64 ms = msUntil(1000, tap([&] {
                                      delegate.window()->close();
                                      EXPECT_EQ(stopTitle(screen), "测试取消");
                                      delegate.setWindow(nullptr);
                                      navigation.reset();
                                      gone = true;
                                  }),
                                  [&] { return gone; });
        EXPECT_GE(ms, 0);
        EXPECT_LT(ms, kEndBoundMs) << "the transfer's thread was ended and joined";
        spin(300);
        EXPECT_TRUE(stored(QStringLiteral("Report_Http")).isEmpty());
        EXPECT_TRUE(stored(QStringLiteral("Task_Manager")).isEmpty());
    }

    // SIGTERM reaches the application while a page waits on a silent site:
    // the application ends the test as closing its window does, at once.
    void PageTestEndsWithinHalfASecondOfSigterm()
    {
        storePage(QStringLiteral("无声"), QStringLiteral("/hang"));
        NQAppDelegate delegate;
        TerminationSignals watcher;
        ASSERT_TRUE(watcher.isActive());
        QObject::connect(&watcher, &TerminationSignals::terminationRequested, &delegate,
                         [&delegate] { delegate.closeApplication(); });
        QPointer<MeteredHttpScreen> screen = dynamic_cast<MeteredHttpScreen*>(startScreen<NQHttpViewController>(4));
        ASSERT_TRUE(screen);
        ASSERT_TRUE(waitFor([&] { return fetching(screen, QStringLiteral("无声")); }, 30000));

        // As the application's main() does after closeApplication(): the
        // window and what it holds go.
        bool ended = false;
        QObject::connect(&watcher, &TerminationSignals::terminationRequested, &delegate, [&] {
            EXPECT_EQ(stopTitle(screen), "测试取消");
            window.reset();
            navigation.reset();
            ended = true;
        });
        const qint64 ms = msUntil(2000, [] { ::kill(::getpid(), SIGTERM); }, [&] { return ended; });
        EXPECT_GE(ms, 0) << "the signal was handled";
        EXPECT_LT(ms, kEndBoundMs) << "signal, cancel and the window's teardown (threads joined)";
        EXPECT_TRUE(stored(QStringLiteral("Report_Http")).isEmpty());
        EXPECT_TRUE(stored(QStringLiteral("Task_Manager")).isEmpty()) << "the run's rows are deleted as at a stop";
    }

    // A stream that comes slowly (played 2 s), then a server without the
    // stream (the failure path stores a row with zero values); both rows
    // need the server's name looked up through the slow name server. (A
    // server that never sends the stream is the stop test's below: the
    // player's teardown after its time-out waits for the decoding thread's
    // current network wait, up to FFmpeg's 100 ms poll step.)
    void VideoTestAgainstSlowSiteAndMissingStream()
    {
        const QByteArray clip = makeClip(QStringLiteral("frozen4s200k"), 4, 200);
        if (clip.isEmpty())
            GTEST_SKIP() << "the ffmpeg command is missing or cannot make a clip";
        MediaClipServer slowServer;
        slowServer.setClip(clip);
        slowServer.setMode(MediaClipServer::Mode::Throttled);
        slowServer.setRate(60000);
        // Has no such stream: the player fails at once.
        MediaClipServer missingServer;
        missingServer.setMode(MediaClipServer::Mode::NotFound);
        storeVideo(QStringLiteral("慢流"), slowServer.port(), QStringLiteral("2"), 20);
        storeVideo(QStringLiteral("无声"), missingServer.port(), QStringLiteral("2"), 3);

        QPointer<NQMediaViewController> screen = startScreen<NQMediaViewController>(10);
        ASSERT_TRUE(screen);
        // From the first play on, through both targets to the end. (The
        // process's first network request, the size probe before it, loads
        // Qt's network back-ends.)
        ASSERT_TRUE(waitFor([&] { return stopTitle(screen) == QStringLiteral("停止测试"); }, 20000));
        meter.start();
        ASSERT_TRUE(waitFor([&] { return stopTitle(screen) == QStringLiteral("测试完成") || stopTitle(screen) == "测试失败"; },
                            60000))
            << stopTitle(screen).toStdString();
        meter.pause();
        EXPECT_LT(meter.longestMs(), kStallBoundMs) << "over " << meter.measuredMs() << " ms of the test";

        const QList<QVariantMap> rows = stored(QStringLiteral("Report_MedioRate"));
        ASSERT_EQ(rows.size(), 2);
        EXPECT_EQ(rows[0].value("DESNAME").toString(), "慢流");
        EXPECT_GT(rows[0].value("CONNDELAY").toInt(), 0);
        EXPECT_EQ(rows[1].value("DESNAME").toString(), "无声");
        EXPECT_EQ(rows[1].value("CONNDELAY").toString(), "0") << "the failed stream's row holds zero values";
        EXPECT_GE(ns->queriedNames().count(QStringLiteral("localhost")), 2) << "each row's server was looked up";
    }

    // The tester stops a video test while the player waits for a stream that
    // hardly comes.
    void VideoTestStopsWithinHalfASecond()
    {
        const QByteArray clip = makeClip(QStringLiteral("frozen4s200k"), 4, 200);
        if (clip.isEmpty())
            GTEST_SKIP() << "the ffmpeg command is missing or cannot make a clip";
        MediaClipServer trickle; // answers the size at once, then the stream a byte at a time
        trickle.setClip(clip);
        trickle.setMode(MediaClipServer::Mode::Throttled);
        trickle.setRate(20);
        storeVideo(QStringLiteral("涓流"), trickle.port(), QStringLiteral("5"), 20);
        QPointer<NQMediaViewController> screen = startScreen<NQMediaViewController>(10);
        ASSERT_TRUE(screen);
        ASSERT_TRUE(waitFor([&] { return stopTitle(screen) == QStringLiteral("停止测试"); }, 30000));
        meter.start();
        const qint64 stopMs = msUntil(1500, tap([this, screen] {
                                          meter.pause(); // the stop itself is timed as a whole
                                          plenvix::test::clickBarRight(screen->navigationController()->navigationBar());
                                      }),
                                      [&] { return stopTitle(screen) == QStringLiteral("测试取消"); });
        EXPECT_GE(stopMs, 0);
        EXPECT_LT(stopMs, kEndBoundMs);
        EXPECT_LT(meter.longestMs(), kStallBoundMs) << "while the player waited";
        spin(1200);
        EXPECT_TRUE(stored(QStringLiteral("Report_MedioRate")).isEmpty()) << "a cancelled video stores nothing";
    }

private:
    std::unique_ptr<PeerNamespace> ns;
    LoopStallMeter meter;
};

} // namespace

TEST(NeverFrozen, PageTestAgainstSilentAndSlowSite)
{
    NeverFrozenRun run;
    if (run.open())
        run.PageTestAgainstSilentAndSlowSite();
}

TEST(NeverFrozen, PageTestEndsWithinHalfASecondWhenTheWindowCloses)
{
    NeverFrozenRun run;
    if (run.open())
        run.PageTestEndsWithinHalfASecondWhenTheWindowCloses();
}

TEST(NeverFrozen, PageTestEndsWithinHalfASecondOfSigterm)
{
    NeverFrozenRun run;
    if (run.open())
        run.PageTestEndsWithinHalfASecondOfSigterm();
}

TEST(NeverFrozen, VideoTestAgainstSlowSiteAndMissingStream)
{
    NeverFrozenRun run;
    if (run.open())
        run.VideoTestAgainstSlowSiteAndMissingStream();
}

TEST(NeverFrozen, VideoTestStopsWithinHalfASecond)
{
    NeverFrozenRun run;
    if (run.open())
        run.VideoTestStopsWithinHalfASecond();
}
