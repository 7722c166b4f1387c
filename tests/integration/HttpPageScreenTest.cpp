// The page screen on the road a tester takes, inside a test namespace (the
// page server and the DNS stand-in on its loopback; its resolv.conf names
// the stand-in, so no lookup leaves it): the plan runner pushes the screen,
// the real page task fetches each target and the screen steps the targets.
// The list shows every target's state and delays as the stored rows hold
// them, the labels the target under test, later targets slide in, the rows
// get a serial; a page slower than the threshold gets a diagnosis (overlay
// texts in the order of the ping, DNS and traceroute) whose results follow
// the end, with the page row's serial on the diagnosed rows; a delay at the
// threshold does not. A stop ends the test as cancelled.
//
// With PLENVIX_SCREENSHOT_DIR set, the running page test and its diagnosis
// overlay are saved there (scripts/screenshots.sh).
#include "../ui/LiveScreenRoad.h"
#include "UserInput.h"

#include "NamespacePeers.h"
#include "PeerNamespaceSetUp.h"

#include "config/NQConfigAssistantHttp.h"
#include "config/NQHttpConfig.h"
#include "engine/NQSessionManager.h"
#include "engine/NQTaskBaseClass.h"
#include "engine/NQTaskManager.h"
#include "platform/web/WebPage.h"

#include <QRegularExpression>
#include "probes/page/NQCurlClass.h"
#include "reports/NQReportHttp.h"
#include "ui/measure/widgets/NQTimerLabel.h"


using namespace plenvix::test;
using liveroad::LiveScreenRoad;
using liveroad::firstSection;

namespace {

// The page screen, noting what its list and overlay showed after each event.
class RecordingHttpScreen : public NQHttpViewController {
public:
    QList<QStringList> lists;
    QStringList overlayDetails;
    void onTaskInfo(const QVariantMap& info) override
    {
        NQHttpViewController::onTaskInfo(info);
        lists << firstSection(resultTableView());
    }
    void onAnalyzerPlanStart(QObject* plan, const QVariantMap& param) override
    {
        NQHttpViewController::onAnalyzerPlanStart(plan, param);
        if (hud())
            overlayDetails << hud()->detailsLabelText();
    }
};

class HttpPageScreen : public LiveScreenRoad {
protected:
    void SetUp() override
    {
        LiveScreenRoad::SetUp();
        openPeerNamespace(ns, QStringLiteral("pagescr"),
                          {.nameServers = {QStringLiteral("127.0.0.1")},
                           .dns = QStringList{QStringLiteral("--delay-ms"), QStringLiteral("5")},
                           .pages = true});
        if (!ns)
            return;
        Storyboard::storyboardWithName(Storyboard::mainStoryboardName())
            .registerViewController<RecordingHttpScreen>(NQHttpViewController::StoryboardIdentifier);
    }
    void TearDown() override
    {
        LiveScreenRoad::TearDown();
        ns.reset();
    }

    void storePage(const QString& name, const QString& address, const QString& comment = QString())
    {
        NQHttpConfig row;
        row.setID(4);
        row.setName(QStringLiteral("本地网页"));
        row.setDesName(name);
        row.setDest(address);
        row.setUAcomment(comment);
        row.setTimeout(10);
        row.setIsSelect(1);
        row.setCustomerSelected(1);
        row.commit();
    }
    void storeThresholdSeconds(int seconds)
    {
        NQConfigAssistantHttp limit;
        limit.setDelay_3g(seconds);
        limit.setDelay_4g(seconds);
        limit.setDelay_wifi(seconds);
        limit.commit();
    }
    QList<QVariantMap> stored(const QString& table)
    {
        return db().queryArray(QStringLiteral("select * from %1 order by _id").arg(table));
    }

    std::unique_ptr<PeerNamespace> ns;
};

QString detailOf(const QVariantMap& row)
{
    return QStringLiteral("首包时延%1 ms, 页面打开时延%2 ms ,Web时延%3 ms")
        .arg(row["PACKETDELAY"].toString(), row["PAGEDELAY"].toString(),
             row["WEBVIEWDELAY"].toString().isEmpty() ? QStringLiteral("--") : row["WEBVIEWDELAY"].toString());
}

} // namespace

