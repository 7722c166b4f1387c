#include "ui/measure/live/NQBaseViewController.h"

#include "engine/NQStoppedRun.h"
#include "engine/NQCannotRun.h"
#include "engine/NQTaskBaseClass.h"
#include "engine/NQTaskManager.h"
#include "platform/foundation/ReceiverTimer.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/foundation/SystemErrorText.h"
#include "ui/measure/live/NQRunVerdict.h"

#include <QDebug>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcLiveTest, "plenvix.live")

NQBaseViewController::NQBaseViewController() = default;

NQBaseViewController::~NQBaseViewController()
{
    // Alerts outlive a popped screen only while they are on screen; they
    // must not call back into it.
    if (m_cancelAlert)
        m_cancelAlert->setDelegate(nullptr);
    if (m_cannotRunAlert)
        m_cannotRunAlert->setDelegate(nullptr);
}

void NQBaseViewController::setTaskManager(const std::shared_ptr<NQTaskManager>& taskManager)
{
    m_taskManager = taskManager;
}

NQTaskBaseClass* NQBaseViewController::taskObject() const
{
    return m_taskManager ? m_taskManager->taskClass().get() : nullptr;
}

void NQBaseViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    m_stopItem = new BarButtonItem(QString(), this);
    connect(m_stopItem, &BarButtonItem::triggered, this, [this] { onStartButtonClick(); });
    navigationItem()->setRightBarButtonItem(m_stopItem);
}

void NQBaseViewController::viewWillDisappear(bool animated)
{
    ViewController::viewWillDisappear(animated);
    if (!endsTestWhenLeft())
        return;
    if (!isBeingPopped() || !testIsRunning())
        return;
    // Stopped as the tester's stop does, before the plan runner hears that
    // the screen was left: the task reports its cancel to the runner (the
    // run's stored results stay and the plan is stored cancelled).
    m_left = true;
    stopRunningTest();
}

bool NQBaseViewController::isBeingPopped() const
{
    const NavigationController* navigation = navigationController();
    if (!navigation)
        return false;
    for (const std::shared_ptr<ViewController>& stacked : navigation->viewControllers())
        if (stacked.get() == this)
            return false;
    return true;
}

void NQBaseViewController::onStartButtonClick()
{
    if (!m_stopItem || m_stopItem->title().isEmpty())
        return;
    cancelRun();
}

void NQBaseViewController::cancelRun()
{
    // The probe stops at once and the task reports the cancel (the cancel
    // state and alert) before cancelTask returns; what the run stored stays,
    // closed, and a run without a result goes.
    if (NQTaskBaseClass* task = taskObject())
        task->cancelTask();
    if (m_taskManager)
        NQStoppedRun::close(*m_taskManager);
}

void NQBaseViewController::onTaskError(const QVariantMap& info)
{
    if (!NQCannotRun::is(info))
        return;
    noteFailure(NQCannotRun::missing(info));
    stopForCannotRun(info);
    showEndedState(FailedTitle, false);
    showCannotRunAlert(info);
}

void NQBaseViewController::showCannotRunAlert(const QVariantMap& info)
{
    const QString missing = NQCannotRun::missing(info);
    const QString detail = NQCannotRun::detail(info);
    qCWarning(lcLiveTest).noquote() << "test cannot run:" << missing << detail;
    if (m_cannotRunAlert)
        return;
    const QString message = detail.isEmpty() ? missing : missing + QStringLiteral("：") + detail;
    auto* alert = new AlertView(CannotRunTitle, message, this, QStringLiteral("确定"));
    alert->setTag(CannotRunAlertTag);
    m_cannotRunAlert = alert;
    alert->show();
}

bool NQBaseViewController::testIsRunning() const
{
    return m_stopItem && m_stopItem->isEnabled() && m_stopItem->title() == RunningTitle;
}

void NQBaseViewController::stopRunningTest()
{
    if (testIsRunning())
        onStartButtonClick();
}

void NQBaseViewController::showRunningState()
{
    navigationItem()->setHidesBackButton(true, true);
    if (m_stopItem) {
        m_stopItem->setEnabled(true);
        m_stopItem->setTitle(RunningTitle);
    }
}

void NQBaseViewController::showEndedState(const QString& stopTitle, bool stopEnabled)
{
    navigationItem()->setHidesBackButton(false, true);
    if (m_stopItem) {
        m_stopItem->setEnabled(stopEnabled);
        m_stopItem->setTitle(stopTitle);
    }
}

void NQBaseViewController::showCancelAlert(const QString& title)
{
    // The tester left the screen, which ended the test: no alert follows
    // them to the screen they went to.
    if (m_left)
        return;
    auto* alert = new AlertView(title, QString(), this, QStringLiteral("确定"));
    alert->setTag(CancelAlertTag);
    m_cancelAlert = alert;
    alert->show();
}

void NQBaseViewController::alertViewClickedButtonAtIndex(AlertView* alertView, int)
{
    if (alertView && (alertView->tag() == CancelAlertTag || alertView->tag() == CannotRunAlertTag) && m_isAutoBack)
        popSelf();
}

bool NQBaseViewController::showEndAlert(const QString& message, int closeDelayMs)
{
    if (m_isAutoBack) {
        popSelf();
        return false;
    }
    auto* alert = new AlertView(QString(), message, nullptr, QString());
    m_endAlert = alert;
    alert->show();
    // The timer belongs to the alert: an alert without buttons must close
    // even when the screen has gone in the meantime.
    ReceiverTimer::singleShot(alert, closeDelayMs, [alert] { performDismiss(alert); });
    return true;
}

void NQBaseViewController::performDismiss(AlertView* alert)
{
    if (alert && alert->isVisible())
        alert->dismissWithClickedButtonIndex(0, true);
}

void NQBaseViewController::popSelf()
{
    NavigationController* navigation = navigationController();
    if (navigation && navigation->topViewController() == this)
        navigation->popViewControllerAnimated(true);
}

void NQBaseViewController::noteFailure(const QString& reason)
{
    noteReason(reason);
    m_failureNoted = true;
}

void NQBaseViewController::noteReason(const QString& reason)
{
    // The first failure is the one told; a later one only fills a reason
    // the first did not give.
    if (m_failureReason.isEmpty())
        m_failureReason = SystemErrorText::describe(reason);
}

bool NQBaseViewController::runFailed() const
{
    if (m_failureNoted)
        return true;
    if (m_rowsFailed >= 0)
        return m_rowsFailed == 1;
    // A screen without a stored run (a sample, a screenshot) has no rows
    // to judge by.
    if (!m_taskManager || m_taskManager->_id() <= 0)
        return false;
    return NQRunVerdict::ofRun(m_taskManager->_id()).failed();
}

QString NQBaseViewController::endText(const QString& finishedText, const QString& failedText) const
{
    if (!runFailed())
        return finishedText;
    return m_failureReason.isEmpty() ? failedText : failedText + QLatin1Char('\n') + m_failureReason;
}

void NQBaseViewController::endRunThen(std::function<void()> show)
{
    // A probe may store its last row right after its end event (the task
    // ended in between): the rows are read once that has happened. The
    // stop item takes no stop meanwhile: there is nothing left to stop.
    if (m_stopItem)
        m_stopItem->setEnabled(false);
    QMetaObject::invokeMethod(
        this,
        [this, show = std::move(show)] {
            m_rowsFailed = -1;
            const bool failed = runFailed();
            m_rowsFailed = failed ? 1 : 0;
            if (show)
                show();
        },
        Qt::QueuedConnection);
}
