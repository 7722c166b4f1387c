// The configuration and settings screens as the application's storyboard
// makes them: the home screen's "业务配置" and "系统设置" open them, and the
// screenshot command renders each of them (the group list and detail over
// the default test script).
#include "FreshDatabase.h"
#include "UserInput.h"
#include "QtGTestPrinters.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "app/MainStoryboard.h"
#include "core/DefaultsKeys.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/UIAnimation.h"
#include "platform/ui/Window.h"
#include "ui/measure/home/NQMainViewController.h"
#include "ui/reports/NQConfigMainViewController.h"
#include "ui/reports/NQReportMainController.h"
#include "ui/reports/NQSettingConfigDownload.h"
#include "ui/reports/NQSettingHistory.h"
#include "ui/reports/NQSettingsViewController.h"

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>

using plenvix::test::waitFor;

namespace {

// Each test gets a fresh database and a home screen that sees a registered tester and fixed device
// answers. The window is a member so that TearDown can end it at a chosen moment, also after a
// failed assertion has left the test early.
class ConfigStoryboardTest : public FreshDatabase {
protected:
    void SetUp() override
    {
        FreshDatabase::SetUp();
        UIAnimation::setAnimationsEnabled(false);
        UserDefaults& defaults = UserDefaults::standard();
        // A registered tester whose script was fetched today: the home
        // screen presents nothing and asks the server nothing.
        defaults.setString(QStringLiteral("13800138000"), DefaultsKeys::PhoneNumber);
        // Both this date and the number above are needed: one keeps the registration away, the
        // other the fetch of the script.
        defaults.setObject(QDateTime::currentDateTime(), DefaultsKeys::UpdateConfigDate);
        // Fixed answers keep the machine's own network, radio, location and screen out of the
        // result.
        NQMainViewController::DeviceHooks hooks;
        hooks.reachability = [] { return NetworkReachability::ReachableViaWiFi; };
        hooks.startRadioMonitor = [] {};
        hooks.currentCity = [] { return QStringLiteral("杭州"); };
        hooks.screenPixels = [] { return QSize(1080, 1920); };
        NQMainViewController::setDeviceHooks(hooks);
    }
    void TearDown() override
    {
        // The window goes first, so that the screens it holds end while the fixed hooks and the
        // database are still in place.
        window.reset();
        NQMainViewController::setDeviceHooks({});
        // The defaults outlive the fixture; a later test would otherwise start with a registered
        // tester.
        for (const QString& key : {DefaultsKeys::PhoneNumber, DefaultsKeys::UpdateConfigDate})
            UserDefaults::standard().removeObject(key);
        FreshDatabase::TearDown();
    }

    std::unique_ptr<Window> window;
};

// Each comparison adds 1 or 0. The grey value runs from 0 to 255, so 128 splits it in half: black
// text (0) counts, a white background (255) does not. The screenshot test below asks for more than
// 500 such pixels in a strip 400 pixels high.
int darkPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qGray(image.pixel(x, y)) < 128;
    return count;
}

} // namespace

// Both buttons are tried from the same home screen, one after the other, so the second round also
// shows that the home screen still works after a return.
TEST_F(ConfigStoryboardTest, HomeScreenOpensTheConfigurationMenuAndTheSettings)
{
    Storyboard& board = MainStoryboard::registerScreens();
    std::shared_ptr<ViewController> root = board.instantiateInitialViewController();
    auto* navigation = qobject_cast<NavigationController*>(root.get());
    ASSERT_NE(navigation, nullptr);
    window = std::make_unique<Window>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    ViewController* home = navigation->topViewController();
    ASSERT_TRUE(waitFor([home] { return home->isAppeared(); }));

    struct Case {
        const char* button;
        const char* title;
    };
    // The first text is the button's object name, by which it is found in the view; the second is
    // the title expected on the opened screen. The titles are not Latin-1 and must be read as
    // UTF-8.
    for (const Case& c : {Case{"FunctionConfigAction", "业务配置"}, Case{"SystemSettingsAction", "系统设置"}}) {
        SCOPED_TRACE(c.button);
        auto* button = home->view()->findChild<QPushButton*>(QString::fromLatin1(c.button));
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(plenvix::test::clickReaches(button));
        // Being appeared is not enough: right after the click the home screen may still be on top,
        // and it has appeared already.
        ASSERT_TRUE(waitFor([&] { return navigation->topViewController() != home && navigation->topViewController()->isAppeared(); }));
        ViewController* opened = navigation->topViewController();
        EXPECT_EQ(opened->title(), QString::fromUtf8(c.title));
        // The class of the opened screen chooses the check. A screen that is neither the menu nor
        // the settings fails at the assertion in the other branch.
        if (auto* menu = qobject_cast<NQConfigMainViewController*>(opened)) {
            ASSERT_NE(menu->navigationItem()->rightBarButtonItem(), nullptr);
            EXPECT_EQ(menu->navigationItem()->rightBarButtonItem()->title(), QStringLiteral("更新配置"));
        } else {
            auto* settings = qobject_cast<NQSettingsViewController*>(opened);
            ASSERT_NE(settings, nullptr);
            EXPECT_EQ(settings->itemsArray().size(), 7u);
        }
        // The next round clicks a button of the home screen, so it must be back first. The pointer
        // to the opened screen is not used after this.
        navigation->popViewControllerAnimated(false);
        ASSERT_TRUE(waitFor([home] { return home->isAppeared(); }));
    }
}

