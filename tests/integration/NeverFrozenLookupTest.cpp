// The lookups that a page or video test makes besides its main exchange, and
// leaving the DNS screen, never hold the window's thread:
//   - the page test looks its host up once more after the transfer when
//     libcurl's own lookup took no time (an address); against a name server
//     that never answers, a stop, closing the window or SIGTERM ends the test
//     within half a second, the lookup's thread included;
//   - the video test looks its server's name up before it stores its row;
//     a stop or closing the window during that lookup ends the test, and the
//     application's teardown after it (the session's threads joined) never
//     stops the event loop;
//   - leaving the DNS screen while a lookup waits ends the test within half
//     a second and stores what a stop stores: nothing of the lookup under
//     way, what was stored stays; leaving the page or video screen while its
//     test waits on a silent site ends it the same way.
// Everything runs as the test menu starts it (plan runner, live screen, real
// task and probe) inside a test namespace whose name server is the DNS
// stand-in; a 10 ms timer on the window's thread measures its longest stall
// (LoopStallMeter), which stays under 100 ms.
#include "UserInput.h"
#include "CountingSnapshots.h"
#include "LiveScreenRun.h"
#include "LoopStallMeter.h"
#include "MediaClipServer.h"
#include "NamespacePeers.h"
#include "PeerNamespaceSetUp.h"
#include "SelectedRow.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "app/MainStoryboard.h"
#include "app/NQAppDelegate.h"
#include "config/NQConfigAssistantHttp.h"
#include "config/NQConfigAssistantMedia.h"
#include "config/NQDnsConfig.h"
#include "config/NQHttpConfig.h"
#include "config/NQMediaConfig.h"
#include "core/NQDatabase.h"
#include "platform/foundation/TerminationSignals.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "reports/NQPlanConfig.h"
#include "ui/measure/live/NQDNSViewController.h"
#include "ui/measure/live/NQHttpViewController.h"
#include "ui/measure/live/NQMediaViewController.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>

#include <csignal>
#include <unistd.h>

using namespace plenvix::test;

namespace {

constexpr qint64 kStallBoundMs = 100;
constexpr qint64 kEndBoundMs = 500;

int storedRows(const QString& table)
{
    return NQDatabase::sharedInstance().queryArray(QStringLiteral("select _id from %1").arg(table)).size();
}

enum class End { Stop, CloseWindow, Sigterm };

// One run as the test menu starts it, in a fresh database, against the DNS
// stand-in with the given options inside a namespace of its own.
struct LookupRun {
    void open(const QString& tag, const QStringList& standIn, bool pages = false)
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const QString file = homeDir() + QStringLiteral("/db-%1-%2-%3.sqlite")
                                             .arg(QString::fromUtf8(info->test_suite_name()),
                                                  QString::fromUtf8(info->name()), tag);
        QFile::remove(file);
        NQDatabase::sharedInstance().reopen(file);
        openPeerNamespace(ns, tag, {.nameServers = {QStringLiteral("127.0.0.1")}, .dns = standIn, .pages = pages});
        if (!ns)
            return;
        MainStoryboard::registerScreens();
        // No diagnosis follows a slow page or a poor video: its probes are
        // not what these tests are about.
        NQConfigAssistantHttp pageLimit;
        pageLimit.setDelay_3g(600000);
        pageLimit.setDelay_4g(600000);
        pageLimit.setDelay_wifi(600000);
        pageLimit.commit();
        NQConfigAssistantMedia videoLimit;
        videoLimit.setRate_3g(0);
        videoLimit.setRate_4g(0);
        videoLimit.setRate_wifi(0);
        videoLimit.commit();
        run = std::make_unique<LiveScreenRun>();
    }
    ~LookupRun()
    {
        run.reset();
        ns.reset();
    }

