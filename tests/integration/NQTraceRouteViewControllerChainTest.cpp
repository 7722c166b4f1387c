// The traceroute screen on the real traceroute task over a chain of router
// namespaces whose first two routers send no time-exceeded (source - r1
// (silent) - r2 (silent) - r3 - destination): one row per hop with its mark
// and delay, the target's name, and the end read from the stored results:
// a run that reaches its target ends "测试完成" / "路由浏览完成"; a run whose
// last target gets no answer at all within its TTL (a failed trace) ends
// "测试失败" / "路由浏览失败" even after a good first target.
//
// With PLENVIX_SCREENSHOT_DIR set, the running traceroute screen is saved
// there as traceroute-running.png (scripts/screenshots.sh).
#include "CountingSnapshots.h"
#include "UserInput.h"
#include "FreshDatabase.h"
#include "LiveScreenRun.h"
#include "RouterChain.h"
#include "SelectedRow.h"
#include "TestSupport.h"
#include "QtGTestPrinters.h"
#include "WaitFor.h"

#include "app/MainStoryboard.h"
#include "config/NQTraceRouteConfig.h"
#include "engine/NQTaskManager.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screenshot.h"
#include "ui/measure/widgets/NQTraceRouteCell.h"
#include "ui/measure/live/NQTraceRouteViewController.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QRegularExpression>
#include <QStandardPaths>

using namespace plenvix::test;

namespace {

void storeTraceTarget(const QString& name, const QString& dest, const QString& ttl)
{
    NQTraceRouteConfig row;
    row.setID(1);
    row.setName(QStringLiteral("Trace"));
    row.setDesName(name);
    row.setDest(dest);
    row.setTTL(ttl);
    row.setCount(1);
    row.setTimeout(3);
    commitSelected(row);
}

struct HopRow {
    QString ttl;
    QString address;
    QString duration;
    QColor mark;
};

class TraceScreenChain : public FreshDatabase {
protected:
    void SetUp() override
    {
        FreshDatabase::SetUp();
        QString why;
        if (!canUseNetworkNamespaces(&why))
            GTEST_SKIP() << why.toStdString();
        if (QStandardPaths::findExecutable(QStringLiteral("nft")).isEmpty())
            GTEST_SKIP() << "nft (nftables) is not installed";
        ASSERT_TRUE(chain.create(&why)) << why.toStdString();
        ASSERT_TRUE(chain.silenceRouter(1, &why)) << why.toStdString();
        ASSERT_TRUE(chain.silenceRouter(2, &why)) << why.toStdString();
        // The trace thread belongs to the namespace its starter is in: the
        // test runs inside the source.
        inside = chain.source().enter(&why);
        ASSERT_TRUE(inside) << why.toStdString();
        MainStoryboard::registerScreens();
    }
    void TearDown() override
    {
        run.reset();
        inside.reset();
        FreshDatabase::TearDown();
    }
    QList<HopRow> rows(NQTraceRouteViewController* screen) const
    {
        screen->updateTableView();
        QList<HopRow> shown;
        TableView* table = screen->resultTableView();
        for (int r = 0; r < table->numberOfRowsInSection(0); ++r) {
            auto* cell = qobject_cast<NQTraceRouteCell*>(table->cellForRowAtIndexPath({0, r}));
            if (cell)
                shown << HopRow{cell->ttl()->text(), cell->address()->text(), cell->duration()->text(),
                                cell->stateColor()};
        }
        return shown;
    }
    // Checks the rows of one traced path: the silent router red with "*",
    // the others green with their delay.
    void expectPath(const QList<HopRow>& shown, const QStringList& addresses)
    {
        ASSERT_EQ(shown.size(), addresses.size());
        static const QRegularExpression delay(QStringLiteral("^\\d+ ms$"));
        for (int i = 0; i < shown.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(shown[i].ttl, QString::number(i + 1));
            EXPECT_EQ(shown[i].address, addresses[i]);
            if (addresses[i] == QLatin1String("*")) {
                EXPECT_EQ(shown[i].duration, "*");
                EXPECT_EQ(shown[i].mark, QColor(Qt::red));
            } else {
                EXPECT_TRUE(delay.match(shown[i].duration).hasMatch()) << shown[i].duration.toStdString();
                EXPECT_EQ(shown[i].mark, QColor(Qt::green));
            }
        }
    }

    RouterChain chain{3};
    std::unique_ptr<NetNamespace::Entered> inside;
    std::unique_ptr<LiveScreenRun> run;
    CountingSnapshots snapshots;
};

} // namespace