TEST_F(HttpPageScreen, ListsEveryTargetWithItsStateAndDelaysThenEnds)
{
    storePage(QStringLiteral("门户"), ns->pageUrl(QStringLiteral("/page")));
    storePage(QStringLiteral("坏链"), QStringLiteral("http://127.0.0.1:1/page"));
    storePage(QStringLiteral("慢页"), ns->pageUrl(QStringLiteral("/slow?first=200&pieces=2&gap=50")),
              QStringLiteral("tester(null)"));

    QPointer<RecordingHttpScreen> screen = dynamic_cast<RecordingHttpScreen*>(startScreen<NQHttpViewController>(4));
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->webDelayMark()->text(), "页面打开时延");
    EXPECT_TRUE(screen->pageDelayLabel()->isHidden());
    EXPECT_TRUE(screen->pageDelayMark()->isHidden());
    EXPECT_EQ(screen->urlTextView()->text().isEmpty(), false);

    // The first target under test, the others waiting.
    ASSERT_TRUE(waitFor([&] { return !screen->lists.isEmpty(); }, 10000));
    EXPECT_EQ(screen->lists.first(), (QStringList{"门户  | 测试中……", "坏链 | 等待……", "慢页 | 等待……"}));
    EXPECT_EQ(stopTitle(screen), "停止测试");
    EXPECT_TRUE(screen->navigationItem()->hidesBackButton());
    EXPECT_TRUE(screen->taskTimerLabel()->isRunning());

    // The fetched page opens in the page view; the list shows its delays.
    ASSERT_TRUE(waitFor([&] { return screen->isPageViewLoading(); }, 15000));
    EXPECT_TRUE(firstSection(screen->resultTableView()).first().startsWith("门户 打开成功 | 首包时延"));
    if (screen->wkWebView()) {
        EXPECT_EQ(screen->wkWebView()->requestedUrl().toString(), ns->pageUrl(QStringLiteral("/page")));
        EXPECT_EQ(screen->UAcomment(), QString::fromLatin1(NQCurlClass::DefaultComment));
    }
    saveScreen(QStringLiteral("http-page-running"));

    ASSERT_TRUE(waitFor([&] { return stopTitle(screen) == "测试完成"; }, 30000));
    const QList<QVariantMap> rows = stored(QStringLiteral("Report_Http"));
    ASSERT_EQ(rows.size(), 3);
    // The web view's own delay may reach the row after the list drew it
    // (its page loads in the web engine beside the next fetch): the lines
    // are compared up to it, and it shows the row's figure or "--".
    const auto uptoWeb = [](const QStringList& lines) {
        QStringList cut;
        for (const QString& line : lines)
            cut.append(line.section(QStringLiteral(",Web时延"), 0, 0));
        return cut;
    };
    const QStringList shown = firstSection(screen->resultTableView());
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(uptoWeb({shown[0], shown[2]}),
              uptoWeb(QStringList{"门户 打开成功 | " + detailOf(rows[0]), "慢页 打开成功 | " + detailOf(rows[2])}));
    // The failed page says why under its name, in the interface's words.
    EXPECT_TRUE(shown[1].startsWith("坏链 打开失败 | ")) << shown[1].toStdString();
    EXPECT_TRUE(shown[1].mid(QStringLiteral("坏链 打开失败 | ").size()).contains(QRegularExpression("[\\x{4e00}-\\x{9fff}]")))
        << shown[1].toStdString();
    for (int i : {0, 2}) {
        const QString web = shown.value(i).section(QStringLiteral(",Web时延"), 1);
        EXPECT_TRUE(web == QStringLiteral("-- ms") || web == rows[i]["WEBVIEWDELAY"].toString() + QStringLiteral(" ms"))
            << web.toStdString();
    }
    EXPECT_GE(rows[2]["PAGEDELAY"].toInt(), 200);
    // The last target's labels.
    EXPECT_EQ(screen->urlTextView()->text(), "慢页");
    EXPECT_EQ(screen->packageDelayLabel()->text(), rows[2]["PACKETDELAY"].toString() + " ms");
    EXPECT_EQ(screen->webViewDelay()->text(), rows[2]["PAGEDELAY"].toString() + " ms");
    // The row's comment, without "(null)", in the page view's User-Agent.
    EXPECT_EQ(screen->UAcomment(), "tester");
    EXPECT_EQ(UserDefaults::standard().stringForKey(DefaultsKeys::UserAgent), NQCurlClass::userAgentFor("tester"));
    EXPECT_FALSE(UserDefaults::standard().hasKey(DefaultsKeys::UserAgent)) << "registered, not stored";
    // Later targets slid in; every row got its serial.
    EXPECT_EQ(screen->transitionCount(), 2);
    for (const QVariantMap& row : rows)
        EXPECT_NE(row["wsno"].toInt(), -1);

    // No threshold stored: no diagnosis. The end alert comes 0.7 s later.
    EXPECT_EQ(screen->hud(), nullptr);
    EXPECT_FALSE(screen->stopItem()->isEnabled());
    EXPECT_FALSE(screen->navigationItem()->hidesBackButton());
    EXPECT_FALSE(screen->taskTimerLabel()->isRunning());
    ASSERT_TRUE(waitFor([&] { return screen->endAlert() != nullptr; }, 3000));
    EXPECT_EQ(screen->endAlert()->message(), "网页浏览完成");
    EXPECT_EQ(screen->endAlert()->title(), "");
    EXPECT_EQ(navigation->topViewController(), screen.data());
}

