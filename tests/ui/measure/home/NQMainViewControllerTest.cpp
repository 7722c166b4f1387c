// The home screen offscreen: the registration screen when no own number is
// stored, the screens each action opens (stand-in screens registered under
// their identifiers) and the set-up they get, the checks before a plan, the
// alerts of the own-number prompt and of the registration upload, the
// home-city line, the shake detection and the layout at two window widths.
#include "../../HomeScreenSupport.h"
#include "UserInput.h"

#include "config/NQHttpRateConfig.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/PopupMenu.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ShareSheet.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/TextField.h"
#include "ui/measure/home/NQMotionManager.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPointer>

using plenvix::test::spin;
using plenvix::test::waitFor;

namespace {

// A screen standing in for one the home screen opens: it takes a delegate
// the way the complaint form does and counts the configuration screen's
// update action.
class StandInScreen : public ViewController {
    Q_OBJECT
    Q_PROPERTY(QObject* delegate MEMBER delegate)
public:
    QObject* delegate = nullptr;
    int updateClicks = 0;
    Q_INVOKABLE void onBarButtonItemClick() { ++updateClicks; }
};

class HomeScreenTest : public HomeScreenFixture {
protected:
    void registerStandIns(const QStringList& identifiers)
    {
        for (const QString& id : identifiers)
            board().registerViewController<StandInScreen>(id);
    }
    StandInScreen* top() const { return qobject_cast<StandInScreen*>(navigation->topViewController()); }
};

void addRateTarget()
{
    NQHttpRateConfig row;
    row.commit();
}

} // namespace

TEST_F(HomeScreenTest, WithoutOwnNumberTheRegistrationScreenIsPresented)
{
    board().registerViewController(QStringLiteral("RegisterNVCID"), [] {
        return std::make_shared<NavigationController>(std::make_shared<StandInScreen>());
    });
    showHome();
    ASSERT_TRUE(waitFor([this] { return home->presentedViewController() != nullptr; }));
    EXPECT_EQ(home->presentedViewController()->storyboardIdentifier(), QStringLiteral("RegisterNVCID"));
    EXPECT_EQ(radioStarts, 0);
    // Without a number the test script is not fetched either.
    spin(200);
    EXPECT_EQ(home->configRequest(), nullptr);
    EXPECT_TRUE(peer->requests().isEmpty());
}

TEST_F(HomeScreenTest, WithOwnNumberTheRadioMonitorStartsAndNothingIsPresented)
{
    board().registerViewController<StandInScreen>(QStringLiteral("RegisterNVCID"));
    UserDefaults::standard().setString(QStringLiteral("13800138000"), DefaultsKeys::PhoneNumber);
    showHome();
    spin(100);
    EXPECT_EQ(home->presentedViewController(), nullptr);
    EXPECT_EQ(radioStarts, 1);
}

TEST_F(HomeScreenTest, MissingRegistrationScreenShowsNothing)
{
    showHome();
    spin(100);
    EXPECT_EQ(home->presentedViewController(), nullptr);
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
}

// Each action pushes the screen of its identifier onto the home screen's
// navigation controller; without such a screen it opens nothing.
TEST_F(HomeScreenTest, EachActionOpensItsIdentifier)
{
    const QList<std::pair<const char*, QString>> actions = {
        {"feedbackAction", QStringLiteral("NQIssueViewController")},
        {"FunctionConfigAction", QStringLiteral("NQConfigMainViewController")},
        {"bsMapButtonAction", QStringLiteral("AttachmentVCID")},
        {"SystemSettingsAction", QStringLiteral("SystemSettingsVID")},
        {"CurrentNetworkAction", QStringLiteral("CurrentNetworkVID")},
        {"FunctionEntryAction", QStringLiteral("FunctionEntryVID")},
    };
    showHome();
    for (const auto& [action, identifier] : actions) {
        QPushButton* b = button(action);
        ASSERT_NE(b, nullptr) << action;
        EXPECT_TRUE(plenvix::test::clickReaches(b));
        spin(50);
        EXPECT_EQ(navigation->viewControllers().size(), 1) << action << " opened something unregistered";
    }

    for (const auto& [action, identifier] : actions)
        board().registerViewController<StandInScreen>(identifier);
    for (const auto& [action, identifier] : actions) {
        EXPECT_TRUE(plenvix::test::clickReaches(button(action)));
        ASSERT_TRUE(waitFor([this] { return navigation->viewControllers().size() == 2 && top(); })) << action;
        EXPECT_EQ(top()->storyboardIdentifier(), identifier) << action;
        if (identifier == QLatin1String("NQIssueViewController")) {
            EXPECT_EQ(top()->delegate, home.get());
        } else if (identifier == QLatin1String("NQConfigMainViewController")) {
            EXPECT_EQ(top()->title(), QStringLiteral("业务配置"));
            BarButtonItem* update = top()->navigationItem()->rightBarButtonItem();
            ASSERT_NE(update, nullptr);
            EXPECT_EQ(update->title(), QStringLiteral("更新配置"));
            EXPECT_TRUE(update->isEnabled());
            EXPECT_TRUE(plenvix::test::clickRightItemOf(top()));
            EXPECT_EQ(top()->updateClicks, 1);
        } else {
            EXPECT_EQ(top()->delegate, nullptr);
        }
        navigation->popViewControllerAnimated(false);
        ASSERT_TRUE(waitFor([this] { return home->isAppeared(); }));
    }
}

