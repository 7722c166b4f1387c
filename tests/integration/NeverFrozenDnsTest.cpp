// The DNS test never stops the window's thread: run the way the test menu
// runs it (the plan runner, the real DNS task and its screen) against the
// DNS stand-in in a test namespace, a name server that never answers and
// one that answers after 1.5 s leave the event loop free (a 10 ms timer on
// the main thread never waits 100 ms), while the results stay what they
// were. A stop, closing the window and SIGTERM each end a lookup that is
// waiting for its answer within 0.5 s: the lookup thread is gone, and the
// late answer neither shows nor stores anything.
#include "UserInput.h"
#include "platform/ui/NavigationController.h"
#include "CountingSnapshots.h"
#include "LiveScreenRun.h"
#include "LoopStallMeter.h"
#include "NamespacePeers.h"
#include "PeerNamespaceSetUp.h"
#include "SelectedRow.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "app/MainStoryboard.h"
#include "app/NQAppDelegate.h"
#include "config/NQDnsConfig.h"
#include "core/NQDatabase.h"
#include "platform/foundation/TerminationSignals.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Window.h"
#include "ui/measure/live/NQDNSViewController.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <csignal>
#include <unistd.h>

using namespace plenvix::test;

namespace {

// The DNS probe's lookup threads (DnsLookupThread names them).
int lookupThreads()
{
    return threadsNamed("dns-lookup");
}

int storedRows(const QString& table)
{
    return NQDatabase::sharedInstance().queryArray(QStringLiteral("select _id from %1").arg(table)).size();
}

// One DNS run as the test menu starts it, in a fresh database, against the
// DNS stand-in with the given options inside a namespace of its own.
struct DnsRun {
    void open(const QString& tag, const QStringList& standIn)
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const QString file = homeDir() + QStringLiteral("/db-%1-%2-%3.sqlite")
                                             .arg(QString::fromUtf8(info->test_suite_name()),
                                                  QString::fromUtf8(info->name()), tag);
        QFile::remove(file);
        NQDatabase::sharedInstance().reopen(file);
        openPeerNamespace(ns, tag, {.nameServers = {QStringLiteral("127.0.0.1")}, .dns = standIn});
        if (!ns)
            return;
        MainStoryboard::registerScreens();
        run = std::make_unique<LiveScreenRun>();
    }
    void storeTarget(const QString& dest, int count)
    {
        NQDnsConfig row;
        row.setID(1);
        row.setName(QStringLiteral("DNS"));
        row.setDesName(QStringLiteral("门户"));
        row.setDest(dest);
        row.setCount(count);
        row.setTimeout(2);
        commitSelected(row);
    }
    ~DnsRun()
    {
        run.reset();
        ns.reset();
    }

    CountingSnapshots snapshots;
    std::unique_ptr<PeerNamespace> ns;
    std::unique_ptr<LiveScreenRun> run;
};

} // namespace