    // Ends the running test as the case says; returns false when that could
    // not be done.
    bool end(End how, NQBaseViewController* screen)
    {
        switch (how) {
        case End::Stop:
            plenvix::test::clickBarRight(screen->navigationController()->navigationBar());
            return true;
        case End::CloseWindow:
            delegate.setWindow(std::move(run->window));
            delegate.window()->close();
            return true;
        case End::Sigterm:
            return ::kill(::getpid(), SIGTERM) == 0;
        }
        return false;
    }
    // What the application does after its window has closed: the window, the
    // screens and the plan runner with its task go.
    void tearDownApplication()
    {
        delegate.setWindow(nullptr);
        run.reset();
    }
    // Closing the window and SIGTERM reach the application as they do in
    // main(): the running test is stopped.
    void watchTermination()
    {
        QObject::connect(&watcher, &TerminationSignals::terminationRequested, &delegate,
                         [this] { delegate.closeApplication(); });
    }

    CountingSnapshots snapshots;
    std::unique_ptr<PeerNamespace> ns;
    NQAppDelegate delegate;
    TerminationSignals watcher;
    std::unique_ptr<LiveScreenRun> run;
};

const struct {
    const char* name;
    End end;
} kEnds[] = {
    {"the stop item", End::Stop},
    {"closing the window", End::CloseWindow},
    {"SIGTERM", End::Sigterm},
};

} // namespace

// A page that comes at once from an address, so that its host is looked up
// once more after the transfer; the name server never answers that lookup.
// Each way of ending the test ends it within half a second of the request,
// with the fetch's thread gone, while the window's thread never stalls.
TEST(NeverFrozen, PageTestEndsWithinHalfASecondWhileItsOwnLookupWaits)
{
    for (const auto& c : kEnds) {
        SCOPED_TRACE(c.name);
        // The page client asks the name server for the page's host only
        // when its own lookup of the address read under a millisecond. On a
        // crowded machine it may read more: the page then ends at once,
        // stores its row and asks nothing, and the run is made again.
        std::unique_ptr<LookupRun> lookup;
        QPointer<NQHttpViewController> screen;
        std::unique_ptr<LoopStallMeter> stalls;
        bool lookingUp = false;
        for (int attempt = 1; attempt <= 3 && !lookingUp; ++attempt) {
            lookup.reset();
            lookup = std::make_unique<LookupRun>();
            // Answers come 30 s late: the lookup waits out its 5 s.
            lookup->open(QStringLiteral("nflpage"), {QStringLiteral("--delay-ms"), QStringLiteral("30000")}, true);
            if (!lookup->ns)
                return;
            NQHttpConfig row;
            row.setID(4);
            row.setName(QStringLiteral("本地网页"));
            row.setDesName(QStringLiteral("地址页"));
            row.setDest(lookup->ns->pageUrl(QStringLiteral("/page")));
            row.setTimeout(10);
            commitSelected(row);
            lookup->watchTermination();
            ASSERT_TRUE(lookup->watcher.isActive());

            screen = lookup->run->start<NQHttpViewController>(4);
            ASSERT_TRUE(screen);
            stalls = std::make_unique<LoopStallMeter>();
            stalls->start();
            const auto asked = [&] { return lookup->ns->queriedNames().contains(QStringLiteral("127.0.0.1")); };
            ASSERT_TRUE(waitFor([&] { return asked() || storedRows(QStringLiteral("Report_Http")) > 0; }, 30000))
                << "the page ends, or its host is looked up after the transfer";
            lookingUp = asked();
        }
        ASSERT_TRUE(lookingUp) << "the host of the page is looked up after the transfer (three runs)";
        LookupRun& page = *lookup;
        LoopStallMeter& meter = *stalls;
        spin(300); // well inside the lookup's 5 s
        ASSERT_EQ(screen->stopItem()->title(), "停止测试");
        ASSERT_EQ(threadsNamed("page-fetch"), 1);

        QElapsedTimer ending;
        ending.start();
        ASSERT_TRUE(page.end(c.end, screen));
        const bool ended = waitFor(
            [&] { return threadsNamed("page-fetch") == 0 && screen->stopItem()->title() == "测试取消"; }, 6000);
        const qint64 took = ending.elapsed();
        ASSERT_TRUE(ended) << "the fetch's thread, or the screen's cancelled state";
        EXPECT_LT(took, kEndBoundMs) << "from the request to end to the fetch's thread joined";

        // The application goes, as main() lets it go after its window closed.
        if (c.end != End::Stop)
            page.tearDownApplication();
        spin(300);
        meter.pause();
        EXPECT_LT(meter.longestMs(), kStallBoundMs)
            << "over " << meter.measuredMs() << " ms (clock's longest gap " << meter.longestRawMs() << " ms)";
        spin(1000); // nothing is due after the cancel
        EXPECT_EQ(storedRows(QStringLiteral("Report_Http")), 0) << "a cancelled page stores nothing";
        EXPECT_EQ(storedRows(QStringLiteral("Task_Manager")), 0);
    }
}

