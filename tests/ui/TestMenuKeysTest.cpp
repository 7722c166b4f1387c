// The function entry by the keyboard alone: the orange "网速测试" at the top
// is the first control after the bar's back button, Tab and Shift+Tab reach
// it in reading order, Return opens the speed-test picker, whose rows the
// arrows and Return choose; the page dots take Tab and turn to the report
// menu, whose rows the keys reach too.
#include "TestMenuSupport.h"
#include "ScreenshotWhenAsked.h"
#include "UserInput.h"

#include "config/NQHttpRateConfig.h"
#include "platform/ui/FocusMark.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/PageViewController.h"
#include "platform/ui/TableView.h"
#include "ui/reports/NQReportMainController.h"

#include <QPushButton>

using namespace testmenu;
using plenvix::test::keyToFocus;
using plenvix::test::spin;
using plenvix::test::waitFor;

namespace menukeys {

class MenuKeysTest : public TestMenuFixture {
protected:
    void key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        keyToFocus(window.get(), code, modifiers);
    }
};

} // namespace menukeys

using namespace menukeys;

TEST_F(MenuKeysTest, SpeedTestBannerIsInTheTabOrderAndOpensItsPickerByKeys)
{
    storeRow<NQHttpRateConfig>(6, QStringLiteral("下载"), {{"Dest", "http://127.0.0.1:9/d"}, {"TransMode", "1"}});
    auto* entryScreen = open<NQTaskMainPagesViewController>(QStringLiteral("FunctionEntryVID"));
    ASSERT_NE(entryScreen, nullptr);
    auto* menu = dynamic_cast<NQTaskMainViewController*>(entryScreen->pages().value(0).get());
    ASSERT_NE(menu, nullptr);
    QPushButton* banner = menu->entryButton(QStringLiteral("openSpeedTypeSelection"));
    QPushButton* firstEntry = menu->entryButton(QStringLiteral("startHttp"));
    ASSERT_NE(banner, nullptr);
    ASSERT_NE(firstEntry, nullptr);
    QWidget* back = navigation->navigationBar()->backButton();

    // Reading order: the bar's back button, the banner, the first row of entries.
    const QList<QWidget*> chain = FocusMark::tabChain(window.get());
    ASSERT_GE(chain.size(), 3);
    EXPECT_EQ(chain.mid(0, 3), (QList<QWidget*>{back, banner, firstEntry}));
    EXPECT_TRUE(chain.contains(entryScreen->pageControl())) << "the page dots are a stop too";

    // The window gave a control the focus as it came up: none yet.
    if (QWidget* focus = window->focusWidget())
        focus->clearFocus();
    key(Qt::Key_Tab);
    ASSERT_EQ(window->focusWidget(), back);
    key(Qt::Key_Tab);
    ASSERT_EQ(window->focusWidget(), banner) << "Tab reaches 网速测试";
    EXPECT_EQ(FocusMark::markedWidget(), banner);
    saveScreenshotWhenAsked(window.get(), QStringLiteral("speed-test-banner-focus.png"));
    key(Qt::Key_Tab);
    EXPECT_EQ(window->focusWidget(), firstEntry);
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(window->focusWidget(), banner) << "and so does Shift+Tab";

    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return dynamic_cast<NQSeedTypeSelectionTableViewController*>(navigation->topViewController()); }));
    auto* picker = dynamic_cast<NQSeedTypeSelectionTableViewController*>(navigation->topViewController());
    TableView* table = picker->tableView();
    key(Qt::Key_Down);
    EXPECT_EQ(window->focusWidget(), table);
    EXPECT_EQ(FocusMark::markedWidget(), table->cellForRowAtIndexPath({0, 0}));
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->textLabel()->text(), QStringLiteral("HTTP 测速"));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return liveOnTop() && liveOnTop()->task; }));
    EXPECT_EQ(liveOnTop()->task->taskType(), 8);
    navigation->popToViewController(entryScreen, false);
    ASSERT_TRUE(waitFor([&] { return entryScreen->isAppeared(); }));
    spin(300);
}

TEST_F(MenuKeysTest, PageDotsTurnToTheReportMenuWhoseRowsTheKeysReach)
{
    auto* entryScreen = open<NQTaskMainPagesViewController>(QStringLiteral("FunctionEntryVID"));
    ASSERT_NE(entryScreen, nullptr);
    PageControl* dots = entryScreen->pageControl();
    for (int i = 0; i < 40 && window->focusWidget() != dots; ++i)
        key(Qt::Key_Tab);
    ASSERT_EQ(window->focusWidget(), dots);
    key(Qt::Key_Right);
    PageViewController* pager = entryScreen->pageController();
    ASSERT_TRUE(waitFor([&] { return pager->viewControllers().value(0) == entryScreen->pages().at(1).get(); }));
    auto* reports = dynamic_cast<NQReportMainController*>(entryScreen->pages().at(1).get());
    ASSERT_NE(reports, nullptr);
    spin(50);
    TableView* table = reports->tableView();
    ASSERT_TRUE(FocusMark::tabChain(window.get()).contains(table));
    for (int i = 0; i < 10 && window->focusWidget() != table; ++i)
        key(Qt::Key_Tab);
    ASSERT_EQ(window->focusWidget(), table);
    EXPECT_EQ(FocusMark::markedWidget(), table->cellForRowAtIndexPath({0, 0}));
    key(Qt::Key_Down);
    EXPECT_EQ(FocusMark::markedWidget(), table->cellForRowAtIndexPath({0, 1}));
}
