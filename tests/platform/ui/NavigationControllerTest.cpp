#include "ScreenTestSupport.h"
#include "UserInput.h"
#include "WaitFor.h"

#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ScrollView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QTimer>
#include <QVBoxLayout>

using plenvix::test::spin;
using plenvix::test::waitFor;

namespace {

// A plan runner's view of navigation: the delegate that hears each screen shown.
class ShowRecorder : public QObject, public NavigationControllerDelegate {
public:
    explicit ShowRecorder(QStringList* log) : m_log(log) {}
    void navigationControllerWillShowViewController(NavigationController*, ViewController* vc, bool) override
    {
        m_log->append("willShow " + screenName(vc));
    }
    void navigationControllerDidShowViewController(NavigationController*, ViewController* vc, bool animated) override
    {
        m_log->append(QStringLiteral("didShow %1%2").arg(screenName(vc), animated ? " animated" : ""));
    }

private:
    QStringList* m_log;
};

class NavigationTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        UIAnimation::setAnimationsEnabled(GetParam());
        home = std::make_shared<LoggingScreen>("home", &log);
        nav = std::make_shared<NavigationController>(home);
        window.setRootViewController(nav);
        window.makeKeyAndVisible();
        EXPECT_TRUE(waitFor([&] { return home->isAppeared(); }));
        log.clear();
    }
    void TearDown() override { UIAnimation::setAnimationsEnabled(true); }

    QStringList log;
    Window window;
    std::shared_ptr<LoggingScreen> home;
    std::shared_ptr<NavigationController> nav;
};

} // namespace

// Push and pop tell the screens and the did-show observer in the order a
// plan runner relies on, with and without animation; didShow comes last,
// from the event loop, never inside push itself.
TEST_P(NavigationTest, PushAndPopReportAppearanceAndDidShowInOrder)
{
    ShowRecorder recorder(&log);
    nav->setDelegate(&recorder);
    QStringList signalled;
    QObject::connect(nav.get(), &NavigationController::didShowViewController,
                     [&](ViewController* vc, bool) { signalled << screenName(vc); });

    auto test = std::make_shared<LoggingScreen>("test", &log);
    nav->pushViewController(test, true);
    EXPECT_EQ(nav->topViewController(), test.get());
    EXPECT_EQ(test->navigationController(), nav.get());
    EXPECT_FALSE(log.contains("didShow test animated")) << "didShow ran inside push";
    ASSERT_TRUE(waitFor([&] { return log.contains("didShow test animated"); }));
    EXPECT_EQ(log, (QStringList{"willShow test", "home.willDisappear", "test.willAppear", "home.didDisappear",
                                "test.didAppear", "didShow test animated"}));
    EXPECT_TRUE(nav->navigationBar()->isBackButtonShown());
    EXPECT_EQ(nav->navigationBar()->title(), "test");

    log.clear();
    std::weak_ptr<LoggingScreen> weakTest = test;
    test.reset();
    auto popped = nav->popViewControllerAnimated(false);
    EXPECT_EQ(screenName(popped.get()), "test");
    popped.reset();
    ASSERT_TRUE(waitFor([&] { return log.contains("didShow home"); }));
    EXPECT_EQ(log, (QStringList{"willShow home", "test.willDisappear", "home.willAppear", "test.didDisappear",
                                "home.didAppear", "didShow home"}));
    EXPECT_EQ(signalled, (QStringList{"test", "home"}));
    EXPECT_EQ(nav->viewControllers().size(), 1);
    EXPECT_FALSE(nav->navigationBar()->isBackButtonShown());
    // The popped screen is released once the event loop has turned.
    EXPECT_TRUE(waitFor([&] { return weakTest.expired(); }));
    EXPECT_EQ(home->loads, 1);
}

// A second push while the first still slides finishes the first at once:
// every screen gets its calls and the observer hears both.
TEST_P(NavigationTest, PushDuringATransitionFinishesTheFirst)
{
    ShowRecorder recorder(&log);
    nav->setDelegate(&recorder);
    auto a = std::make_shared<LoggingScreen>("a", &log);
    auto b = std::make_shared<LoggingScreen>("b", &log);
    nav->pushViewController(a, true);
    nav->pushViewController(b, true);
    ASSERT_TRUE(waitFor([&] { return log.filter("didShow b").size() == 1; }));
    EXPECT_EQ(log.filter("didShow").size(), 2);
    EXPECT_TRUE(a->appearance() == ViewController::Appearance::Disappeared);
    EXPECT_TRUE(b->isAppeared());
    EXPECT_EQ(nav->popToRootViewControllerAnimated(false).size(), 2);
    ASSERT_TRUE(waitFor([&] { return home->isAppeared(); }));
    EXPECT_FALSE(b->isAppeared());
}