// The rows that the settings screen does not show reach the real screens of
// the storyboard all the same.
TEST_F(ConfigStoryboardTest, HiddenSettingsRowsOpenTheReportAndConfigurationMenus)
{
    Storyboard& board = MainStoryboard::registerScreens();
    auto settings = board.instantiate<NQSettingsViewController>(NQSettingsViewController::StoryboardIdentifier);
    ASSERT_NE(settings, nullptr);
    // The rows open their screens on a navigation stack, so the settings screen is made the root
    // of one here instead of being reached from the home screen.
    auto navigation = std::make_shared<NavigationController>(settings);
    window = std::make_unique<Window>();
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    ASSERT_TRUE(waitFor([&] { return settings->isAppeared(); }));

    // This row is not among the seven in itemsArray(), so it is made directly, with the settings
    // screen as its controller, and tapped by calling didSelect().
    auto history = NQSettingItemBase::create<NQSettingHistory>(settings.get());
    history->didSelect();
    // The cast gives null until a screen of this class is on top, so one wait covers both the
    // change of screen and its kind.
    ASSERT_TRUE(waitFor([&] { return qobject_cast<NQReportMainController*>(navigation->topViewController()); }));
    EXPECT_EQ(navigation->topViewController()->title(), QStringLiteral("测试历史记录"));
    navigation->popViewControllerAnimated(false);
    // The second row starts from the settings screen again, not from the history menu.
    ASSERT_TRUE(waitFor([&] { return settings->isAppeared(); }));

    auto config = NQSettingItemBase::create<NQSettingConfigDownload>(settings.get());
    config->didSelect();
    ASSERT_TRUE(waitFor([&] { return qobject_cast<NQConfigMainViewController*>(navigation->topViewController()); }));
    EXPECT_EQ(navigation->topViewController()->title(), QStringLiteral("业务配置"));
}

// The application runs as a separate process for each screen, so the fixture's hooks and defaults
// would not reach it and a plain test is enough.
TEST(ConfigScreenshots, CommandRendersEachScreen)
{
    // A folder of this process's own: the whole-executable run renders the
    // same screens at the same time.
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    for (const char* id : {"NQConfigMainViewController", "SystemSettingsVID", "NQConfigListViewController",
                            "NQConfigDetailViewController"}) {
        SCOPED_TRACE(id);
        const QString path = out.filePath(QString::fromLatin1(id) + QStringLiteral(".png"));
        QByteArray output;
        // What the command printed is shown when it does not exit with 0.
        ASSERT_EQ(plenvix::test::runCommand(plenvix::test::appExecutable(), {"--screenshot", QString::fromLatin1(id), path}, 60000, &output),
                  0)
            << output.toStdString();
        // A missing or unreadable picture loads as a null image, so this also proves that the file
        // was written.
        const QImage image(path);
        ASSERT_FALSE(image.isNull());
        // Two pixels for each design point: 320 points across give 640 pixels.
        EXPECT_EQ(image.size(), QSize(Window::DesignWidth * 2, Window::DesignHeight * 2));
        // Rows of text below the bar: the list is not empty.
        EXPECT_GT(darkPixels(image.copy(0, 88, image.width(), 400)), 500);
    }
}
