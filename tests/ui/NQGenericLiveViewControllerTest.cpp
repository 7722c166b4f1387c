// The plain live screen that the test types without a screen of their own
// run on, and through it the live-screen contract of the base: the stop
// item as run state, the lines of the task's events, the end alert that
// closes itself (or the pop of an auto-back screen), and a stop that cancels
// the task, deletes its row and shows the cancel alert whose button pops an
// auto-back screen.
#include "FreshDatabase.h"
#include "PlayedTask.h"
#include "WaitFor.h"

#include "engine/NQTaskBaseClass.h"
#include "engine/NQTaskManager.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/UIAnimation.h"
#include "platform/ui/Window.h"
#include "tasks/NQScreenSteppedTask.h"
#include "ui/measure/NQGenericLiveViewController.h"

#include <gtest/gtest.h>

using plenvix::test::waitFor;

namespace {

// A played task whose cancel also marks it cancelled, as a real task's does.
class PlayedTask : public plenvix::test::PlayedTask {
public:
    void cancelTask() override
    {
        // The flag goes up before the base call, so whatever that call sets off already finds the
        // task cancelled.
        setIsCancel(true);
        plenvix::test::PlayedTask::cancelTask();
    }
};

// A page or video task: its screen starts the next session.
class SteppedTask : public NQScreenSteppedTask {
    Q_OBJECT
public:
    // Counts the steps the screen asks for. The override only counts and starts no session, so the
    // number moves only when the screen calls, and the test decides when a session ends.
    int nextSessionCalls = 0;
    void runNextSession() override { ++nextSessionCalls; }
    void sessionFinish() { sendTaskSessionFinish({}); }
    // A failed video session: its error, then the finish after its row.
    void sessionError()
    {
        // Three events for one failed session. The screen may step only once for all of them,
        // which the last test checks.
        sendTaskSessionError({{"info", "失败"}});
        sendTaskError({});
        sendTaskSessionFinish({});
    }
};

// Holds one screen on a real navigation stack in a shown window. The members stay null until a
// test calls show(), so that call comes first in each test.
class GenericLiveScreen : public FreshDatabase {
protected:
    void SetUp() override
    {
        FreshDatabase::SetUp();
        UIAnimation::setAnimationsEnabled(false);
    }
    void TearDown() override
    {
        // Alerts are looked up process-wide, not per screen, so one left open here would still be
        // counted by a later test that waits for the list to become empty.
        for (AlertView* alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        window.reset();
        // The switch is static and outlives the fixture, so it is put back for the tests that
        // follow.
        UIAnimation::setAnimationsEnabled(true);
        FreshDatabase::TearDown();
    }
    // Without a taskObject the screen runs on the fixture's PlayedTask. With one, that object
    // becomes both the record's task and the sender of events to the screen, while `task` is still
    // created but stays unconnected, so the test must drive its own object.
    void show(bool autoBack, std::shared_ptr<NQTaskBaseClass> taskObject = nullptr)
    {
        record = std::make_shared<NQTaskManager>();
        record->setTaskType(3);
        // Stores the row that a stop has to delete; without it taskRows() would be 0 from the
        // start and prove nothing.
        record->commit();
        task = NQTaskBaseClass::create<PlayedTask>();
        record->setTaskClass(taskObject ? taskObject : task);

        screen = std::make_shared<NQGenericLiveViewController>(QStringLiteral("PING测试"));
        screen->setTaskManager(record);
        screen->setIsAutoBack(autoBack);
        (taskObject ? taskObject.get() : task.get())->setTaskDelegate(screen.get());
        // A plain screen underneath gives an auto-back screen something to pop to; the tests
        // recognise the pop by root being on top again.
        root = std::make_shared<ViewController>();
        navigation = std::make_shared<NavigationController>(root);
        window = std::make_unique<Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        navigation->pushViewController(screen, false);
        ASSERT_TRUE(waitFor([&] { return screen->isAppeared(); }));
    }
    int taskRows() { return NQTaskManager().rowCount(); }

    std::shared_ptr<NQTaskManager> record;
    std::shared_ptr<PlayedTask> task;
    std::shared_ptr<NQGenericLiveViewController> screen;
    std::shared_ptr<ViewController> root;
    std::shared_ptr<NavigationController> navigation;
    std::unique_ptr<Window> window;
};

} // namespace

TEST_F(GenericLiveScreen, ShowsTheRunAndClosesWithTheEndAlert)
{
    show(false);
    EXPECT_EQ(screen->title(), "PING测试");
    EXPECT_EQ(screen->stopItem()->title(), "");
    screen->stopItem()->trigger();
    EXPECT_EQ(task->cancelCalls, 0) << "nothing to stop before the start";

    task->start();
    EXPECT_EQ(screen->stopItem()->title(), "停止测试");
    EXPECT_TRUE(screen->navigationItem()->hidesBackButton());
    // The pairs of one event share a line, two spaces apart, and the pair with the empty value is
    // left out.
    task->info({{"hostAddress", "127.0.0.1"}, {"loopTimes", "1/5"}, {"empty", ""}});
    task->log({{"log", "第1次"}});
    // Each entry of resultArray gets a line of its own, without the key, so this event adds two
    // lines.
    task->sessionFinish({{"resultArray", QVariantList{"结果一", "结果二"}}});
    EXPECT_EQ(screen->lines(),
              (QStringList{"测试开始", "hostAddress: 127.0.0.1  loopTimes: 1/5", "log: 第1次", "结果一", "结果二"}));

    task->finish();
    EXPECT_EQ(screen->stopItem()->title(), "测试完成");
    EXPECT_FALSE(screen->stopItem()->isEnabled());
    EXPECT_FALSE(screen->navigationItem()->hidesBackButton());
    ASSERT_NE(screen->endAlert(), nullptr);
    EXPECT_EQ(screen->endAlert()->message(), "测试完成");
    // With no button to tap, the alert can only go away by itself; the wait below allows 5 s for
    // its 3 s.
    EXPECT_EQ(screen->endAlert()->numberOfButtons(), 0);
    ASSERT_TRUE(waitFor([&] { return AlertView::visibleAlerts().isEmpty(); }, 5000)) << "closes after 3 s";
    EXPECT_EQ(navigation->topViewController(), screen.get()) << "the tester leaves with the back button";
}

TEST_F(GenericLiveScreen, AutoBackScreenPopsAtTheEnd)
{
    show(true);
    task->start();
    task->finish();
    EXPECT_EQ(screen->endAlert(), nullptr);
    ASSERT_TRUE(waitFor([&] { return navigation->topViewController() == root.get(); }));
}

TEST_F(GenericLiveScreen, StopCancelsDeletesTheRowAndTheAlertPopsAnAutoBackScreen)
{
    show(true);
    task->start();
    screen->stopItem()->trigger();
    // No wait is needed here: the cancel, the row's deletion and the alert all happen within the
    // trigger call.
    EXPECT_EQ(task->cancelCalls, 1);
    EXPECT_EQ(taskRows(), 0);
    ASSERT_NE(screen->cancelAlert(), nullptr);
    EXPECT_EQ(screen->cancelAlert()->tag(), 2);
    EXPECT_EQ(screen->cancelAlert()->buttonTitles(), QStringList{"确定"});
    EXPECT_EQ(screen->stopItem()->title(), "测试取消");
    EXPECT_FALSE(screen->stopItem()->isEnabled());
    EXPECT_EQ(navigation->topViewController(), screen.get()) << "the alert stays until tapped";
    screen->cancelAlert()->clickButtonAtIndex(0);
    ASSERT_TRUE(waitFor([&] { return navigation->topViewController() == root.get(); }));
}

TEST_F(GenericLiveScreen, StepsPageAndVideoTasksAfterEachSession)
{
    auto stepped = NQTaskBaseClass::create<SteppedTask>();
    show(false, stepped);
    stepped->sessionFinish();
    // The step is put off until the event loop runs, so the count is still 0 here and reaches 1
    // during the wait.
    EXPECT_EQ(stepped->nextSessionCalls, 0) << "not inside the event";
    ASSERT_TRUE(waitFor([&] { return stepped->nextSessionCalls == 1; }));
    stepped->sessionError();
    ASSERT_TRUE(waitFor([&] { return stepped->nextSessionCalls == 2; }));
    // The wait above ends as soon as the count is 2. The extra 100 ms let surplus steps show up:
    // one step per event would bring the count to 4.
    plenvix::test::spin(100);
    EXPECT_EQ(stepped->nextSessionCalls, 2) << "one step per failed session, not one per event";
    EXPECT_TRUE(screen->lines().contains("info: 失败"));
}

#include "NQGenericLiveViewControllerTest.moc"