TEST(NeverFrozen, DnsTestAgainstSilentAndSlowServer)
{
    DnsRun dns;
    // Every answer comes 1.5 s after its query; silent.plenvix.test is
    // never answered (the lookup waits out its 5 s).
    dns.open(QStringLiteral("nfdns"), {QStringLiteral("--delay-ms"), QStringLiteral("1500")});
    if (!dns.ns)
        return;
    dns.storeTarget(QStringLiteral("silent.plenvix.test\ra.plenvix.test"), 1);
    QPointer<NQDNSViewController> screen = dns.run->start<NQDNSViewController>(5);
    ASSERT_TRUE(screen);

    // Measured from the start through both lookups, up to the line of the
    // last one; the task's own end (its rows, the plan, the end alert) is
    // not the DNS probe's work.
    LoopStallMeter meter;
    meter.start();
    ASSERT_TRUE(waitFor([&] { return screen->resultArray().size() >= 2; }, 20000));
    // A final tick closes the gap that is still open.
    spin(30);
    const qint64 longest = meter.longestMs();
    EXPECT_LT(longest, 100) << "the event loop waited that long during the lookups (" << meter.ticks()
                            << " ticks; the longest ended " << meter.longestEndedAt()
                            << " ms after the start; the longest gap with the time spent waiting for a processor: "
                            << meter.longestRawMs() << " ms)";
    ASSERT_TRUE(waitFor([&] { return screen->stopItem()->title() == "测试完成"; }, 20000));

    // What the run shows and stores is what it was.
    const QStringList shown = screen->shownLines();
    ASSERT_EQ(shown.size(), 2) << shown.join('\n').toStdString();
    EXPECT_TRUE(shown[1].endsWith("  门户(1/1)失败")) << shown[1].toStdString();
    static const QRegularExpression answered(QStringLiteral("  门户\\(1/1\\)成功, 时延: (\\d+)ms$"));
    const auto slow = answered.match(shown[0]);
    ASSERT_TRUE(slow.hasMatch()) << shown[0].toStdString();
    EXPECT_GE(slow.captured(1).toInt(), 1500) << "an answer cannot come before the stand-in sends it";
    const auto rows = NQDatabase::sharedInstance().queryArray(QStringLiteral("select * from Report_DNS order by _id"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]["STATE"].toString(), "0");
    EXPECT_EQ(rows[0]["DELAY"].toString(), "0");
    EXPECT_EQ(rows[1]["STATE"].toString(), "1");
    EXPECT_EQ(rows[1]["DELAY"].toString(), slow.captured(1));
    EXPECT_EQ(lookupThreads(), 0) << "each lookup thread is joined";
}

// Each way of ending a run, while a lookup waits for an answer that the
// stand-in sends 1.5 s after the query.
TEST(NeverFrozen, DnsTestEndsWithinHalfASecondWhileALookupWaits)
{
    enum class End { Stop, CloseWindow, Sigterm };
    const struct {
        const char* name;
        End end;
    } cases[] = {
        {"the stop item", End::Stop},
        {"closing the window", End::CloseWindow},
        {"SIGTERM", End::Sigterm},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DnsRun dns;
        dns.open(QStringLiteral("nfend"), {QStringLiteral("--delay-ms"), QStringLiteral("1500")});
        if (!dns.ns)
            return;
        dns.storeTarget(QStringLiteral("a.plenvix.test"), 3);
        NQAppDelegate delegate;
        TerminationSignals watcher;
        ASSERT_TRUE(watcher.isActive());
        QObject::connect(&watcher, &TerminationSignals::terminationRequested, &delegate,
                         [&delegate] { delegate.closeApplication(); });

        QPointer<NQDNSViewController> screen = dns.run->start<NQDNSViewController>(5);
        ASSERT_TRUE(screen);
        ASSERT_TRUE(waitFor([&] { return !dns.ns->queriedNames().isEmpty(); }, 20000)) << "the first lookup is sent";
        spin(200); // well inside its 1.5 s wait
        ASSERT_TRUE(screen->resultArray().isEmpty());

        QElapsedTimer ending;
        ending.start();
        switch (c.end) {
        case End::Stop:
            plenvix::test::clickBarRight(screen->navigationController()->navigationBar());
            break;
        case End::CloseWindow:
            delegate.setWindow(std::move(dns.run->window));
            delegate.window()->close();
            break;
        case End::Sigterm:
            ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
            break;
        }
        const bool ended = waitFor(
            [&] { return lookupThreads() == 0 && (!screen || screen->stopItem()->title() == "测试取消"); }, 2000);
        const qint64 took = ending.elapsed();
        ASSERT_TRUE(ended) << "the lookup thread, or the screen's cancelled state";
        EXPECT_LT(took, 500) << "from the request to end to the lookup thread joined";

        // The answer arrives after the end: nothing shows, nothing is stored,
        // no further lookup starts.
        spin(1800);
        if (screen) {
            EXPECT_TRUE(screen->resultArray().isEmpty()) << screen->resultArray().join('\n').toStdString();
            EXPECT_EQ(screen->stopItem()->title(), "测试取消");
        }
        EXPECT_EQ(storedRows(QStringLiteral("Report_DNS")), 0);
        EXPECT_EQ(lookupThreads(), 0);
        EXPECT_EQ(dns.ns->queriedNames(), QStringList{"a.plenvix.test"}) << "one lookup was made, no second";
    }
}
