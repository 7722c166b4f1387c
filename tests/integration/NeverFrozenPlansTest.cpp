// The window never waits while a plan runs: the one-key plan ("一键测试" on
// the home screen: the download rate on the speed-test screen, then the
// page test, each screen closing itself) and the diagnosis that follows a
// poor download (ping, DNS and traceroute to the same host under the
// overlay, then the results screen). Each runs against slow peers and
// silent ones in a test namespace, while a 10 ms timer on the window's
// thread records the longest gap between its ticks: under 100 ms from the
// tap to the plan's end.
//
// Slow: the test server stand-in answers the download in pieces, the page
// server sends its page late and in pieces, the name server answers 1 s
// late. Silent: 127.0.0.2 drops every echo and its port never answers, and
// the page server holds the page request without an answer.
//
// The page view that opens a fetched page is not timed (it starts the web
// engine on the window's thread): the meter pauses between a page's end
// and the next start on the page screen.
#include "UserInput.h"
#include "NeverFrozenHomeRoad.h"
#include "NeverFrozenSupport.h"
#include "SelectedRow.h"

#include "config/NQConfigAssistantHttp.h"
#include "config/NQHttpConfig.h"
#include "config/NQConfigAssistantMedia.h"
#include "plans/NQAnalyzerPlan.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Storyboard.h"
#include "reports/NQPlanConfig.h"
#include "ui/measure/live/NQHttpViewController.h"
#include "ui/reports/NQAnalyzerDisplayTableViewController.h"

#include <QScopeGuard>

using namespace plenvix::test;
using namespace neverfrozen;
using plenvix::server::ScriptedReply;

namespace {

// The page screen, pausing the meter from a page's end to the next page's
// start.
class PausingHttpScreen : public NQHttpViewController {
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

QList<int> planStates()
{
    QList<int> states;
    for (const QVariantMap& row :
         NQDatabase::sharedInstance().queryArray(QStringLiteral("select planState from plan_config order by _id")))
        states << row.value(QStringLiteral("planState")).toInt();
    return states;
}

} // namespace

TEST(NeverFrozen, OneKeyPlanAgainstSilentAndSlowServers)
{
    const struct {
        const char* name;
        bool slow;
    } cases[] = {
        {"slow servers", true},
        {"silent servers", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HomeRun t;
        if (!t.open({QStringLiteral("--delay-ms"), QStringLiteral("1000")}, true))
            return;
        Storyboard::storyboardWithName(Storyboard::mainStoryboardName())
            .registerViewController<PausingHttpScreen>(NQHttpViewController::StoryboardIdentifier);
        PausingHttpScreen::meter = &t.meter;
        const auto forget = qScopeGuard([] { PausingHttpScreen::meter = nullptr; });
        // No diagnosis after a slow page either.
        NQConfigAssistantHttp pageLimit;
        pageLimit.setDelay_3g(60000);
        pageLimit.setDelay_4g(60000);
        pageLimit.setDelay_wifi(60000);
        pageLimit.commit();

        if (c.slow) {
            ScriptedReply slow;
            slow.delayMs = 800;
            slow.chunks = 10;
            slow.pauseMs = 200;
            t.server->script("GET /download/", slow);
        }
        t.storeRateTarget(QStringLiteral("测速"),
                          c.slow ? t.standInUrl(QStringLiteral("/download/1000000"))
                                 : t.silentUrl(QStringLiteral("/download/1000000")),
                          QStringLiteral("1"), 4);
        NQHttpConfig page;
        page.setID(4);
        page.setName(QStringLiteral("本地网页"));
        page.setDesName(c.slow ? QStringLiteral("慢页") : QStringLiteral("无声"));
        page.setDest(t.ns->pageUrl(c.slow ? QStringLiteral("/slow?first=1500&pieces=3&gap=300")
                                          : QStringLiteral("/hang")));
        page.setTimeout(4);
        commitSelected(page);

        QPushButton* oneKey = t.homeButton(QStringLiteral("一键测试"));
        ASSERT_NE(oneKey, nullptr);
        t.meter.start();
        plenvix::test::clickOn(oneKey);
        ASSERT_TRUE(waitFor([&] { return planStates() == QList<int>{NQPlanConfig::Finished}; }, 90000))
            << "the plan's state: " << (planStates().isEmpty() ? -1 : planStates().last());
        ASSERT_TRUE(waitFor([&] { return t.navigation->topViewController() == t.home; }, 30000))
            << "each step's screen closed itself";
        spin(30);
        t.meter.pause();
        expectNoStall(t.meter, std::string("one-key plan, ") + c.name);
        EXPECT_EQ(t.rows(QStringLiteral("Report_HttpRate")), 1);
        EXPECT_EQ(t.rows(QStringLiteral("Report_Http")), 1);
    }
}

TEST(NeverFrozen, DiagnosisAfterAPoorDownloadAgainstSilentAndSlowServers)
{
    const struct {
        const char* name;
        bool slow;
    } cases[] = {
        {"slow servers", true},
        {"silent host", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HomeRun t;
        if (!t.open({QStringLiteral("--delay-ms"), QStringLiteral("1000")}))
            return;
        // Above any rate here: every download is poor.
        t.storeDownloadThreshold(2000000);
        if (c.slow) {
            ScriptedReply slow;
            slow.chunks = 5;
            slow.pauseMs = 200;
            t.server->script("GET /download/", slow);
        }
        t.storeRateTarget(QStringLiteral("测速服务器"),
                          c.slow ? t.standInUrl(QStringLiteral("/download/500000"))
                                 : t.silentUrl(QStringLiteral("/download/500000")),
                          QStringLiteral("1"), 3);

        t.meter.start();
        QPointer<NQSpeedTestViewController> screen = t.start(8);
        ASSERT_TRUE(screen);
        ASSERT_TRUE(waitFor([&] { return screen && screen->hud() && screen->hud()->isShowing(); }, 30000))
            << "the diagnosis runs under the overlay";
        ASSERT_TRUE(waitFor([&] {
            return dynamic_cast<NQAnalyzerDisplayTableViewController*>(t.navigation->topViewController()) != nullptr;
        }, 120000)) << "the results screen";
        spin(30);
        t.meter.pause();
        expectNoStall(t.meter, std::string("speed test and its diagnosis, ") + c.name);

        // Ping, DNS and traceroute each stored their silent task row.
        const QList<QVariantMap> tasks = NQDatabase::sharedInstance().queryArray(
            QStringLiteral("select taskType from Task_Manager where isSilence=1 order by _id"));
        QList<int> types;
        for (const QVariantMap& task : tasks)
            types << task.value(QStringLiteral("taskType")).toInt();
        EXPECT_EQ(types, (QList<int>{3, 5, 11}));
        EXPECT_GE(t.ns->queriedNames().size(), 1) << "the DNS step asked the slow name server";
    }
}
