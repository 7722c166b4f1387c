// Shared by the home-screen tests: the home screen in a navigation
// controller inside a shown window (animations off), the device read
// through hooks the test controls (reachability, radio monitor start,
// city, screen size), a fresh database and clean user defaults.
#pragma once

#include "FreshDatabase.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "core/DefaultsKeys.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/FirstFrame.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/UIAnimation.h"
#include "platform/ui/Window.h"
#include "ui/measure/home/NQMainViewController.h"

#include <QPushButton>
#include <gtest/gtest.h>
#include <memory>
#include <type_traits>

// Base: FreshDatabase, or a fixture derived from it that brings its own
// server (the stand-in) and points the main server address at it.
template <class Base>
class HomeScreenFixtureOn : public Base {
protected:
    static constexpr bool kOwnPeer = std::is_same_v<Base, FreshDatabase>;

    void SetUp() override
    {
        Base::SetUp();
        if (::testing::Test::HasFatalFailure())
            return;
        UIAnimation::setAnimationsEnabled(false);
        for (const QString& key : {DefaultsKeys::PhoneNumber, DefaultsKeys::UpdateConfigDate, DefaultsKeys::UpdateConfigCity,
                                   DefaultsKeys::RegistDate, DefaultsKeys::PhoneLocationCity})
            UserDefaults::standard().removeObject(key);
        NQMainViewController::DeviceHooks hooks;
        hooks.reachability = [this] { return reachability; };
        hooks.startRadioMonitor = [this] { ++radioStarts; };
        hooks.currentCity = [this] { return city; };
        hooks.screenPixels = [this] { return screenPixels; };
        NQMainViewController::setDeviceHooks(hooks);
        board().clear();
        if (!kOwnPeer)
            return;
        // Requests to the main server address reach this peer unless a test
        // points the address elsewhere; it refuses every one.
        peer = std::make_unique<plenvix::test::LoopbackHttpServer>();
        peer->setHandler([](const plenvix::test::LoopbackHttpServer::Request&) {
            plenvix::test::LoopbackHttpServer::Response r;
            r.contentType = "text/xml; charset=utf-8";
            r.body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><BusiMsg><StatusCode>503</StatusCode></BusiMsg>";
            return r;
        });
        UserDefaults::standard().setString(peer->url(QStringLiteral("/hmu")), DefaultsKeys::ServerAddress);
    }
    void TearDown() override
    {
        // Alerts are process-wide: none is left for the next test.
        for (AlertView* alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex() >= 0 ? alert->cancelButtonIndex() : 0, false);
        plenvix::test::waitFor([] { return AlertView::visibleAlerts().isEmpty(); }, 2000);
        window.reset();
        navigation.reset();
        home.reset();
        board().clear();
        NQMainViewController::setDeviceHooks({});
        if (kOwnPeer) {
            UserDefaults::standard().removeObject(DefaultsKeys::ServerAddress);
            peer.reset();
        }
        Base::TearDown();
    }

    static Storyboard& board() { return Storyboard::storyboardWithName(Storyboard::mainStoryboardName()); }

    // The home screen as the root of a navigation controller in a shown
    // window; returns once it has appeared, or once the registration it
    // presents (no number stored) covers it.
    void showHome()
    {
        home = std::make_shared<NQMainViewController>();
        navigation = std::make_shared<NavigationController>(home);
        window = std::make_unique<Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        // The first window of a process: the home screen's start-up work
        // (clean-up, accelerometer, registration) follows its first frame.
        ASSERT_TRUE(plenvix::test::waitFor([this] {
            const ViewController* presented = home->presentedViewController();
            return !FirstFrame::isAwaited() && (presented ? presented->isAppeared() : home->isAppeared());
        }));
    }

    QPushButton* button(const char* name) const
    {
        return home->view()->findChild<QPushButton*>(QString::fromLatin1(name));
    }

    // Pushes a plain screen over the home screen and pops it again, so the
    // home screen appears once more.
    void appearAgain()
    {
        navigation->pushViewController(std::make_shared<ViewController>(), false);
        ASSERT_TRUE(plenvix::test::waitFor([this] { return home->appearance() == ViewController::Appearance::Disappeared; }));
        navigation->popViewControllerAnimated(false);
        ASSERT_TRUE(plenvix::test::waitFor([this] { return home->isAppeared(); }));
    }

    static AlertView* alertTitled(const QString& title)
    {
        for (AlertView* alert : AlertView::visibleAlerts())
            if (alert->title() == title)
                return alert;
        return nullptr;
    }

    NetworkReachability reachability = NetworkReachability::ReachableViaWiFi;
    int radioStarts = 0;
    QString city = QStringLiteral("杭州");
    QSize screenPixels = QSize(1080, 1920);

    std::unique_ptr<plenvix::test::LoopbackHttpServer> peer;
    std::shared_ptr<NQMainViewController> home;
    std::shared_ptr<NavigationController> navigation;
    std::unique_ptr<Window> window;
};

using HomeScreenFixture = HomeScreenFixtureOn<FreshDatabase>;