// The only page's name is never answered (the name server stays silent for
// it): the run stored one failed row, so it ends failed, not done, and says
// that the lookup failed, in its row of the list and in the end alert.
TEST_F(HttpPageScreen, APageWhoseNameIsNeverAnsweredEndsFailedWithTheLookupsReason)
{
    storePage(QStringLiteral("静默"), QStringLiteral("http://silent.plenvix.test/page"));
    QPointer<RecordingHttpScreen> screen = dynamic_cast<RecordingHttpScreen*>(startScreen<NQHttpViewController>(4));
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return stopTitle(screen) == "测试完成" || stopTitle(screen) == "测试失败"; }, 60000));
    EXPECT_EQ(stopTitle(screen), "测试失败");
    const QStringList shown = firstSection(screen->resultTableView());
    ASSERT_EQ(shown.size(), 1);
    // libcurl gives up on the lookup itself or its resolver does first.
    const QStringList lookupReasons = {QStringLiteral("域名解析超时"), QStringLiteral("找不到主机(silent.plenvix.test)")};
    const QString reason = shown[0].section(QStringLiteral(" | "), 1);
    EXPECT_TRUE(shown[0].startsWith("静默 打开失败 | ")) << shown[0].toStdString();
    EXPECT_TRUE(lookupReasons.contains(reason)) << shown[0].toStdString();
    ASSERT_TRUE(waitFor([&] { return screen->endAlert() != nullptr; }, 3000));
    EXPECT_EQ(screen->endAlert()->message(), "测试失败\n" + reason);
    saveScreen(QStringLiteral("http-page-lookup-failed"));

    const QList<QVariantMap> rows = stored(QStringLiteral("Report_Http"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]["STATE"].toString(), "0");
}