INSTANTIATE_TEST_SUITE_P(Animated, NavigationTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Animated" : "Immediate"; });

namespace {
// A live screen that leaves by itself from inside its own handler, and keeps
// a delayed call on itself.
class SelfPoppingScreen : public ViewController {
    Q_OBJECT
public:
    int* ticks = nullptr;
    void finishTest()
    {
        QTimer::singleShot(800, this, [this] { ++*ticks; });
        navigationController()->popViewControllerAnimated(true);
        // Still alive here: the pop keeps it until the event loop turns.
        setTitle(QStringLiteral("测试完成"));
    }
};
} // namespace

// A screen popping itself from its own handler survives that handler, is
// then released, and its pending delayed call never runs (the sanitizer
// build checks that nothing touches the freed screen).
TEST(NavigationController, DelayedCallToAPoppedScreenNeverRuns)
{
    UIAnimation::setAnimationsEnabled(true);
    QStringList log;
    auto home = std::make_shared<LoggingScreen>("home", &log);
    auto nav = std::make_shared<NavigationController>(home);
    Window window;
    window.setRootViewController(nav);
    window.makeKeyAndVisible();

    int ticks = 0;
    auto screen = std::make_shared<SelfPoppingScreen>();
    screen->ticks = &ticks;
    QPointer<SelfPoppingScreen> watch(screen.get());
    nav->pushViewController(screen, false);
    ASSERT_TRUE(waitFor([&] { return screen->isAppeared(); }));
    SelfPoppingScreen* raw = screen.get();
    screen.reset();
    raw->finishTest();
    EXPECT_TRUE(waitFor([&] { return watch.isNull(); }));
    spin(900);
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(nav->topViewController(), home.get());
}

// The delegate is not kept alive: once a plan runner object is destroyed the
// navigation controller stops calling it.
TEST(NavigationController, DestroyedDelegateIsNotCalled)
{
    UIAnimation::setAnimationsEnabled(false);
    QStringList log;
    auto home = std::make_shared<LoggingScreen>("home", &log);
    auto nav = std::make_shared<NavigationController>(home);
    Window window;
    window.setRootViewController(nav);
    window.makeKeyAndVisible();
    ASSERT_TRUE(waitFor([&] { return home->isAppeared(); }));
    {
        auto recorder = std::make_unique<ShowRecorder>(&log);
        nav->setDelegate(recorder.get());
        EXPECT_EQ(nav->delegate(), recorder.get());
    }
    EXPECT_EQ(nav->delegate(), nullptr);
    nav->pushViewController(std::make_shared<LoggingScreen>("next", &log), false);
    ASSERT_TRUE(waitFor([&] { return log.contains("next.didAppear"); }));
    EXPECT_TRUE(log.filter("didShow").isEmpty());
    UIAnimation::setAnimationsEnabled(true);
}

// Bar contents follow the top screen's item: title, right item, hidden back
// button, and a tap on the back button pops.
TEST(NavigationController, BarFollowsTheTopScreensItem)
{
    UIAnimation::setAnimationsEnabled(false);
    QStringList log;
    auto home = std::make_shared<LoggingScreen>("首页", &log);
    auto nav = std::make_shared<NavigationController>(home);
    Window window;
    window.setRootViewController(nav);
    window.makeKeyAndVisible();
    auto test = std::make_shared<LoggingScreen>("网络测速", &log);
    auto* stop = new BarButtonItem(QString(), test.get());
    int stops = 0;
    QObject::connect(stop, &BarButtonItem::triggered, [&] { ++stops; });
    test->navigationItem()->setRightBarButtonItem(stop);
    nav->pushViewController(test, false);
    ASSERT_TRUE(waitFor([&] { return test->isAppeared(); }));

    NavigationBar* bar = nav->navigationBar();
    EXPECT_EQ(bar->title(), "网络测速");
    EXPECT_TRUE(bar->isBackButtonShown());
    EXPECT_TRUE(bar->rightButton()->isHidden()) << "an item without a title shows nothing";
    stop->setTitle(QStringLiteral("停止测试"));
    EXPECT_EQ(bar->rightItemTitle(), "停止测试");
    EXPECT_TRUE(plenvix::test::reached(plenvix::test::clickBarRight(bar), bar->rightButton()));
    EXPECT_EQ(stops, 1);
    stop->setEnabled(false);
    EXPECT_FALSE(bar->isRightItemEnabled());
    plenvix::test::clickBarRight(bar);
    EXPECT_EQ(stops, 1) << "a disabled item does not answer a click";
    // The item's own contract: a disabled item ignores a tap from code too.
    EXPECT_FALSE(stop->trigger());
    test->navigationItem()->setHidesBackButton(true, true);
    EXPECT_FALSE(bar->isBackButtonShown());
    test->navigationItem()->setHidesBackButton(false, true);
    EXPECT_TRUE(plenvix::test::reached(plenvix::test::clickBarBack(bar), bar->backButton()));
    ASSERT_TRUE(waitFor([&] { return home->isAppeared(); }));
    EXPECT_EQ(bar->title(), "首页");
    UIAnimation::setAnimationsEnabled(true);
}

// Off screen the stack changes without appearance calls; when the
// navigation controller appears, its top screen appears and is reported.
TEST(NavigationController, OffScreenStackAppearsWithItsTop)
{
    QStringList log;
    auto home = std::make_shared<LoggingScreen>("home", &log);
    auto nav = std::make_shared<NavigationController>(home);
    nav->pushViewController(std::make_shared<LoggingScreen>("second", &log), true);
    EXPECT_TRUE(log.isEmpty());
    QStringList shown;
    QObject::connect(nav.get(), &NavigationController::didShowViewController,
                     [&](ViewController* vc, bool) { shown << screenName(vc); });
    Window window;
    window.setRootViewController(nav);
    window.makeKeyAndVisible();
    ASSERT_TRUE(waitFor([&] { return !shown.isEmpty(); }));
    EXPECT_EQ(log, (QStringList{"second.willAppear", "second.didAppear"}));
    EXPECT_EQ(shown, QStringList{"second"});
}

// A modal screen covers the whole stack: the screen below disappears and
// reappears around it, and both completions run after the slide.
TEST(NavigationController, ModalPresentAndDismissWithCompletion)
{
    QStringList log;
    auto home = std::make_shared<LoggingScreen>("home", &log);
    auto nav = std::make_shared<NavigationController>(home);
    Window window;
    window.setRootViewController(nav);
    window.makeKeyAndVisible();
    ASSERT_TRUE(waitFor([&] { return home->isAppeared(); }));
    log.clear();

    auto modal = std::make_shared<LoggingScreen>("register", &log);
    bool presented = false;
    home->presentViewController(modal, true, [&] {
        presented = true;
        log << "presented";
    });
    EXPECT_EQ(home->presentedViewController(), modal.get());
    EXPECT_EQ(modal->presentingViewController(), home.get());
    ASSERT_TRUE(waitFor([&] { return presented; }));
    EXPECT_EQ(log, (QStringList{"home.willDisappear", "register.willAppear", "home.didDisappear",
                                "register.didAppear", "presented"}));
    EXPECT_EQ(modal->view()->geometry(), nav->view()->rect());

    log.clear();
    bool dismissed = false;
    modal->dismissViewControllerAnimated(true, [&] { dismissed = true; });
    ASSERT_TRUE(waitFor([&] { return dismissed; }));
    EXPECT_EQ(log, (QStringList{"register.willDisappear", "home.willAppear", "register.didDisappear",
                                "home.didAppear"}));
    EXPECT_EQ(home->presentedViewController(), nullptr);
}

// A screen presented while the stack was still off screen (from a first
// screen's load) appears once the stack has appeared, covering it at the
// window's size; its own pushes are reported, and dismissing it brings the
// screen below back.
TEST(NavigationController, ModalPresentedOffScreenAppearsWithTheStack)
{
    UIAnimation::setAnimationsEnabled(false);
    QStringList log;
    auto home = std::make_shared<LoggingScreen>("home", &log);
    auto nav = std::make_shared<NavigationController>(home);
    auto modal = std::make_shared<LoggingScreen>("register", &log);
    auto modalNav = std::make_shared<NavigationController>(modal);
    home->presentViewController(modalNav, true);
    EXPECT_TRUE(log.isEmpty());
    Window window;
    window.setRootViewController(nav);
    window.makeKeyAndVisible();
    ASSERT_TRUE(waitFor([&] { return modal->isAppeared(); }));
    EXPECT_EQ(log, (QStringList{"home.willAppear", "home.didAppear", "home.willDisappear", "register.willAppear",
                                "home.didDisappear", "register.didAppear"}));
    EXPECT_FALSE(home->isAppeared());
    spin(50);
    EXPECT_EQ(modalNav->view()->geometry(), nav->view()->rect());

    log.clear();
    auto picker = std::make_shared<LoggingScreen>("picker", &log);
    modalNav->pushViewController(picker, true);
    ASSERT_TRUE(waitFor([&] { return picker->isAppeared(); }));
    EXPECT_EQ(log, (QStringList{"register.willDisappear", "picker.willAppear", "register.didDisappear",
                                "picker.didAppear"}));

    log.clear();
    modalNav->dismissViewControllerAnimated(true);
    ASSERT_TRUE(waitFor([&] { return home->isAppeared(); }));
    EXPECT_EQ(log, (QStringList{"picker.willDisappear", "home.willAppear", "picker.didDisappear", "home.didAppear"}));
    UIAnimation::setAnimationsEnabled(true);
}

#include "NavigationControllerTest.moc"

namespace {
// A screen whose view is made by the test.
class MadeScreen : public ViewController {
public:
    explicit MadeScreen(QWidget* made) : m_made(made) {}

protected:
    void loadView() override { setView(m_made); }

private:
    QWidget* m_made;
};
} // namespace

// Keys reach a screen shown again from their first press: after a pop the
// focus goes back to what had it on that screen (the button that opened
// the next one), so End scrolls its page at once; a screen that kept no
// focus gets the keys in its scroll view, not in the bar or a hidden field.
TEST(NavigationController, KeysReachTheScreenShownAgainFromTheFirstPress)
{
    UIAnimation::setAnimationsEnabled(false);
    auto* scroll = new ScrollView;
    auto* content = new QWidget;
    content->setMinimumHeight(2000);
    auto* opener = new QPushButton(QStringLiteral("打开"), content);
    opener->setGeometry(10, 10, 100, 30);
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    auto home = std::make_shared<MadeScreen>(scroll);
    auto nav = std::make_shared<NavigationController>(home);
    Window window;
    window.resize(320, 480);
    window.setRootViewController(nav);
    window.makeKeyAndVisible();
    ASSERT_TRUE(waitFor([&] { return home->isAppeared(); }));
    // As the keyboard delivers a key: to the focus widget, else the window.
    const auto pressEnd = [&window] {
        QWidget* target = window.focusWidget() ? window.focusWidget() : &window;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_End, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
    };
    QScrollBar* bar = scroll->verticalScrollBar();

    for (const bool openerHasFocus : {true, false}) {
        SCOPED_TRACE(openerHasFocus ? "opened by the focused button" : "opened with no focus on the screen");
        bar->setValue(0);
        if (openerHasFocus)
            opener->setFocus(Qt::MouseFocusReason);
        else if (window.focusWidget())
            window.focusWidget()->clearFocus();
        auto* field = new QLineEdit;
        auto next = std::make_shared<MadeScreen>(field);
        nav->pushViewController(next, true);
        ASSERT_TRUE(waitFor([&] { return next->isAppeared(); }));
        field->setFocus(Qt::MouseFocusReason);
        // Back with the bar's button, as a tester taps it.
        auto* back = window.findChild<QToolButton*>();
        if (back && back->isVisible()) {
            back->setFocus(Qt::MouseFocusReason);
            ASSERT_TRUE(plenvix::test::clickReaches(back));
        } else {
            nav->popViewControllerAnimated(true);
        }
        ASSERT_TRUE(waitFor([&] { return home->isAppeared() && !nav->isInTransition(); }));
        spin(50);
        pressEnd();
        EXPECT_EQ(bar->value(), bar->maximum()) << "focus on "
            << (window.focusWidget() ? window.focusWidget()->metaObject()->className() : "nothing");
        if (openerHasFocus)
            EXPECT_EQ(window.focusWidget(), opener);
    }
}

// A screen presented over another takes the keys from it: a field of the
// covered screen loses the focus while the presented one shows (a key
// typed then does not land in it) and has it again once it is dismissed.
TEST(NavigationController, APresentedScreenTakesTheKeysFromTheCoveredOne)
{
    UIAnimation::setAnimationsEnabled(false);
    auto* field = new QLineEdit;
    auto home = std::make_shared<MadeScreen>(field);
    auto nav = std::make_shared<NavigationController>(home);
    Window window;
    window.resize(320, 480);
    window.setRootViewController(nav);
    window.makeKeyAndVisible();
    ASSERT_TRUE(waitFor([&] { return home->isAppeared(); }));
    field->setFocus(Qt::MouseFocusReason);
    ASSERT_EQ(window.focusWidget(), field);

    auto sheet = std::make_shared<MadeScreen>(new QWidget);
    nav->presentViewController(sheet, true);
    ASSERT_TRUE(waitFor([&] { return sheet->isAppeared(); }));
    EXPECT_NE(window.focusWidget(), field);
    QWidget* target = window.focusWidget() ? window.focusWidget() : &window;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(target, &press);
    EXPECT_EQ(field->text(), QString()) << "a key typed over the covered screen";

    sheet->dismissViewControllerAnimated(true);
    ASSERT_TRUE(waitFor([&] { return home->isAppeared() && !sheet->isAppeared(); }));
    EXPECT_EQ(window.focusWidget(), field);
}

// The keys stay on a presented screen: Tab and Shift+Tab go round its own
// controls and never into the screen it covers (not even when nothing on
// it takes the focus by Tab, or a progress overlay lies over its controls),
// code cannot give a covered control the focus, and Space or Return never
// press a covered button. Once the presented screen is dismissed the
// covered screen's buttons take the focus and the keys again.
TEST(NavigationController, TabStaysOnThePresentedScreen)
{
    UIAnimation::setAnimationsEnabled(false);
    auto* homeView = new QWidget;
    int homePresses = 0;
    QList<QPushButton*> homeButtons;
    for (int i = 0; i < 3; ++i) {
        auto* button = new QPushButton(QStringLiteral("测试%1").arg(i), homeView);
        button->setGeometry(10, 10 + 50 * i, 140, 40);
        QObject::connect(button, &QPushButton::clicked, [&] { ++homePresses; });
        homeButtons << button;
    }
    auto home = std::make_shared<MadeScreen>(homeView);
    auto nav = std::make_shared<NavigationController>(home);
    Window window;
    window.resize(320, 480);
    window.setRootViewController(nav);
    window.makeKeyAndVisible();
    ASSERT_TRUE(waitFor([&] { return home->isAppeared(); }));

    // A presented screen with the given number of buttons.
    const auto screenWith = [](int buttons) {
        auto* view = new QWidget;
        view->setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(view);
        for (int i = 0; i < buttons; ++i)
            layout->addWidget(new QPushButton(QStringLiteral("按钮%1").arg(i)));
        return std::make_shared<MadeScreen>(view);
    };
    enum class Front { Buttons, NoControls, UnderProgress, PresentedOverPresented };
    const struct {
        const char* name;
        Front front;
    } cases[] = {
        {"a screen with its own buttons", Front::Buttons},
        {"a screen without controls", Front::NoControls},
        {"a screen whose buttons a progress overlay lies over", Front::UnderProgress},
        {"a screen presented over a presented screen", Front::PresentedOverPresented},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        homePresses = 0;
        auto presented = screenWith(c.front == Front::NoControls ? 0 : 2);
        nav->presentViewController(presented, true);
        ASSERT_TRUE(waitFor([&] { return presented->isAppeared(); }));
        std::shared_ptr<MadeScreen> top = presented;
        if (c.front == Front::UnderProgress)
            ProgressHUD::showHUDAddedTo(presented->view(), false);
        if (c.front == Front::PresentedOverPresented) {
            top = screenWith(1);
            presented->presentViewController(top, true);
            ASSERT_TRUE(waitFor([&] { return top->isAppeared(); }));
        }
        for (const int key : {Qt::Key_Tab, Qt::Key_Backtab}) {
            for (int i = 0; i < 6; ++i) {
                plenvix::test::keyToFocus(&window, key);
                QWidget* focus = window.focusWidget();
                EXPECT_TRUE(!focus || top->view()->isAncestorOf(focus))
                    << "Tab " << i << " reached " << plenvix::test::describeWidget(focus).toStdString();
                plenvix::test::keyToFocus(&window, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
                plenvix::test::keyToFocus(&window, Qt::Key_Return);
            }
        }
        homeButtons[1]->setFocus(Qt::OtherFocusReason);
        EXPECT_FALSE(homeButtons[1]->hasFocus()) << "a covered button took the focus";
        EXPECT_EQ(homePresses, 0);

        ProgressHUD::hideAllHUDsForView(presented->view(), false);
        nav->dismissViewControllerAnimated(true);
        ASSERT_TRUE(waitFor([&] { return home->isAppeared() && !nav->presentedViewController(); }));
        spin(20);
        for (int i = 0; i < 6 && !homeButtons.contains(window.focusWidget()); ++i)
            plenvix::test::keyToFocus(&window, Qt::Key_Tab);
        ASSERT_TRUE(homeButtons.contains(window.focusWidget())) << "the home's buttons take the focus again";
        plenvix::test::keyToFocus(&window, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        EXPECT_EQ(homePresses, 1);
        window.focusWidget()->clearFocus();
    }
}
