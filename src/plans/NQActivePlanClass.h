// The on-demand plan runner: runs a short list of task-type codes one after
// another while the tester watches. For each code it makes a task record
// (which picks the task class and loads the target rows), pushes the code's
// live test screen on its owner's navigation controller and starts the task
// once that screen has been shown; it goes on with the next code when the
// screen has been left (popped, or covered by another screen). It passes the
// task's events on to the screen, keeps one plan record (plan_config) for
// its whole life and starts the report upload one second after each plan.
// A cancelled plan keeps every result its tasks stored: the cancelled task's
// rows are closed (or dropped when it stored no result), the plan is stored
// cancelled and its rows are uploaded like any other.
//
// Owner's calling order: clearAllTask(); optionally setIsCustomerConfig(true);
// addTaskWithType() per code; setDelegate(owner); runPlan(). The owner is a
// ViewController that sits in a navigation controller: the runner takes the
// navigation controller and the storyboard from it (the "Main" storyboard
// when the owner was not made from one).
//
// A code without target rows, outside 0-11, or whose screen cannot be made
// is skipped 0.2 s later without a task row. Every delayed step is a timer
// tied to the runner: none runs after the runner is gone. When the
// application ends (Application::willTerminate) the running test ends as the
// tester's stop and leaving its screen end it: its screen stops it, the
// run's stored results stay and the plan record is stored cancelled, at once.
// Main thread only.
#pragma once

#include "engine/NQTaskClassDelegate.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/WeakDelegate.h"
#include "plans/NQPlanClassDelegate.h"
#include "plans/NQPlanRunCore.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QMap>
#include <QStringList>
#include <functional>
#include <memory>

class NQLiveScreen;
class NQTaskManager;
class Storyboard;

class NQActivePlanClass : public QObject, public NQTaskClassDelegate, public NavigationControllerDelegate {
    Q_OBJECT
    Q_PROPERTY(int runningTaskType READ runningTaskType)
public:
    static constexpr int kSkipDelayMs = 200;
    static constexpr int kUploadDelayMs = 1000;

    explicit NQActivePlanClass(QObject* parent = nullptr);
    ~NQActivePlanClass() override;

    // Empties the code list and sets isCustomerConfig back to false.
    void clearAllTask();
    // Appends a code (kept as its decimal text); any integer is accepted.
    void addTaskWithType(int code);
    // Starts a run over the codes (onPlanStart first).
    void runPlan();
    // Starts the next code, or finishes the plan when none is left.
    void runNextTask();
    // Closes a plan that ran to its end: state finished, owner told, record
    // stored, upload 1.0 s later.
    void planFinished();
    // Closes a cancelled plan: end time, traffic, record stored (state
    // cancelled), upload 1.0 s later.
    void cancel();
    // Deletes every task, session and result row started at or after d
    // (no end of a plan calls it: a cancelled plan keeps its results).
    void deletePlanReportAfterDate(const QDateTime& d);
    // Starts the report upload when unsent rows exist.
    void uploadReport();
    // The application ends: a running test is stopped through its screen,
    // and a cancelled plan is closed now (record stored) instead of when
    // its screen is left.
    void applicationWillTerminate();

    NQPlanClassDelegate* delegate() const { return m_delegate.get(); }
    // The owner, not kept alive.
    void setDelegate(NQPlanClassDelegate* owner);
    bool isAutoBack() const { return m_core.isAutoBack(); }
    void setIsAutoBack(bool v) { m_core.setIsAutoBack(v); }
    bool isCustomerConfig() const { return m_core.isCustomerConfig(); }
    void setIsCustomerConfig(bool v) { m_core.setIsCustomerConfig(v); }
    int planId() const { return m_core.planId(); }
    void setPlanId(int v) { m_core.setPlanId(v); }
    // The task record of the current code.
    std::shared_ptr<NQTaskManager> runningTaskManager() const { return m_core.runningTaskManager(); }
    void setRunningTaskManager(const std::shared_ptr<NQTaskManager>& record) { m_core.setRunningTaskManager(record); }
    // The codes of the tasks started in the current run ("%d").
    QStringList finishTasks() const { return m_core.finishTasks(); }
    void setFinishTasks(const QStringList& codes) { m_core.setFinishTasks(codes); }

    // Read-only views for owners and tests.
    int runningTaskType() const { return m_core.runningTaskType(); }
    QStringList taskArray() const { return m_core.taskArray(); }
    const NQPlanConfig& planConfig() const { return m_core.record().config(); }
    // The screen of the running code (null for none or once it is gone).
    ViewController* runningScreen() const { return m_screen.data(); }

    // The storyboard identifier of a code's live screen ("" for none).
    static QString screenIdentifierForType(int code);

    // Navigation: starts the task when its screen is shown, goes on when
    // another screen is shown.
    void navigationControllerDidShowViewController(NavigationController* navigationController,
                                                   ViewController* viewController, bool animated) override;

    // Task events of the running task.
    void onTaskStart(const QVariantMap& info) override;
    void onTaskFinish(const QVariantMap& info) override;
    void onTaskCancel(const QVariantMap& info) override;
    void onTaskError(const QVariantMap& info) override;
    void onTaskInfo(const QVariantMap& info) override;
    void onTaskLog(const QVariantMap& info) override;
    void onTaskSessionStart(const QVariantMap& info) override;
    void onTaskSessionFinish(const QVariantMap& info) override;
    void onTaskSessionError(const QVariantMap& info) override;

private:
    NavigationController* ownerNavigationController() const;
    Storyboard* ownerStoryboard() const;
    // Makes, sets up and pushes the code's screen; false when it cannot.
    bool pushScreenForTask(int code);
    NQLiveScreen* liveScreen() const;
    void skipCodeLater();
    void stopWatchingNavigation();

    NQPlanRunCore m_core;                       // its pending step: the 0.2 s skip of a code
    WeakDelegate<NQPlanClassDelegate> m_delegate;
    QPointer<ViewController> m_screen;          // the running code's screen
    QPointer<NavigationController> m_watched;   // whose delegate the runner is
    bool m_taskStarted = false;                 // runTask sent for the running record
    bool m_pushing = false;                     // inside the push of the test screen
};
