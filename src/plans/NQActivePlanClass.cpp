#include "plans/NQActivePlanClass.h"

#include "engine/NQTaskBaseClass.h"
#include "engine/NQTaskManager.h"
#include "platform/foundation/ReceiverTimer.h"
#include "platform/ui/Storyboard.h"
#include "plans/NQLiveScreen.h"
#include "plans/NQPlanUploadListener.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcActivePlan, "plenvix.plans.active")

NQActivePlanClass::NQActivePlanClass(QObject* parent)
    : QObject(parent)
    , m_core(this, std::make_shared<NQPlanUploadListener>())
{
    m_core.setApplicationEndStep([this] { applicationWillTerminate(); });
}

NQActivePlanClass::~NQActivePlanClass()
{
    stopWatchingNavigation();
    // The running task must not report to a runner that is gone; its
    // reference to the runner reads as null from here on anyway.
}

QString NQActivePlanClass::screenIdentifierForType(int code)
{
    switch (code) {
    case 0:
    case 1:
    case 2:
        return QStringLiteral("NQFtpViewController");
    case 3:
        return QStringLiteral("NQPingViewController");
    case 4:
        return QStringLiteral("NQHttpViewController");
    case 5:
        return QStringLiteral("NQDNSViewController");
    case 7:
    case 8:
    case 9:
        return QStringLiteral("NQSpeedTestViewController");
    case 10:
        return QStringLiteral("NQMediaViewController");
    case 11:
        return QStringLiteral("NQTraceRouteViewController");
    default:
        return QString(); // 6 (radio coverage) and unknown codes have no screen
    }
}

void NQActivePlanClass::clearAllTask()
{
    m_core.clearTasks();
    m_core.setIsCustomerConfig(false);
}

void NQActivePlanClass::addTaskWithType(int code)
{
    m_core.addTask(code);
}

void NQActivePlanClass::setDelegate(NQPlanClassDelegate* owner)
{
    m_delegate = owner;
}

NavigationController* NQActivePlanClass::ownerNavigationController() const
{
    auto* owner = dynamic_cast<ViewController*>(m_delegate.get());
    if (!owner)
        return nullptr;
    if (auto* nav = qobject_cast<NavigationController*>(owner))
        return nav;
    return owner->navigationController();
}

Storyboard* NQActivePlanClass::ownerStoryboard() const
{
    auto* owner = dynamic_cast<ViewController*>(m_delegate.get());
    if (owner && owner->storyboard())
        return owner->storyboard();
    return &Storyboard::storyboardWithName(Storyboard::mainStoryboardName());
}

void NQActivePlanClass::runPlan()
{
    if (NQPlanClassDelegate* owner = m_delegate.get())
        owner->onPlanStart(this, {});
    // A step still due from an earlier run belongs to that run.
    m_core.begin();
    runNextTask();
}

void NQActivePlanClass::skipCodeLater()
{
    m_core.scheduleStep(kSkipDelayMs, [this] { runNextTask(); });
}

void NQActivePlanClass::runNextTask()
{
    m_core.cancelStep();
    // The previous task's events no longer concern this plan: its screen was
    // left. It keeps running only as long as its screen keeps it.
    m_core.releaseTask(this);
    m_screen.clear();
    m_taskStarted = false;

    const std::optional<int> next = m_core.nextCode();
    if (!next) {
        planFinished();
        return;
    }
    const int code = *next;

    auto task = m_core.prepareTask(code, [this](NQTaskBaseClass& t) { t.setIsCustomerConfig(m_core.isCustomerConfig()); });
    if (!NQPlanRunCore::hasTargets(task.get())) {
        skipCodeLater();
        return;
    }

    // The screen is made before anything is stored, so a code whose screen
    // cannot be shown leaves no task row behind.
    NavigationController* nav = ownerNavigationController();
    const QString identifier = screenIdentifierForType(code);
    std::shared_ptr<ViewController> screen;
    if (nav && !identifier.isEmpty())
        screen = ownerStoryboard()->instantiateViewControllerWithIdentifier(identifier);
    auto* live = dynamic_cast<NQLiveScreen*>(screen.get());
    if (!live) {
        if (!identifier.isEmpty())
            qCWarning(lcActivePlan) << "no live screen" << identifier << "for task type" << code
                                    << (nav ? "in the storyboard" : "(the owner has no navigation controller)");
        skipCodeLater();
        return;
    }

    m_core.commitTask(code, *task, this, 0);
    const std::shared_ptr<NQTaskManager> record = m_core.runningTaskManager();

    if (code >= 0 && code <= 2)
        live->setFtpType(code);
    else if (code == 8)
        live->setIsUpload(false);
    else if (code == 9)
        live->setIsUpload(true);
    live->setTaskManager(record);
    live->setIsAutoBack(m_core.isAutoBack());
    record->setTaskVC(screen.get());
    m_screen = screen.get();
    m_watched = nav;
    nav->setDelegate(this);
    // A slide still running ends (and its screen is shown) inside the push,
    // before the test screen is even in the stack.
    m_pushing = true;
    nav->pushViewController(screen, true);
    m_pushing = false;
    task->setController(screen.get());
    // The task starts once the screen has been shown.
}

NQLiveScreen* NQActivePlanClass::liveScreen() const
{
    return dynamic_cast<NQLiveScreen*>(m_screen.data());
}

void NQActivePlanClass::stopWatchingNavigation()
{
    if (m_watched && m_watched->delegate() == this)
        m_watched->setDelegate(nullptr);
    m_watched.clear();
}

