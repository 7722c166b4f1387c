// Pictures of the test menu screens with targets stored, as a tester sees
// them: the menu with its advanced entries, the report menu page, the page-test targets with two
// checked, and the custom ping form with its address list open. Saved as
// PNG files when PLENVIX_SCREENSHOT_DIR names a folder
// (scripts/screenshots.sh); the test checks what the pictures show either
// way.
#include "ScreenshotWhenAsked.h"
#include "UserInput.h"
#include "TestMenuSupport.h"

#include "config/NQHttpConfig.h"
#include "config/NQPingConfig.h"
#include "platform/ui/Screenshot.h"
#include "platform/ui/SegmentedControl.h"

#include <QDir>

using namespace testmenu;
using plenvix::test::spin;
using plenvix::test::waitFor;

namespace {

class TestMenuScreens : public TestMenuFixture {
protected:
    void save(const QString& name)
    {
        spin(200);
        const QImage picture = Screenshot::render(window.get());
        EXPECT_FALSE(picture.isNull());
        saveScreenshotWhenAsked(window.get(), name);
    }
};

} // namespace

TEST_F(TestMenuScreens, MenuTypePageAndCustomForm)
{
    UserDefaults::standard().setBool(true, DefaultsKeys::FunctionAdvance);
    auto* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(menu->pingButton()->isHidden());
    save(QStringLiteral("testmenu-menu-advanced.png"));
    // The function entry's second page: the report menu.
    auto* entryScreen = dynamic_cast<NQTaskMainPagesViewController*>(navigation->topViewController());
    ASSERT_NE(entryScreen, nullptr);
    ASSERT_TRUE(entryScreen->pageController()->swipeForward());
    ASSERT_TRUE(waitFor([&] { return entryScreen->pages().at(1)->isAppeared(); }));
    save(QStringLiteral("testmenu-report-page.png"));

    const QStringList sites = {QStringLiteral("百度"), QStringLiteral("淘宝"), QStringLiteral("新浪"),
                               QStringLiteral("腾讯"), QStringLiteral("网易"), QStringLiteral("优酷")};
    for (const QString& site : sites)
        storeRow<NQHttpConfig>(1, site, {{"Dest", "http://127.0.0.1:9/" + site}});
    auto* pages = open<NQTaskSessionPagesViewController>(QStringLiteral("NQTaskSessionPagesVC"),
                                                         [](NQTaskSessionPagesViewController* p) { p->setTaskType(4); });
    ASSERT_NE(pages, nullptr);
    EXPECT_TRUE(plenvix::test::clickReaches(pages->selectionPage()->checkBoxes()[0]));
    EXPECT_TRUE(plenvix::test::clickReaches(pages->selectionPage()->checkBoxes()[4]));
    save(QStringLiteral("testmenu-type-page.png"));

    for (const QString& host : {QStringLiteral("114.114.114.114"), QStringLiteral("www.example.cn"), QStringLiteral("10.0.0.1")})
        storeRow<NQPingConfig>(1, host, {{"Dest", host}});
    pages = open<NQTaskSessionPagesViewController>(QStringLiteral("NQTaskSessionPagesVC"),
                                                    [](NQTaskSessionPagesViewController* p) { p->setTaskType(3); });
    ASSERT_NE(pages, nullptr);
    NQSessionSelectionViewController* selection = pages->selectionPage();
    EXPECT_TRUE(plenvix::test::clickReaches(selection->segmentedControl()->segmentButton(1)));
    EXPECT_TRUE(plenvix::test::reached(
        plenvix::test::clickAt(selection->comBox()->arrow(), selection->comBox()->arrow()->rect().center()),
        selection->comBox()->button()));
    ASSERT_TRUE(selection->comBox()->isOpen());
    save(QStringLiteral("testmenu-custom-ping.png"));
}

// The custom ping form with a package size that is no number: the alert
// that names the field, over the form.
TEST_F(TestMenuScreens, CustomFormAlertNamesTheWrongField)
{
    storeRow<NQPingConfig>(1, QStringLiteral("10.0.0.1"), {{"Dest", "10.0.0.1"}});
    auto* pages = open<NQTaskSessionPagesViewController>(QStringLiteral("NQTaskSessionPagesVC"),
                                                         [](NQTaskSessionPagesViewController* p) { p->setTaskType(3); });
    ASSERT_NE(pages, nullptr);
    NQSessionSelectionViewController* selection = pages->selectionPage();
    EXPECT_TRUE(plenvix::test::clickReaches(selection->segmentedControl()->segmentButton(1)));
    selection->PackageSizeField()->setText(QStringLiteral("abc"));
    selection->PackageCountField()->setText(QStringLiteral("-5"));
    EXPECT_TRUE(plenvix::test::clickReaches(selection->startButton()));
    AlertView* alert = AlertView::topAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), QStringLiteral("发包大小输入有误"));
    EXPECT_EQ(alert->message(), QStringLiteral("请输入0至65507之间的整数"));
    save(QStringLiteral("testmenu-custom-ping-alert.png"));
    EXPECT_TRUE(plenvix::test::clickAlertButton(alert, 0));
}

// The target selection's start button in a 320 x 568 view: 30 points in
// from either side, 154 above the bottom, 44 high, its title at 16.
TEST_F(TestMenuScreens, TargetSelectionStartButtonFrame)
{
    storeRow<NQHttpConfig>(1, QStringLiteral("百度"), {{"Dest", "http://127.0.0.1:9/"}});
    for (int type : {4, 3}) {
        SCOPED_TRACE(type);
        auto selection = board().instantiate<NQSessionSelectionViewController>(QStringLiteral("SessionSelectionVCID"));
        ASSERT_TRUE(selection);
        selection->setTaskType(type);
        QWidget* view = selection->view();
        ASSERT_EQ(view->size(), QSize(320, 568));
        EXPECT_EQ(selection->startButton()->geometry(), QRect(30, 414, 260, 44));
        EXPECT_EQ(selection->startButton()->font().pixelSize(), 16);
        EXPECT_EQ(selection->startButton()->text(), QStringLiteral("开始测试"));
    }
}