TEST_F(TraceScreenChain, ReachedTargetEndsCompleteAndAFailedLastTargetEndsFailed)
{
    const QStringList path = {QStringLiteral("*"), QStringLiteral("*"), chain.routerAddress(3),
                              chain.destinationAddress()};
    storeTraceTarget(QStringLiteral("目标"), QStringLiteral("http://") + chain.destinationAddress() + "/index.html",
                     QStringLiteral("30"));
    run = std::make_unique<LiveScreenRun>();
    NQTraceRouteViewController* screen = run->start<NQTraceRouteViewController>(11);
    ASSERT_TRUE(screen) << "the storyboard's screen for code 11";
    ASSERT_TRUE(waitFor([&] { return screen->stopItem()->title() == "测试完成"; }, 30000));
    expectPath(rows(screen), path);
    EXPECT_EQ(screen->urlTextView()->text(), "目标");
    ASSERT_TRUE(waitFor([&] { return screen->endAlert() != nullptr; }, 3000));
    EXPECT_EQ(screen->endAlert()->message(), "路由浏览完成");
    screen->endAlert()->dismissWithClickedButtonIndex(0, false);

    // A second target whose TTL ends at the silent routers: no hop answers.
    storeTraceTarget(QStringLiteral("太远"), chain.destinationAddress(), QStringLiteral("2"));
    run = std::make_unique<LiveScreenRun>();
    screen = run->start<NQTraceRouteViewController>(11);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return screen->resultArray().size() >= 2; }, 20000));
    EXPECT_EQ(screen->stopItem()->title(), "停止测试");
    const QString dir = qEnvironmentVariable("PLENVIX_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        screen->updateTableView();
        EXPECT_TRUE(Screenshot::savePng(run->window.get(), QDir(dir).filePath(QStringLiteral("traceroute-running.png"))));
    }
    ASSERT_TRUE(waitFor([&] { return !screen->stopItem()->isEnabled(); }, 30000));
    EXPECT_EQ(screen->stopItem()->title(), "测试失败");
    const QList<HopRow> shown = rows(screen);
    ASSERT_EQ(shown.size(), path.size() + 2);
    expectPath(shown.mid(0, path.size()), path);
    expectPath(shown.mid(path.size()), {QStringLiteral("*"), QStringLiteral("*")});
    EXPECT_EQ(screen->urlTextView()->text(), "太远");
    EXPECT_EQ(screen->endAlert(), nullptr) << "0.7 s after the end";
    ASSERT_TRUE(waitFor([&] { return screen->endAlert() != nullptr; }, 3000));
    EXPECT_EQ(screen->endAlert()->message(), "路由浏览失败");
}

TEST_F(TraceScreenChain, StopDuringTheTraceCancelsAndKeepsTheHopsShown)
{
    storeTraceTarget(QStringLiteral("目标"), chain.destinationAddress(), QStringLiteral("30"));
    run = std::make_unique<LiveScreenRun>();
    QPointer<NQTraceRouteViewController> screen = run->start<NQTraceRouteViewController>(11, true);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return !screen->resultArray().isEmpty(); }, 20000));
    const int taskId = screen->taskManager()->_id();

    ASSERT_TRUE(plenvix::test::clickRightItemOf(screen));
    // The hops found so far are stored with their run.
    EXPECT_EQ(NQTaskManager().rowCountWith(QStringLiteral("_id = ?"), {taskId}), 1);
    EXPECT_EQ(screen->stopItem()->title(), "测试取消");
    EXPECT_FALSE(screen->stopItem()->isEnabled());
    EXPECT_FALSE(screen->navigationItem()->hidesBackButton());
    ASSERT_NE(screen->cancelAlert(), nullptr);
    EXPECT_EQ(screen->cancelAlert()->title(), "路由浏览已取消");
    EXPECT_EQ(screen->cancelAlert()->buttonTitles(), QStringList{"确定"});
    const qsizetype hops = screen->resultArray().size();
    spin(1500);
    EXPECT_EQ(screen->resultArray().size(), hops) << "no hop after the stop";
    EXPECT_EQ(screen->endAlert(), nullptr) << "a stopped trace does not end as finished";
    EXPECT_EQ(screen->stopItem()->title(), "测试取消");
    EXPECT_TRUE(plenvix::test::clickAlertButton(screen->cancelAlert(), 0));
    EXPECT_TRUE(waitFor([&] { return run->isBackAtOwner(); }));
}