// A video whose server is asked by name ("localhost"), so that its row waits
// for that lookup before it is stored; the name server never answers. A stop
// or closing the window during the lookup ends the test at once, and the
// application's teardown that follows (the session goes, its lookup's thread
// joined) never stops the window's thread.
TEST(NeverFrozen, VideoTestEndsWithinHalfASecondWhileItsSavingLookupWaits)
{
    const QByteArray clip = makeClip(QStringLiteral("frozen4s200k"), 4, 200);
    if (clip.isEmpty())
        GTEST_SKIP() << "the ffmpeg command is missing or cannot make a clip";
    for (const auto& c : kEnds) {
        if (c.end == End::Sigterm)
            continue; // reaches the test as closing the window does (the page case above)
        SCOPED_TRACE(c.name);
        LookupRun video;
        video.open(QStringLiteral("nflvideo"), {QStringLiteral("--delay-ms"), QStringLiteral("30000")});
        if (!video.ns)
            return;
        MediaClipServer server;
        server.setClip(clip);
        NQMediaConfig row;
        row.setID(10);
        row.setName(QStringLiteral("本地视频"));
        row.setDesName(QStringLiteral("名字流"));
        row.setDest(QStringLiteral("http://localhost:%1/clip.mp4").arg(server.port()));
        row.setDuration(QStringLiteral("1"));
        row.setTimeout(20);
        commitSelected(row);
        video.watchTermination();

        QPointer<NQMediaViewController> screen = video.run->start<NQMediaViewController>(10);
        ASSERT_TRUE(screen);
        ASSERT_TRUE(waitFor([&] { return screen->stopItem()->title() == QStringLiteral("停止测试"); }, 20000));
        // From the first play on (the module loads and the first network
        // request of the process come before).
        LoopStallMeter meter;
        meter.start();
        ASSERT_TRUE(waitFor([&] { return video.ns->queriedNames().contains(QStringLiteral("localhost")); }, 20000))
            << "the server's name is looked up for the row";
        spin(300); // well inside the lookup's 5 s
        ASSERT_EQ(screen->stopItem()->title(), "停止测试") << "the row waits for the lookup";
        ASSERT_EQ(threadsNamed("dns-lookup"), 1);

        QElapsedTimer ending;
        ending.start();
        ASSERT_TRUE(video.end(c.end, screen));
        ASSERT_TRUE(waitFor([&] { return screen->stopItem()->title() == "测试取消"; }, 2000));
        // Then the application goes, with the screens, the task and its
        // session, whose lookup is still under way: the objects given to the
        // event loop to delete are deleted as its own loop deletes them.
        video.tearDownApplication();
        const bool ended = waitFor(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return threadsNamed("dns-lookup") == 0;
            },
            6000);
        const qint64 took = ending.elapsed();
        ASSERT_TRUE(ended) << "the lookup's thread";
        EXPECT_LT(took, kEndBoundMs) << "from the request to end to the lookup's thread joined";
        spin(300);
        meter.pause();
        EXPECT_LT(meter.longestMs(), kStallBoundMs)
            << "over " << meter.measuredMs() << " ms (clock's longest gap " << meter.longestRawMs() << " ms)";
        spin(1000);
        EXPECT_EQ(storedRows(QStringLiteral("Report_MedioRate")), 0) << "a cancelled video stores nothing";
        EXPECT_EQ(video.ns->queriedNames().count(QStringLiteral("localhost")), 1);
    }
}

