// Shared by the road tests that drive the app as a tester does: the stand-in
// of the test menu (a screen on the navigation stack that owns an on-demand
// plan runner and starts one code on it, the way the menu does), and the
// real home screen opened against the test-server stand-in. Header-only.
#pragma once

#include "HomeSetup.h"
#include "WaitFor.h"

#include "app/MainStoryboard.h"
#include "core/DefaultsKeys.h"
#include "plans/NQActivePlanClass.h"
#include "plans/NQAnalyzerPlan.h"
#include "plans/NQPlanClassDelegate.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/UIAnimation.h"
#include "platform/ui/Window.h"
#include "tasks/NQTaskClasses.h"
#include "ui/measure/home/NQMainViewController.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QPointer>
#include <memory>

namespace plenvix::test {

// Shows the board's first screen in a new window and waits until the screen
// on top of its navigation has appeared.
inline void openHomeWindow(Storyboard& board, std::unique_ptr<Window>& window, NavigationController*& navigation)
{
    window = std::make_unique<Window>();
    window->setRootViewController(board.instantiateInitialViewController());
    window->makeKeyAndVisible();
    navigation = dynamic_cast<NavigationController*>(window->rootViewController());
    ASSERT_NE(navigation, nullptr);
    ASSERT_TRUE(waitFor([&] { return navigation->topViewController() && navigation->topViewController()->isAppeared(); }));
}

// Opens the app's home screen with the function entry replaced by a menu
// stand-in; menu points at the stand-in once the home screen opens it.
inline void openHomeWithMenuStandIn(std::unique_ptr<Window>& window, NavigationController*& navigation,
                                    QPointer<PlanMenuStandIn>& menu, NQMainViewController*& home)
{
    Storyboard& board = MainStoryboard::registerScreens();
    board.registerViewController(QStringLiteral("FunctionEntryVID"), [&menu] {
        auto screen = std::make_shared<PlanMenuStandIn>();
        menu = screen.get();
        return screen;
    });
    ASSERT_NO_FATAL_FAILURE(openHomeWindow(board, window, navigation));
    home = dynamic_cast<NQMainViewController*>(navigation->topViewController());
    ASSERT_NE(home, nullptr);
}

// Dismisses the alerts still shown and closes the window.
inline void closeHomeWindow(std::unique_ptr<Window>& window)
{
    for (AlertView* alert : AlertView::visibleAlerts())
        alert->dismissWithClickedButtonIndex(0, false);
    window.reset();
}

// Undoes prepareHomeRoad's animations and device hooks.
inline void restoreHomeRoad()
{
    UIAnimation::setAnimationsEnabled(true);
    NQMainViewController::setDeviceHooks({});
}

} // namespace plenvix::test
