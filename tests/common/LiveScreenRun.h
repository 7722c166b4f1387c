// Runs one test type the way the test menu starts it: an owner screen in a
// navigation controller in a shown window, an on-demand plan runner
// (NQActivePlanClass) with the one code, and the live screen that the runner
// makes from the "Main" storyboard, pushes and feeds with the real task's
// events. The test registers the screens first (the application's storyboard
// or its own registrations). Header-only: only test executables that link the
// plan runners include it.
#pragma once

#include "WaitFor.h"

#include "plans/NQActivePlanClass.h"
#include "plans/NQPlanClassDelegate.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/UIAnimation.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tasks/NQTaskClasses.h"

#include <memory>

namespace plenvix::test {

class LiveScreenRun {
public:
    class Owner : public ViewController, public NQPlanClassDelegate {
    public:
        Owner() { setTitle(QStringLiteral("测试")); }
        void onPlanFinish(QObject*, const QVariantMap&) override { finished = true; }
        void onPlanCancel(QObject*, const QVariantMap&) override { cancelled = true; }
        bool finished = false;
        bool cancelled = false;
    };

    LiveScreenRun()
    {
        // Alerts left on screen by earlier tests of the process.
        for (AlertView* alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        installTaskClasses();
        UIAnimation::setAnimationsEnabled(false);
        owner = std::make_shared<Owner>();
        navigation = std::make_shared<NavigationController>(owner);
        window = std::make_unique<Window>();
        window->resize(320, 568);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        runner = std::make_unique<NQActivePlanClass>();
    }
    ~LiveScreenRun()
    {
        for (AlertView* alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        runner.reset();
        window.reset();
        navigation.reset();
        owner.reset();
        UIAnimation::setAnimationsEnabled(true);
    }
    LiveScreenRun(const LiveScreenRun&) = delete;
    LiveScreenRun& operator=(const LiveScreenRun&) = delete;

    // Starts the code and waits until its live screen of class T is shown
    // (null when it did not come).
    template <class T>
    T* start(int code, bool autoBack = false)
    {
        runner->clearAllTask();
        runner->addTaskWithType(code);
        runner->setIsAutoBack(autoBack);
        runner->setDelegate(owner.get());
        runner->runPlan();
        T* screen = nullptr;
        waitFor([&] {
            screen = dynamic_cast<T*>(navigation->topViewController());
            return screen && screen->isAppeared();
        });
        return screen;
    }
    // True once the owner is on top again.
    bool isBackAtOwner() const { return navigation->topViewController() == owner.get(); }

    std::shared_ptr<Owner> owner;
    std::shared_ptr<NavigationController> navigation;
    std::unique_ptr<Window> window;
    std::unique_ptr<NQActivePlanClass> runner;
};

} // namespace plenvix::test