TEST_F(HomeScreenTest, IssueSegueHandsTheHomeScreenToTheForm)
{
    board().registerViewController<StandInScreen>(QStringLiteral("NQIssueViewController"));
    board().registerSegue(QStringLiteral("IssueSegue"), QStringLiteral("NQIssueViewController"));
    showHome();
    ASSERT_TRUE(home->performSegueWithIdentifier(QStringLiteral("IssueSegue")));
    ASSERT_TRUE(waitFor([this] { return top() != nullptr; }));
    EXPECT_EQ(top()->delegate, home.get());
}

// The share sheet carries the invitation text, the picture and the
// download page; copying and saving the picture are left out.
TEST_F(HomeScreenTest, ShareOffersTheDownloadPage)
{
    showHome();
    EXPECT_TRUE(plenvix::test::clickReaches(button("share")));
    ShareSheet* sheet = ShareSheet::visibleSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->items().text, QStringLiteral("我正在使用洛维克，您也下载试试吧！"));
    EXPECT_TRUE(sheet->items().url.isValid());
    QStringList types;
    for (const auto& activity : sheet->activities())
        types << activity->activityType();
    EXPECT_FALSE(types.contains(ShareSheet::CopyActivityType));
    EXPECT_FALSE(types.contains(ShareSheet::SaveImageActivityType));
    EXPECT_TRUE(types.contains(ShareSheet::OpenLinkActivityType));
    sheet->cancel();
    EXPECT_EQ(ShareSheet::visibleSheet(), nullptr);
}

