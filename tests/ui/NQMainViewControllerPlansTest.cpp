// The home screen's plan buttons start their runners: one-key (download
// rate, page, video) and FTP (upload, then download) on the one-key runner,
// the speed test on the multi-test runner once it has targets (no network
// check); a one-key or FTP plan that ends with diagnosis results shows them.
#include "HomeScreenSupport.h"
#include "UserInput.h"
#include "../plans/PlanRows.h"

#include "config/NQSpeedTestConfig.h"
#include "core/NQUtils.h"
#include "engine/NQTaskManager.h"
#include "plans/NQAnalyzerDisplayTarget.h"
#include "plans/NQAnalyzerPlan.h"
#include "plans/NQLiveScreen.h"
#include "plans/NQMorePlansClass.h"
#include "plans/NQOneKeyPlanClass.h"
#include "tasks/NQTaskClasses.h"

using plenvix::test::spin;
using plenvix::test::waitFor;

namespace {

// Stands in for the live test screens the runners push.
class StandInLiveScreen : public ViewController, public NQLiveScreen {
    Q_OBJECT
public:
    void setTaskManager(const std::shared_ptr<NQTaskManager>& record) override { task = record; }
    void setIsAutoBack(bool autoBack) override { isAutoBack = autoBack; }
    void onTaskStart(const QVariantMap&) override { ++starts; }
    std::shared_ptr<NQTaskManager> task;
    bool isAutoBack = false;
    int starts = 0; // the task's start events passed on by the runner
};

class StandInResultScreen : public ViewController, public NQAnalyzerDisplayTarget {
    Q_OBJECT
public:
    void setDataAnalyzerArray(const std::shared_ptr<QList<QStringList>>& s) override { sections = s; }
    std::shared_ptr<QList<QStringList>> sections;
};

class HomePlansTest : public HomeScreenFixture {
protected:
    void SetUp() override
    {
        HomeScreenFixture::SetUp();
        installTaskClasses();
        for (int code : {1, 2, 4, 7, 8, 10})
            board().registerViewController<StandInLiveScreen>(NQActivePlanClass::screenIdentifierForType(code));
        board().registerViewController<StandInResultScreen>(QStringLiteral("AnalyzerDisplayVCID"));
    }
    StandInLiveScreen* liveOnTop() const { return dynamic_cast<StandInLiveScreen*>(navigation->topViewController()); }
};

} // namespace

TEST_F(HomePlansTest, OneKeyButtonRunsRatePageAndVideoOnTheOneKeyRunner)
{
    plantest::storeRateRow(QStringLiteral("1"));
    showHome();
    ASSERT_NE(home->oneKeyPlanClass(), nullptr);
    EXPECT_TRUE(plenvix::test::clickReaches(button("onOneKeyBtnClick")));
    EXPECT_EQ(home->oneKeyPlanClass()->taskArray(), (QStringList{"8", "4", "10"}));
    EXPECT_EQ(home->oneKeyPlanClass()->delegate(), home.get());
    ASSERT_TRUE(waitFor([this] { return liveOnTop() && liveOnTop()->task; }));
    EXPECT_EQ(liveOnTop()->task->taskType(), 8);
    EXPECT_TRUE(liveOnTop()->isAutoBack);
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
}

TEST_F(HomePlansTest, FtpButtonRunsUploadThenDownload)
{
    showHome();
    EXPECT_TRUE(plenvix::test::clickReaches(button("onNetworkTestBtnClick")));
    EXPECT_EQ(home->oneKeyPlanClass()->taskArray(), (QStringList{"2", "1"}));
    EXPECT_EQ(home->oneKeyPlanClass()->delegate(), home.get());
}