TEST_F(HttpPageScreen, ASlowPageIsDiagnosedBeforeTheNextAndTheResultsFollowTheEnd)
{
    storeThresholdSeconds(1);
    storePage(QStringLiteral("慢页"), ns->pageUrl(QStringLiteral("/slow?first=1300&pieces=1&gap=0")));
    storePage(QStringLiteral("门户"), ns->pageUrl(QStringLiteral("/page")));
    QPointer<RecordingHttpScreen> screen = dynamic_cast<RecordingHttpScreen*>(startScreen<NQHttpViewController>(4));
    ASSERT_TRUE(screen);

    ASSERT_TRUE(waitFor([&] { return screen->hud() && screen->hud()->isShowing(); }, 20000));
    EXPECT_EQ(screen->hud()->labelText(), "正在进行诊断测试");
    EXPECT_EQ(firstSection(screen->resultTableView()).value(1), "门户 | 等待……") << "the next page waits";
    saveScreen(QStringLiteral("http-page-diagnosis"));

    ASSERT_TRUE(waitFor([&] { return resultScreen() != nullptr; }, 90000));
    EXPECT_EQ(screen->overlayDetails, (QStringList{"Ping 测试中……", "DNS 测试中……", "TraceRoute 测试中……"}));
    EXPECT_EQ(stopTitle(screen), "测试完成");

    const QList<QVariantMap> pages = stored(QStringLiteral("Report_Http"));
    ASSERT_EQ(pages.size(), 2);
    EXPECT_GE(pages[0]["PAGEDELAY"].toInt(), 1300);
    EXPECT_LT(pages[1]["PAGEDELAY"].toInt(), 1000) << "the fast page got no diagnosis";
    const QList<QStringList> sections = resultSections(resultScreen());
    ASSERT_EQ(sections.size(), 4);
    const QString web = pages[0]["WEBVIEWDELAY"].toString();
    EXPECT_EQ(sections[0], (QStringList{"网页浏览测试诊断", "目标地址:" + pages[0]["DESURL"].toString(),
                                        "当前网络:" + pages[0]["netType"].toString(),
                                        "打开时延:" + (web.isEmpty() ? QStringLiteral("--") : web) + " ms"}));
    EXPECT_EQ(sections[1].value(0), "Ping测试诊断");
    EXPECT_EQ(sections[2].value(0), "DNS测试诊断");
    EXPECT_EQ(sections[3].value(0), "路由路径测试诊断");
    // The diagnosed rows carry the slow page's serial.
    const int serial = pages[0]["wsno"].toInt();
    for (const QString& table : {QStringLiteral("Report_Ping"), QStringLiteral("Report_DNS"),
                                 QStringLiteral("Report_Traceroute")}) {
        const QList<QVariantMap> rows = stored(table);
        ASSERT_EQ(rows.size(), 1) << table.toStdString();
        EXPECT_EQ(rows[0]["wsno"].toInt(), serial) << table.toStdString();
    }
}

TEST_F(HttpPageScreen, AnAutoBackScreenPopsAtTheEndWithoutAlertOrResults)
{
    storeThresholdSeconds(1);
    for (const QString& name : {QStringLiteral("门户"), QStringLiteral("慢页")}) {
        NQHttpConfig row;
        row.setID(4);
        row.setName(QStringLiteral("本地网页"));
        row.setDesName(name);
        row.setDest(ns->pageUrl(name == "门户" ? QStringLiteral("/page") : QStringLiteral("/slow?first=1200")));
        row.setIsSelect(1);
        row.setOneClickTest(1);
        row.setOneClickSelected(1);
        row.commit();
    }
    // One step of a one-key plan: its targets come from the one-key columns.
    menu->runner.setIsAutoBack(true);
    QPointer<RecordingHttpScreen> screen = dynamic_cast<RecordingHttpScreen*>(startScreen<NQHttpViewController>(4));
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return !screen->lists.isEmpty(); }, 10000));
    EXPECT_EQ(screen->lists.first(), (QStringList{"门户  | 测试中……", "慢页 | 等待……"}));

    // The slow page is diagnosed; at the end the screen pops at once, the
    // diagnosis stays with the shared runner for the plan's owner.
    ASSERT_TRUE(waitFor([&] { return navigation->topViewController() == menu.get(); }, 90000));
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
    EXPECT_EQ(rowCount("Report_Http"), 2);
    EXPECT_EQ(NQAnalyzerPlan::sharedInstance()->analyzerResultArray()->size(), 4);
    ASSERT_TRUE(waitFor([&] { return menu->finished == 1; }));
}

namespace {

// A page task whose sessions the test plays; it records the screen's steps.
class SteppedPageTask : public NQTaskBaseClass {
public:
    int nextSessionCalls = 0;
    void runNextSession() override { ++nextSessionCalls; }
};

} // namespace