// The share sheet by the keyboard alone: Space on the focused share button
// opens it; Down through its activities to "取消" and Return closes it as a
// cancel; Escape closes it too; the focus is back on the share button.
TEST_F(HomeScreenTest, TheShareSheetAnswersTheKeys)
{
    showHome();
    const auto key = [this](Qt::Key code, const QString& text = QString()) {
        QWidget* target = window->focusWidget() ? window->focusWidget() : window.get();
        QKeyEvent down(QEvent::KeyPress, code, Qt::NoModifier, text);
        QCoreApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, code, Qt::NoModifier, text);
        QCoreApplication::sendEvent(target, &up);
    };
    QPushButton* share = button("share");
    ASSERT_NE(share, nullptr);
    for (int i = 0; i < 30 && window->focusWidget() != share; ++i)
        key(Qt::Key_Tab);
    ASSERT_EQ(window->focusWidget(), share) << "Tab reaches the share button";
    for (const char* way : {"Return on 取消", "Escape"}) {
        SCOPED_TRACE(way);
        key(Qt::Key_Space, QStringLiteral(" "));
        ShareSheet* sheet = ShareSheet::visibleSheet();
        ASSERT_NE(sheet, nullptr);
        QPointer<ShareSheet> held(sheet);
        if (std::string(way) == "Escape") {
            key(Qt::Key_Escape, QStringLiteral("\x1b"));
        } else {
            // The activities, then "取消".
            for (int i = 0; i <= int(sheet->activities().size()); ++i)
                key(Qt::Key_Down);
            key(Qt::Key_Return, QStringLiteral("\r"));
        }
        EXPECT_EQ(ShareSheet::visibleSheet(), nullptr);
        EXPECT_EQ(ActionSheet::visibleSheet(), nullptr);
        EXPECT_EQ(window->focusWidget(), share);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The one-key button needs HTTP rate targets and a reachable network; the
// FTP button only the network; each refusal is one alert and starts nothing.
TEST_F(HomeScreenTest, PlanButtonsRefuseWithoutTargetsOrNetwork)
{
    showHome();
    EXPECT_TRUE(plenvix::test::clickReaches(button("onOneKeyBtnClick")));
    ASSERT_EQ(AlertView::visibleAlerts().size(), 1);
    AlertView* alert = AlertView::topAlert();
    EXPECT_EQ(alert->title(), QString());
    EXPECT_EQ(alert->message(), QStringLiteral("请先更新业务配置"));
    EXPECT_EQ(alert->buttonTitles(), QStringList{QStringLiteral("确定")});
    EXPECT_TRUE(plenvix::test::clickAlertButton(alert, 0));
    ASSERT_TRUE(waitFor([] { return AlertView::visibleAlerts().isEmpty(); }));

    addRateTarget();
    reachability = NetworkReachability::NotReachable;
    for (const char* action : {"onOneKeyBtnClick", "onNetworkTestBtnClick"}) {
        EXPECT_TRUE(plenvix::test::clickReaches(button(action)));
        ASSERT_EQ(AlertView::visibleAlerts().size(), 1) << action;
        alert = AlertView::topAlert();
        EXPECT_EQ(alert->title(), QStringLiteral("网络错误，请检查网络设置。")) << action;
        EXPECT_EQ(alert->message(), QString());
        EXPECT_EQ(alert->buttonTitles(), QStringList{QStringLiteral("确定")});
        // While an alert of the home screen shows, the accelerometer rests.
        EXPECT_FALSE(home->motionManager()->isAccelerometerActive());
        EXPECT_TRUE(plenvix::test::clickAlertButton(alert, 0));
        ASSERT_TRUE(waitFor([] { return AlertView::visibleAlerts().isEmpty(); }));
        EXPECT_TRUE(home->motionManager()->isAccelerometerActive());
        EXPECT_EQ(navigation->viewControllers().size(), 1);
    }
}

// The registration upload's outcomes: success is one plain alert and the
// registration mark; failure offers a retry, and "稍后注册" does nothing.
TEST_F(HomeScreenTest, RegistrationUploadAlerts)
{
    UserDefaults::standard().setString(QStringLiteral("13800138000"), DefaultsKeys::PhoneNumber);
    showHome();
    home->onLogUploadSuccess();
    ASSERT_EQ(AlertView::visibleAlerts().size(), 1);
    AlertView* alert = AlertView::topAlert();
    EXPECT_EQ(alert->title(), QStringLiteral("注册成功"));
    EXPECT_EQ(alert->message(), QString());
    EXPECT_EQ(alert->buttonTitles(), QStringList{QStringLiteral("确定")});
    EXPECT_EQ(alert->delegate(), nullptr);
    EXPECT_EQ(UserDefaults::standard().stringForKey(DefaultsKeys::RegistDate), QStringLiteral("YES"));
    EXPECT_TRUE(plenvix::test::clickAlertButton(alert, 0));
    ASSERT_TRUE(waitFor([] { return AlertView::visibleAlerts().isEmpty(); }));

    for (auto failure : {&NQMainViewController::onLogUploadFailed, &NQMainViewController::onLogUploadTimeout}) {
        ((*home).*failure)();
        ASSERT_EQ(AlertView::visibleAlerts().size(), 1);
        alert = AlertView::topAlert();
        EXPECT_EQ(alert->title(), QStringLiteral("注册失败"));
        EXPECT_EQ(alert->message(), QStringLiteral("是否继续注册或者以后在系统设置中手动注册？"));
        EXPECT_EQ(alert->buttonTitles(), (QStringList{QStringLiteral("继续注册"), QStringLiteral("稍后注册")}));
        EXPECT_EQ(alert->tag(), NQMainViewController::kRegistFailedTag);
        EXPECT_EQ(alert->delegate(), home.get());
        EXPECT_TRUE(plenvix::test::clickAlertButton(alert, 1));
        ASSERT_TRUE(waitFor([] { return AlertView::visibleAlerts().isEmpty(); }));
    }
    spin(300);
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
}

// The own-number prompt repeats until a number of 11 digits is entered,
// which is stored and starts the radio monitor.
TEST_F(HomeScreenTest, OwnNumberPromptRepeatsUntilValid)
{
    board().registerViewController<StandInScreen>(QStringLiteral("RegisterNVCID"));
    showHome();
    home->dismissViewControllerAnimated(false);
    home->authSuccess(QStringLiteral("1"));
    const struct {
        QString entry;
        bool accepted;
    } cases[] = {{QStringLiteral("1380013800"), false}, {QStringLiteral(""), false}, {QStringLiteral("99999999999"), true}};
    for (const auto& c : cases) {
        ASSERT_TRUE(waitFor([] { return AlertView::visibleAlerts().size() == 1; }));
        AlertView* prompt = AlertView::topAlert();
        EXPECT_EQ(prompt->title(), QStringLiteral("请输入本机号码"));
        EXPECT_EQ(prompt->tag(), NQMainViewController::kPhoneNumberPromptTag);
        EXPECT_EQ(prompt->alertViewStyle(), AlertView::Style::PlainTextInput);
        EXPECT_EQ(prompt->buttonTitles(), QStringList{QStringLiteral("确定")});
        ASSERT_NE(prompt->textFieldAtIndex(0), nullptr);
        prompt->textFieldAtIndex(0)->setText(c.entry);
        EXPECT_TRUE(plenvix::test::clickAlertButton(prompt, 0));
        if (!c.accepted) {
            const QString again = QStringLiteral("无效手机号(%1)，请重新输入。").arg(c.entry);
            EXPECT_TRUE(waitFor([&] {
                return AlertView::visibleAlerts().size() == 1 && AlertView::topAlert()->message() == again;
            })) << c.entry.toStdString();
            EXPECT_EQ(radioStarts, 0);
        }
    }
    ASSERT_TRUE(waitFor([] { return AlertView::visibleAlerts().isEmpty(); }));
    EXPECT_EQ(UserDefaults::standard().stringForKey(DefaultsKeys::PhoneNumber), QStringLiteral("99999999999"));
    EXPECT_EQ(radioStarts, 1);
}

// A refused or unreachable device check shows its alert with tag 101; the
// feature check with an empty base-station table shows the missing-data
// alert and opens no map.
TEST_F(HomeScreenTest, AuthorisationAlerts)
{
    board().registerViewController<StandInScreen>(QStringLiteral("BSMap"));
    board().registerSegue(QStringLiteral("BSMapSegue"), QStringLiteral("BSMap"));
    UserDefaults::standard().setString(QStringLiteral("13800138000"), DefaultsKeys::PhoneNumber);
    showHome();

    home->authSuccess(QStringLiteral("0"));
    ASSERT_EQ(AlertView::visibleAlerts().size(), 1);
    EXPECT_EQ(AlertView::topAlert()->title(), QStringLiteral("未注册(请在服务器增加授权)"));
    EXPECT_EQ(AlertView::topAlert()->tag(), NQMainViewController::kDeviceAuthTag);
    AlertView::topAlert()->dismissWithClickedButtonIndex(0, false);

    reachability = NetworkReachability::NotReachable;
    home->isAuthFeature();
    ASSERT_EQ(AlertView::visibleAlerts().size(), 1);
    EXPECT_EQ(AlertView::topAlert()->title(), QStringLiteral("授权失败"));
    EXPECT_EQ(AlertView::topAlert()->message(), QStringLiteral("请确认手机网络是否连接"));
    EXPECT_EQ(AlertView::topAlert()->tag(), NQMainViewController::kFeatureAuthTag);
    EXPECT_TRUE(plenvix::test::clickAlertButton(AlertView::topAlert(), 0));
    ASSERT_TRUE(waitFor([] { return AlertView::visibleAlerts().isEmpty(); }));

    home->authSuccessFeature(QStringLiteral("1"));
    ASSERT_EQ(AlertView::visibleAlerts().size(), 1);
    EXPECT_EQ(AlertView::topAlert()->title(), QStringLiteral("当前没有基站地图数据，请先到系统设置中下载。"));
    EXPECT_EQ(navigation->viewControllers().size(), 1);
    EXPECT_TRUE(plenvix::test::clickAlertButton(AlertView::topAlert(), 0));

    home->authSuccessFeature(QStringLiteral("0"));
    ASSERT_TRUE(waitFor([] { return AlertView::visibleAlerts().size() == 1; }));
    EXPECT_EQ(AlertView::topAlert()->title(), QStringLiteral("该功能未授权(请在服务器增加授权)"));
    EXPECT_FALSE(AlertView::topAlert()->message().isEmpty());
}

// Any change of the user defaults refreshes the home-city line.
TEST_F(HomeScreenTest, HomeCityLineFollowsTheDefaults)
{
    showHome();
    EXPECT_EQ(home->locationLabel()->text(), QStringLiteral("💡 手机归属地:未知 💡"));
    UserDefaults::standard().setString(QStringLiteral("宁波"), DefaultsKeys::PhoneLocationCity);
    ASSERT_TRUE(waitFor([this] { return home->locationLabel()->text() == QStringLiteral("💡 手机归属地:宁波 💡"); }));
}

// A shake is a magnitude strictly above the limit: 6.5 g on a screen of
// 640 x 1136 pixels, 3.0 g on any other. It ends the updates until the
// screen appears again.
TEST_F(HomeScreenTest, ShakeIsAMagnitudeAboveTheScreensLimit)
{
    showHome();
    const struct {
        QSize pixels;
        double x, y, z;
        bool shake;
    } cases[] = {
        {{640, 1136}, 6.5, 0, 0, false}, {{640, 1136}, 0, 6.6, 0, true}, {{640, 1136}, 3, 4, 0, false},
        {{1080, 1920}, 3, 4, 0, true},   {{1080, 1920}, 0, 0, 3.0, false}, {{1080, 1920}, 1.8, 1.8, 1.8, true},
    };
    for (const auto& c : cases) {
        screenPixels = c.pixels;
        home->startAccelerometer();
        ASSERT_TRUE(home->motionManager()->isAccelerometerActive());
        home->outputAccelertionData(c.x, c.y, c.z);
        EXPECT_EQ(!home->motionManager()->isAccelerometerActive(), c.shake)
            << c.pixels.width() << "x" << c.pixels.height() << " " << c.x << "," << c.y << "," << c.z;
    }
    EXPECT_DOUBLE_EQ(home->motionManager()->accelerometerUpdateInterval(), 0.1);

    // Appearing again restarts the updates; leaving the screen or the
    // application stops them.
    home->outputAccelertionData(9, 9, 9);
    ASSERT_FALSE(home->motionManager()->isAccelerometerActive());
    appearAgain();
    EXPECT_TRUE(home->motionManager()->isAccelerometerActive());
    Application::sharedApplication().setWindowMinimized(true);
    EXPECT_FALSE(home->motionManager()->isAccelerometerActive());
    Application::sharedApplication().setWindowMinimized(false);
    EXPECT_TRUE(home->motionManager()->isAccelerometerActive());
    navigation->pushViewController(std::make_shared<ViewController>(), false);
    ASSERT_TRUE(waitFor([this] { return home->appearance() == ViewController::Appearance::Disappeared; }));
    EXPECT_FALSE(home->motionManager()->isAccelerometerActive());
}

// Without an accelerometer the shake stays one menu entry away.
TEST_F(HomeScreenTest, ShakeIsReachableFromTheMenu)
{
    showHome();
    QWidget* view = home->view();
    plenvix::test::rightClickInWindow(view->window(), view->mapTo(view->window(), QPoint(20, 20)));
    PopupMenu* menu = PopupMenu::visibleMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->titles(), QStringList{QStringLiteral("摇一摇")});
    EXPECT_TRUE(plenvix::test::clickMenuItem(menu, 0));
    EXPECT_EQ(PopupMenu::visibleMenu(), nullptr);
}