// Without a speed-test target in the test script (the default script has
// none) the speed button says so and starts nothing; with one it starts
// the speed test without a network check, and its task, which has no rows
// for a runner, ends the plan without a screen.
TEST_F(HomePlansTest, SpeedButtonAsksForTheConfigurationWithoutTargetsElseRunsTheSpeedTest)
{
    reachability = NetworkReachability::NotReachable;
    showHome();
    ASSERT_NE(home->morePlanClass(), nullptr);
    EXPECT_TRUE(plenvix::test::clickReaches(button("networkSpeedTestAction")));
    ASSERT_EQ(AlertView::visibleAlerts().size(), 1);
    AlertView* alert = AlertView::topAlert();
    EXPECT_EQ(alert->title(), QString());
    EXPECT_EQ(alert->message(), QStringLiteral("请先更新业务配置"));
    EXPECT_EQ(alert->buttonTitles(), QStringList{QStringLiteral("确定")});
    EXPECT_TRUE(home->morePlanClass()->taskArray().isEmpty());
    EXPECT_TRUE(plenvix::test::clickAlertButton(alert, 0));
    spin(100);
    EXPECT_EQ(navigation->viewControllers().size(), 1);

    NQSpeedTestConfig row;
    row.setID(3);
    row.setName(QStringLiteral("Speed"));
    row.setDesName(QStringLiteral("stand-in"));
    row.setOwnText(QStringLiteral("Dest"), QStringLiteral("http://127.0.0.1:9/file"));
    row.commit();
    EXPECT_TRUE(plenvix::test::clickReaches(button("networkSpeedTestAction")));
    EXPECT_EQ(home->morePlanClass()->taskArray(), QStringList{"7"});
    EXPECT_EQ(home->morePlanClass()->delegate(), home.get());
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
    spin(600);
    EXPECT_EQ(navigation->viewControllers().size(), 1);
}

// A one-key-runner plan that ends while the shared diagnosis list holds
// lines shows them on the result screen; an empty list shows nothing.
TEST_F(HomePlansTest, FinishedOneKeyRunnerPlanShowsDiagnosisResults)
{
    if (NQUtils::IsPrivateWLAN())
        GTEST_SKIP() << "this machine is on a private Wi-Fi network, where no diagnosis is shown";
    showHome();
    EXPECT_TRUE(plenvix::test::clickReaches(button("onNetworkTestBtnClick"))); // no FTP rows: both codes are skipped
    spin(800);
    EXPECT_EQ(navigation->viewControllers().size(), 1);

    const std::shared_ptr<NQAnalyzerPlan> analyzer = NQAnalyzerPlan::sharedInstance();
    analyzer->analyzerResultArray()->append(QStringList{QStringLiteral("Ping"), QStringLiteral("127.0.0.1 1 ms")});
    EXPECT_TRUE(plenvix::test::clickReaches(button("onNetworkTestBtnClick")));
    ASSERT_TRUE(waitFor([this] { return dynamic_cast<StandInResultScreen*>(navigation->topViewController()); }));
    auto* result = dynamic_cast<StandInResultScreen*>(navigation->topViewController());
    ASSERT_TRUE(result->sections);
    EXPECT_EQ(result->sections->value(0).value(1), QStringLiteral("127.0.0.1 1 ms"));
}

#include "NQMainViewControllerPlansTest.moc"

// The one-key button tapped while the home screen still slides back in (a
// screen over it was just closed): the end of that slide comes after the
// runner pushed the live screen and does not end the plan; the live
// screen's task starts and the plan runs until that screen is left.
TEST_F(HomePlansTest, PlanStartedWhileHomeSlidesBackRunsUntilItsScreenIsLeft)
{
    plantest::storeRateRow(QStringLiteral("1"));
    showHome();
    navigation->pushViewController(std::make_shared<ViewController>(), false);
    ASSERT_TRUE(waitFor([this] { return home->appearance() == ViewController::Appearance::Disappeared; }));
    UIAnimation::setAnimationsEnabled(true);
    navigation->popViewControllerAnimated(true);
    ASSERT_FALSE(home->isAppeared());
    // Clicked once the screen sliding away has uncovered the button.
    ASSERT_TRUE(waitFor([this] { return plenvix::test::isOnTop(button("onOneKeyBtnClick")); }, 3000));
    ASSERT_FALSE(home->isAppeared()) << "the slide ended before the click";
    EXPECT_TRUE(plenvix::test::clickReaches(button("onOneKeyBtnClick")));
    UIAnimation::setAnimationsEnabled(false);
    NQOneKeyPlanClass* runner = home->oneKeyPlanClass();
    ASSERT_EQ(runner->taskArray(), (QStringList{"8", "4", "10"}));

    ASSERT_TRUE(waitFor([this] { return liveOnTop() && liveOnTop()->isAppeared() && liveOnTop()->starts > 0; }, 5000));
    spin(100);
    EXPECT_EQ(liveOnTop()->task->taskType(), 8);
    EXPECT_EQ(runner->planConfig().planState(), 1) << "the plan still runs";
    EXPECT_EQ(navigation->delegate(), static_cast<NavigationControllerDelegate*>(runner));

    // Leaving it goes on with the codes (4 and 10 have no targets) and ends the plan.
    navigation->popViewControllerAnimated(false);
    ASSERT_TRUE(waitFor([runner] { return runner->planConfig().planState() == 2; }, 3000));
    EXPECT_EQ(navigation->topViewController(), home.get());
}