void NQActivePlanClass::navigationControllerDidShowViewController(NavigationController* navigationController,
                                                                  ViewController* viewController, bool animated)
{
    Q_UNUSED(animated);
    if (navigationController != m_watched.data())
        return;
    if (viewController && viewController == m_screen.data()) {
        // The test screen is on top: its task starts, once.
        const std::shared_ptr<NQTaskManager> record = m_core.runningTaskManager();
        if (!m_taskStarted && record) {
            if (auto task = record->taskClass()) {
                m_taskStarted = true;
                task->runTask();
            }
        }
        return;
    }
    // Another screen is shown before the test screen ever was: the end of a
    // slide that began before the push (the owner still sliding in, a
    // screen closing over it), whichever screen started the plan. The test
    // screen is still on its way while it is in the stack; it has been
    // left only once it was shown, or when it was taken off unseen.
    if (m_pushing)
        return;
    if (!m_taskStarted && m_screen) {
        for (const std::shared_ptr<ViewController>& stacked : navigationController->viewControllers())
            if (stacked.get() == m_screen.data())
                return;
    }
    // Another screen is shown: the test screen has been left.
    if (m_core.record().state() == NQPlanConfig::TaskCancelled) {
        stopWatchingNavigation();
        if (NQPlanClassDelegate* owner = m_delegate.get())
            owner->onPlanCancel(this, {});
        cancel();
        return;
    }
    if (m_core.record().state() == NQPlanConfig::Finished)
        return;
    // A code being skipped moves on by itself.
    if (m_core.stepPending())
        return;
    runNextTask();
}

void NQActivePlanClass::planFinished()
{
    m_core.finish(kUploadDelayMs, [this] {
        stopWatchingNavigation();
        if (NQPlanClassDelegate* owner = m_delegate.get())
            owner->onPlanFinish(this, {});
    });
}

void NQActivePlanClass::cancel()
{
    m_core.cancel();
    m_core.scheduleUpload(kUploadDelayMs);
}

void NQActivePlanClass::deletePlanReportAfterDate(const QDateTime& d)
{
    NQPlanRecord::deleteRows(d, QDateTime(), true);
}

void NQActivePlanClass::uploadReport()
{
    m_core.uploadReport();
}

void NQActivePlanClass::onTaskStart(const QVariantMap& info)
{
    if (NQLiveScreen* screen = liveScreen())
        screen->onTaskStart(info);
}

void NQActivePlanClass::onTaskFinish(const QVariantMap& info)
{
    m_core.closeTaskRecord();
    if (NQLiveScreen* screen = liveScreen())
        screen->onTaskFinish(info);
}

void NQActivePlanClass::onTaskError(const QVariantMap& info)
{
    m_core.closeTaskRecordAfterError(info);
    if (NQLiveScreen* screen = liveScreen())
        screen->onTaskError(info);
}

void NQActivePlanClass::onTaskCancel(const QVariantMap& info)
{
    if (NQLiveScreen* screen = liveScreen())
        screen->onTaskCancel(info);
    NQPlanRecord& plan = m_core.record();
    plan.setState(NQPlanConfig::TaskCancelled);
    // A cancelled task starts no further session, also when its screen
    // asks for one later (the speed screen after its pre-test ping).
    if (const std::shared_ptr<NQTaskManager> record = m_core.runningTaskManager())
        if (auto task = record->taskClass())
            task->setIsCancel(true);
    // What the run stored stays: the cancelled task's rows are closed (a
    // task that stored no result leaves none), and the plan is closed once
    // its screen has been left.
    m_core.closeOpenTask();
}

void NQActivePlanClass::applicationWillTerminate()
{
    // A test that runs ends as the tester's stop ends it: the screen cancels
    // the task, which reports the cancel (plan state cancelled) at once.
    if (m_core.record().state() == NQPlanConfig::Running && m_taskStarted)
        if (NQLiveScreen* screen = liveScreen())
            screen->stopRunningTest();
    // A task that its screen cannot stop in this phase (its screen not shown
    // yet, or a phase without the stop item) is stopped here, and the run
    // ends as that stop would have ended it.
    if (m_core.record().state() == NQPlanConfig::Running && m_core.hasOpenTask()) {
        m_core.stopOpenTask();
        onTaskCancel({});
    }
    // The test screen is left: a cancelled plan is closed as when the tester
    // leaves its screen (the upload it schedules waits for the next start).
    if (m_core.record().state() == NQPlanConfig::TaskCancelled && m_watched) {
        stopWatchingNavigation();
        if (NQPlanClassDelegate* owner = m_delegate.get())
            owner->onPlanCancel(this, {});
        cancel();
    }
}

void NQActivePlanClass::onTaskInfo(const QVariantMap& info)
{
    if (NQLiveScreen* screen = liveScreen())
        screen->onTaskInfo(info);
}

void NQActivePlanClass::onTaskLog(const QVariantMap& info)
{
    if (NQLiveScreen* screen = liveScreen())
        screen->onTaskLog(info);
}

void NQActivePlanClass::onTaskSessionStart(const QVariantMap& info)
{
    if (NQLiveScreen* screen = liveScreen())
        screen->onTaskSessionStart(info);
}

void NQActivePlanClass::onTaskSessionFinish(const QVariantMap& info)
{
    if (NQLiveScreen* screen = liveScreen())
        screen->onTaskSessionFinish(info);
}

void NQActivePlanClass::onTaskSessionError(const QVariantMap& info)
{
    if (NQLiveScreen* screen = liveScreen())
        screen->onTaskSessionError(info);
}