TEST_F(HttpPageScreen, ADelayAtTheThresholdStepsOnAndOneMoreIsDiagnosed)
{
    storeThresholdSeconds(1);
    struct Case {
        QString pageDelay;
        bool diagnosed;
    };
    for (const Case& c : {Case{"1000", false}, Case{"1001", true}}) {
        SCOPED_TRACE(c.pageDelay.toStdString());
        auto record = std::make_shared<NQTaskManager>();
        record->setTaskType(4);
        record->commit();
        auto task = NQTaskBaseClass::create<SteppedPageTask>();
        record->setTaskClass(task);
        auto screen = std::make_shared<RecordingHttpScreen>();
        screen->setTaskManager(record);
        task->setTaskDelegate(screen.get());
        navigation->pushViewController(screen, false);
        ASSERT_TRUE(waitFor([&] { return screen->isAppeared(); }));

        auto report = std::make_shared<NQReportHttp>();
        report->setDESNAME(QStringLiteral("门户"));
        report->setDESURL(ns->pageUrl(QStringLiteral("/page")));
        report->setSTATE(QStringLiteral("1"));
        report->setPAGEDELAY(c.pageDelay);
        report->commit();
        screen->runNextSessionDelay(report);
        EXPECT_GE(report->wsno(), 0) << "renumbered either way";
        if (!c.diagnosed) {
            EXPECT_EQ(task->nextSessionCalls, 1);
            EXPECT_EQ(screen->hud(), nullptr);
            EXPECT_TRUE(screen->analyzerPlan()->analyzerResultArray()->isEmpty());
        } else {
            EXPECT_EQ(task->nextSessionCalls, 0) << "the next page waits for the diagnosis";
            ASSERT_NE(screen->hud(), nullptr);
            ASSERT_TRUE(waitFor([&] { return task->nextSessionCalls == 1; }, 90000));
            EXPECT_FALSE(screen->hud() && screen->hud()->isShowing());
            EXPECT_EQ(screen->analyzerPlan()->analyzerResultArray()->size(), 4);
        }
        navigation->popToRootViewControllerAnimated(false);
        spin(50);
    }
}

TEST_F(HttpPageScreen, StopDuringThePageViewEndsTheTestAsCancelled)
{
    storePage(QStringLiteral("门户"), ns->pageUrl(QStringLiteral("/page")));
    storePage(QStringLiteral("新闻"), ns->pageUrl(QStringLiteral("/page")));
    QPointer<RecordingHttpScreen> screen = dynamic_cast<RecordingHttpScreen*>(startScreen<NQHttpViewController>(4));
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return screen->isPageViewLoading(); }, 15000));
    EXPECT_EQ(rowCount("Task_Manager"), 1);
    ASSERT_TRUE(plenvix::test::clickRightItemOf(screen));

    EXPECT_EQ(stopTitle(screen), "测试取消");
    EXPECT_FALSE(screen->stopItem()->isEnabled());
    EXPECT_FALSE(screen->isPageViewLoading());
    EXPECT_FALSE(screen->taskTimerLabel()->isRunning());
    // A stop keeps what was stored: the run stays when its page's timing
    // row was committed, and goes when nothing was.
    EXPECT_EQ(rowCount("Task_Manager"), rowCount("Report_Http") > 0 ? 1 : 0);
    ASSERT_NE(screen->cancelAlert(), nullptr);
    EXPECT_EQ(screen->cancelAlert()->title(), "网页浏览已取消");
    EXPECT_EQ(screen->cancelAlert()->buttonTitles(), QStringList{"确定"});
    // Nothing more runs: the second target is not tested, and its row says so.
    spin(3500);
    EXPECT_EQ(firstSection(screen->resultTableView()).value(1), "新闻 | 测试取消");
    EXPECT_TRUE(plenvix::test::clickAlertButton(screen->cancelAlert(), 0));
    spin(100);
    EXPECT_EQ(navigation->topViewController(), screen.data()) << "not auto-back: the tester leaves";
}