// The tester leaves the DNS screen while a lookup waits for its answer
// (sent 1.5 s after the query); the first lookup was answered and stored.
// The test ends within half a second, as a stop ends it: the waiting lookup
// stores nothing and starts nothing more, the answered lookup's row stays
// with its run closed, the plan is stored cancelled, and no alert follows
// the tester.
TEST(NeverFrozen, LeavingTheDnsScreenEndsTheTestWithinHalfASecond)
{
    for (const bool animated : {false, true}) {
        SCOPED_TRACE(animated ? "animated" : "at once");
        LookupRun dns;
        // The first answer comes at once, every later one after 1.5 s.
        dns.open(QStringLiteral("nflleave"), {QStringLiteral("--delays"), QStringLiteral("5"), QStringLiteral("--delay-ms"),
                                              QStringLiteral("1500")});
        if (!dns.ns)
            return;
        NQDnsConfig row;
        row.setID(1);
        row.setName(QStringLiteral("DNS"));
        row.setDesName(QStringLiteral("门户"));
        row.setDest(QStringLiteral("a.plenvix.test"));
        row.setCount(3);
        row.setTimeout(2);
        commitSelected(row);
        UIAnimation::setAnimationsEnabled(animated);

        QPointer<NQDNSViewController> screen = dns.run->start<NQDNSViewController>(5);
        ASSERT_TRUE(screen);
        LoopStallMeter meter;
        meter.start();
        ASSERT_TRUE(waitFor([&] { return dns.ns->queriedNames().size() == 2; }, 30000)) << "the second lookup is sent";
        spin(200); // well inside its 1.5 s wait
        ASSERT_EQ(screen->resultArray().size(), 1);
        ASSERT_EQ(storedRows(QStringLiteral("Report_DNS")), 1);
        ASSERT_EQ(threadsNamed("dns-lookup"), 1);

        QElapsedTimer ending;
        ending.start();
        dns.run->navigation->popViewControllerAnimated(animated);
        const bool ended = waitFor([&] { return threadsNamed("dns-lookup") == 0; }, 3000);
        const qint64 took = ending.elapsed();
        ASSERT_TRUE(ended) << "the lookup's thread";
        EXPECT_LT(took, kEndBoundMs) << "from leaving the screen to the lookup's thread joined";
        ASSERT_TRUE(waitFor([&] { return dns.run->owner->cancelled; }, 2000)) << "the plan ends cancelled";
        EXPECT_FALSE(dns.run->owner->finished);

        // The answer arrives after the end: nothing more is stored, no
        // further lookup starts; what was stored stays, closed.
        spin(1800);
        meter.pause();
        EXPECT_LT(meter.longestMs(), kStallBoundMs) << "over " << meter.measuredMs() << " ms";
        EXPECT_EQ(dns.ns->queriedNames().size(), 2) << "no lookup after the end";
        EXPECT_EQ(storedRows(QStringLiteral("Report_DNS")), 1) << "the answered lookup's row stays";
        const QList<QVariantMap> tasks =
            NQDatabase::sharedInstance().queryArray(QStringLiteral("select endTime from Task_Manager"));
        ASSERT_EQ(tasks.size(), 1);
        EXPECT_FALSE(tasks[0].value("endTime").toString().isEmpty()) << "the run is closed";
        const QList<QVariantMap> plans =
            NQDatabase::sharedInstance().queryArray(QStringLiteral("select planState from plan_config"));
        ASSERT_EQ(plans.size(), 1);
        EXPECT_EQ(plans[0].value("planState").toInt(), int(NQPlanConfig::TaskCancelled));
        EXPECT_TRUE(AlertView::visibleAlerts().isEmpty()) << "no alert follows the tester to the screen below";
        EXPECT_TRUE(dns.run->isBackAtOwner());
        UIAnimation::setAnimationsEnabled(false);
    }
}