// Every appearance hides the maker's labels and sets the title; the layout
// keeps its proportions when the window is twice as wide.
TEST_F(HomeScreenTest, AppearanceAndScaledLayout)
{
    showHome();
    EXPECT_EQ(home->title(), QStringLiteral("塔莫兰"));
    EXPECT_TRUE(home->companyLabel()->isHidden());
    EXPECT_TRUE(home->rightLabel()->isHidden());
    EXPECT_TRUE(home->logoImageView()->isHidden());
    EXPECT_TRUE(home->deviceInfoTextView()->text().isEmpty());

    const QStringList names = {"onOneKeyBtnClick", "onNetworkTestBtnClick", "networkSpeedTestAction", "share",
                               "feedbackAction", "SystemSettingsAction", "CurrentNetworkAction", "FunctionEntryAction",
                               "FunctionConfigAction", "bsMapButtonAction"};
    QHash<QString, QRect> at320;
    for (const QString& name : names) {
        QPushButton* b = button(name.toLatin1().constData());
        ASSERT_NE(b, nullptr) << name.toStdString();
        EXPECT_TRUE(b->isVisible()) << name.toStdString();
        EXPECT_TRUE(home->view()->rect().contains(b->geometry())) << name.toStdString();
        at320[name] = b->geometry();
    }
    plenvix::test::saveScreenshot(window.get(), QStringLiteral("home-screen"));

    window->resize(Window::DesignWidth * 2, Window::DesignHeight * 2);
    ASSERT_TRUE(waitFor([this] { return home->view()->width() == Window::DesignWidth * 2; }));
    for (const QString& name : names) {
        const QRect r = button(name.toLatin1().constData())->geometry();
        EXPECT_NEAR(r.width(), at320[name].width() * 2, 2) << name.toStdString();
        EXPECT_NEAR(r.left(), at320[name].left() * 2, 2) << name.toStdString();
    }
}

#include "NQMainViewControllerTest.moc"
