// What the road tests and the ending child set up around the home screen:
// the stand-in of the test menu (a screen on the navigation stack that owns
// an on-demand plan runner and starts one code on it, the way the menu
// does) and a registered home. Header-only, without the test framework.
#pragma once

#include "core/DefaultsKeys.h"
#include "plans/NQActivePlanClass.h"
#include "plans/NQAnalyzerPlan.h"
#include "plans/NQPlanClassDelegate.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/UIAnimation.h"
#include "platform/ui/ViewController.h"
#include "tasks/NQTaskClasses.h"
#include "ui/measure/home/NQMainViewController.h"

#include <QDateTime>

namespace plenvix::test {

class PlanMenuStandIn : public ViewController, public NQPlanClassDelegate {
public:
    PlanMenuStandIn() { setTitle(QStringLiteral("功能入口")); }
    void start(int code)
    {
        runner.clearAllTask();
        runner.addTaskWithType(code);
        runner.setDelegate(this);
        runner.runPlan();
    }
    void onPlanFinish(QObject*, const QVariantMap&) override { ++finished; }
    void onPlanCancel(QObject*, const QVariantMap&) override { ++cancelled; }

    NQActivePlanClass runner;
    int finished = 0;
    int cancelled = 0;
};

// What the home screen finds around it: a registered number, the server at
// serverAddress, today's test script already fetched, a Wi-Fi network, no
// radio monitor and no city; the task classes installed, animations off
// and a fresh diagnosis runner.
inline void prepareHomeRoad(const QString& serverAddress)
{
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setString(QStringLiteral("13800000000"), DefaultsKeys::PhoneNumber);
    defaults.setString(serverAddress, DefaultsKeys::ServerAddress);
    // Today's test script counts as fetched: the stored rows are the test's.
    defaults.setObject(QDateTime::currentDateTime(), DefaultsKeys::UpdateConfigDate);

    NQMainViewController::DeviceHooks hooks;
    hooks.reachability = [] { return NetworkReachability::ReachableViaWiFi; };
    hooks.startRadioMonitor = [] {};
    hooks.currentCity = [] { return QString(); };
    NQMainViewController::setDeviceHooks(hooks);

    installTaskClasses();
    UIAnimation::setAnimationsEnabled(false);
    NQAnalyzerPlan::sharedInstanceInit();
}

} // namespace plenvix::test