// The tester leaves the page screen while its page waits on a site that never
// answers, or the video screen while its player waits for a stream that
// hardly comes: the test ends as a stop ends it, at once, and stores nothing
// (without the leave, the page's time-out and the video's connect time-out
// would each store a failed row).
TEST(NeverFrozen, LeavingThePageOrVideoScreenEndsTheTestWithinHalfASecond)
{
    for (const bool video : {false, true}) {
        SCOPED_TRACE(video ? "video" : "page");
        const QByteArray clip = video ? makeClip(QStringLiteral("frozen4s200k"), 4, 200) : QByteArray();
        if (video && clip.isEmpty())
            GTEST_SKIP() << "the ffmpeg command is missing or cannot make a clip";
        LookupRun run;
        run.open(QStringLiteral("nflleave2"), {QStringLiteral("--delay-ms"), QStringLiteral("5")}, !video);
        if (!run.ns)
            return;
        MediaClipServer trickle; // answers the size at once, then the stream a byte at a time
        trickle.setClip(clip);
        trickle.setMode(MediaClipServer::Mode::Throttled);
        trickle.setRate(20);
        if (video) {
            NQMediaConfig row;
            row.setID(10);
            row.setName(QStringLiteral("本地视频"));
            row.setDesName(QStringLiteral("涓流"));
            row.setDest(QStringLiteral("http://127.0.0.1:%1/clip.mp4").arg(trickle.port()));
            row.setDuration(QStringLiteral("5"));
            row.setTimeout(3);
            commitSelected(row);
        } else {
            NQHttpConfig row;
            row.setID(4);
            row.setName(QStringLiteral("本地网页"));
            row.setDesName(QStringLiteral("无声"));
            row.setDest(run.ns->pageUrl(QStringLiteral("/hang")));
            row.setTimeout(10);
            commitSelected(row);
        }

        NQBaseViewController* screen = video ? static_cast<NQBaseViewController*>(
                                                   run.run->start<NQMediaViewController>(10))
                                             : run.run->start<NQHttpViewController>(4);
        ASSERT_TRUE(screen);
        QPointer<NQBaseViewController> guard(screen);
        ASSERT_TRUE(waitFor([&] { return guard && guard->stopItem()->title() == QStringLiteral("停止测试"); }, 20000));
        LoopStallMeter meter;
        meter.start();
        spin(1000);
        if (!video) {
            ASSERT_EQ(threadsNamed("page-fetch"), 1) << "the page is being fetched";
        }

        QElapsedTimer ending;
        ending.start();
        run.run->navigation->popViewControllerAnimated(false);
        const bool ended = waitFor([&] { return run.run->owner->cancelled && threadsNamed("page-fetch") == 0; }, 12000);
        const qint64 took = ending.elapsed();
        ASSERT_TRUE(ended) << "the plan ends cancelled, the fetch's thread joined";
        EXPECT_LT(took, kEndBoundMs);

        spin(3500); // past the video's connect time-out: nothing is stored after the cancel
        meter.pause();
        EXPECT_LT(meter.longestMs(), kStallBoundMs) << "over " << meter.measuredMs() << " ms";
        EXPECT_EQ(storedRows(video ? QStringLiteral("Report_MedioRate") : QStringLiteral("Report_Http")), 0);
        EXPECT_EQ(storedRows(QStringLiteral("Task_Manager")), 0);
        EXPECT_FALSE(run.run->owner->finished);
        EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
    }
}
