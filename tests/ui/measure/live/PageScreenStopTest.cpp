// The page screen's list once the run has stopped, on events shaped like
// the page task's: the page under test and the pages still waiting no
// longer say "测试中……" or "等待……" after a stop (the tester's, or a test
// that cannot run); what was fetched keeps its result.
#include "UserInput.h"
#include "platform/ui/NavigationController.h"
#include "FreshDatabase.h"
#include "../../LiveScreenRoad.h"
#include "LiveScreenRun.h"
#include "PlayedTask.h"
#include "ScreenshotWhenAsked.h"
#include "WaitFor.h"

#include "config/NQHttpConfig.h"
#include "engine/NQCannotRun.h"
#include "engine/NQTaskBaseClass.h"
#include "engine/NQTaskManager.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "ui/measure/live/NQHttpViewController.h"

#include <gtest/gtest.h>

using namespace plenvix::test;
using liveroad::firstSection;

namespace {

class PageScreenStop : public FreshDatabase {
protected:
    void SetUp() override
    {
        FreshDatabase::SetUp();
        run = std::make_unique<LiveScreenRun>();
        run->window->resize(320, 480);
        record = std::make_shared<NQTaskManager>();
        record->setTaskType(4);
        record->commit();
        task = NQTaskBaseClass::create<PlayedTask>();
        NQConfigRows rows;
        for (const char* name : {"门户", "新闻", "视频"}) {
            auto row = std::make_shared<NQHttpConfig>();
            row->setDesName(QString::fromUtf8(name));
            row->setDest(QStringLiteral("http://127.0.0.1:9/"));
            rows << row;
        }
        task->setSessionArray(rows);
        record->setTaskClass(task);
        screen = std::make_shared<NQHttpViewController>();
        screen->setTaskManager(record);
        task->setTaskDelegate(screen.get());
        run->navigation->pushViewController(screen, false);
        ASSERT_TRUE(waitFor([&] { return screen->isAppeared(); }));
    }
    void TearDown() override
    {
        run.reset();
        FreshDatabase::TearDown();
    }
    // The first page fetched, the second under test.
    void runUntilTheSecondPage()
    {
        task->start();
        task->info({{"url", "门户"}, {"STATE", "1"}, {"PACKETDELAY", "12"}, {"PAGEDELAY", "80"}});
        task->info({{"url", "新闻"}, {"STATE", "3"}});
        ASSERT_EQ(firstSection(screen->resultTableView()),
                  (QStringList{"门户 打开成功 | 首包时延12 ms, 页面打开时延80 ms ,Web时延-- ms", "新闻  | 测试中……",
                               "视频 | 等待……"}));
    }

    std::unique_ptr<LiveScreenRun> run;
    std::shared_ptr<NQTaskManager> record;
    std::shared_ptr<PlayedTask> task;
    std::shared_ptr<NQHttpViewController> screen;
};

} // namespace

// "停止测试" while the second page is under test: after the cancel alert,
// and once it is answered, the list says what happened to each page.
TEST_F(PageScreenStop, AStopLeavesNoPageUnderTestOrWaiting)
{
    ASSERT_NO_FATAL_FAILURE(runUntilTheSecondPage());
    plenvix::test::clickBarRight(screen->navigationController()->navigationBar());
    ASSERT_NE(screen->cancelAlert(), nullptr);
    EXPECT_EQ(screen->cancelAlert()->title(), "网页浏览已取消");
    const QStringList stopped = {"门户 打开成功 | 首包时延12 ms, 页面打开时延80 ms ,Web时延-- ms", "新闻  | 测试取消",
                                 "视频 | 测试取消"};
    EXPECT_EQ(firstSection(screen->resultTableView()), stopped);
    screen->cancelAlert()->clickButtonAtIndex(0);
    spin(600); // the delayed label update of the last event has run
    EXPECT_EQ(firstSection(screen->resultTableView()), stopped);
    EXPECT_EQ(screen->stopItem()->title(), "测试取消");
    saveScreenshotWhenAsked(run->window.get(), QStringLiteral("page-test-after-stop.png"));
}

// A test that cannot run ends the same way, with the failed test's title.
TEST_F(PageScreenStop, ATestThatCannotRunLeavesNoPageUnderTest)
{
    ASSERT_NO_FATAL_FAILURE(runUntilTheSecondPage());
    screen->onTaskError(NQCannotRun::info(QStringLiteral("libplenvix-webengine.so"), QStringLiteral("没有找到")));
    const QStringList rows = firstSection(screen->resultTableView());
    EXPECT_EQ(rows.value(1), "新闻  | 测试失败");
    EXPECT_EQ(rows.value(2), "视频 | 测试失败");
    for (AlertView* alert : AlertView::visibleAlerts())
        alert->dismissWithClickedButtonIndex(0, false);
}
