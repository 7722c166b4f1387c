/*
 * Runs queued task codes one at a time, with the task callbacks driving the chain: runNextTask()
 * starts a task, and its finish or error closes the record and calls runNextTask() again until no
 * code is left. A cancel closes the plan without taking the next code. The queue, plan record and
 * delayed step live in m_core, while the target rows and result lists are held here. Result lists
 * pile up over several runs of the same runner, since no method here empties them.
 */
#include "plans/NQAnalyzerPlan.h"

#include "config/NQConfigAssistantHttp.h"
#include "config/NQConfigAssistantHttpRate.h"
#include "config/NQConfigAssistantMedia.h"
#include "config/NQDnsConfig.h"
#include "config/NQPingConfig.h"
#include "config/NQTraceRouteConfig.h"
#include "core/Conversions.h"
#include "core/NQUtils.h"
#include "engine/NQTaskBaseClass.h"
#include "engine/NQTaskManager.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "plans/NQAnalyzerDisplayTarget.h"
#include "plans/NQPlanUploadListener.h"
#include "reports/NQRadioPort.h"
#include "reports/NQSignalKeyRules.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <mutex>

Q_LOGGING_CATEGORY(lcAnalyzerPlan, "plenvix.plans.diagnosis")

namespace {

std::mutex& sharedMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Returns a reference so that callers can replace the shared runner in place; they must hold
// sharedMutex() while they use it.
std::shared_ptr<NQAnalyzerPlan>& sharedSlot()
{
    static std::shared_ptr<NQAnalyzerPlan> slot;
    return slot;
}

// Fills the columns every in-memory diagnosis row shares.
void fillDiagnosisRow(NQConfigTable& row, int wsno, const QString& url, const QString& name)
{
    row.setName(name);
    row.setDesName(name);
    row.setOwnText(QStringLiteral("Dest"), url);
    row.setCount(1);
    row.setTimeout(3);
    row.setOneClickTest(0);
    row.setIsCustomer(0);
    row.setIsSilence(1);
    row.setWsno(wsno);
}

} // namespace

NQAnalyzerPlan::NQAnalyzerPlan()
    : m_core(this, std::make_shared<NQPlanUploadListener>())
    , m_results(std::make_shared<QList<QStringList>>())
{
    m_core.setIsAutoBack(true);
}

NQAnalyzerPlan::~NQAnalyzerPlan() = default;

std::shared_ptr<NQAnalyzerPlan> NQAnalyzerPlan::make()
{
    // Deleted from the event loop when the last holder lets go, never in
    // the middle of one of its own calls.
    return std::shared_ptr<NQAnalyzerPlan>(new NQAnalyzerPlan(), [](NQAnalyzerPlan* plan) {
        // deleteLater() needs an event loop to carry it out, so without an application object the
        // runner is deleted directly.
        if (QCoreApplication::instance())
            plan->deleteLater();
        else
            delete plan;
    });
}

std::shared_ptr<NQAnalyzerPlan> NQAnalyzerPlan::sharedInstance()
{
    std::lock_guard<std::mutex> lock(sharedMutex());
    if (!sharedSlot())
        sharedSlot() = make();
    // The returned pointer is copied before the lock is released, so a replacement on another
    // thread cannot disturb it.
    return sharedSlot();
}

std::shared_ptr<NQAnalyzerPlan> NQAnalyzerPlan::sharedInstanceInit()
{
    std::lock_guard<std::mutex> lock(sharedMutex());
    sharedSlot() = make();
    return sharedSlot();
}

QString NQAnalyzerPlan::resultTitleForType(int code)
{
    switch (code) {
    case 3:
        return QStringLiteral("Ping测试诊断");
    case 5:
        return QStringLiteral("DNS测试诊断");
    case 11:
        return QStringLiteral("路由路径测试诊断");
    default:
        return QString();
    }
}

// Gives an invalid QVariant until addTaskWithParaWsno() has built the row; the DNS and traceroute
// getters below do the same.
QVariant NQAnalyzerPlan::pingConfigValue() const
{
    return m_pingConfig ? QVariant::fromValue(NQConfigRow(m_pingConfig)) : QVariant();
}

QVariant NQAnalyzerPlan::dnsConfigValue() const
{
    return m_dnsConfig ? QVariant::fromValue(NQConfigRow(m_dnsConfig)) : QVariant();
}

QVariant NQAnalyzerPlan::tracerouteConfigValue() const
{
    return m_tracerouteConfig ? QVariant::fromValue(NQConfigRow(m_tracerouteConfig)) : QVariant();
}

// Must come before addTaskWithParaWsno(), which sets the flag to true; called afterwards it would
// drop the queued codes and the flag. The three target rows are left in place.
void NQAnalyzerPlan::clearAllTask()
{
    m_core.clearTasks();
    m_core.setIsCustomerConfig(false);
}

void NQAnalyzerPlan::addTaskWithType(int code)
{
    m_core.addTask(code);
}

void NQAnalyzerPlan::addTaskWithParaWsno(int wsno, const QString& url, const QString& name)
{
    auto ping = std::make_shared<NQPingConfig>();
    fillDiagnosisRow(*ping, wsno, url, name);
    ping->setPackageSize(QStringLiteral("64"));
    ping->setLoop(QStringLiteral("5"));
    auto dns = std::make_shared<NQDnsConfig>();
    fillDiagnosisRow(*dns, wsno, url, name);
    auto trace = std::make_shared<NQTraceRouteConfig>();
    fillDiagnosisRow(*trace, wsno, url, name);
    trace->setTTL(QStringLiteral("30"));
    // The rows are replaced by new objects, not edited, so whoever still holds a row of an earlier
    // target keeps it unchanged.
    m_pingConfig = ping;
    m_dnsConfig = dns;
    m_tracerouteConfig = trace;
    m_core.setIsCustomerConfig(true);
    addTaskWithType(3);
    addTaskWithType(5);
    addTaskWithType(11);
}

void NQAnalyzerPlan::runPlan()
{
    m_core.begin();
    runNextTask();
}

void NQAnalyzerPlan::runNextTask()
{
    // A skip still waiting is dropped first; otherwise its timer would advance the queue a second
    // time.
    m_core.cancelStep();
    m_core.releaseTask(this);
    m_core.setRunningTaskManager(nullptr);

    const std::optional<int> code = m_core.nextCode();
    if (!code) {
        planFinished();
        return;
    }

    // The tasks read their in-memory target rows from this runner.
    auto task = m_core.prepareTask(*code, [this](NQTaskBaseClass& t) {
        t.setIsCustomerConfig(m_core.isCustomerConfig());
        t.setPlanObject(this);
        t.setIsSilence(1);
    });
    m_core.runningTaskManager()->setIsSilence(1); // diagnosis runs stay out of the report lists
    // A code without targets never reaches commitTask(). The timer moves on to the next code
    // instead of a direct call, so a row of skipped codes does not nest calls.
    if (!NQPlanRunCore::hasTargets(task.get())) {
        m_core.scheduleStep(kSkipDelayMs, [this] { runNextTask(); });
        return;
    }

    m_core.commitTask(*code, *task, this, 1);
    // Stays the last statement: a task that reports its end at once re-enters this method through
    // onTaskFinish(), and by then m_core may hold the next task.
    task->runTask();
}

void NQAnalyzerPlan::planFinished()
{
    m_core.finish(kUploadDelayMs, [this] {
        // The owner is looked up when the callback runs, so one that has gone by then is simply
        // not told.
        if (NQAnalyzerPlanDelegate* owner = m_delegate.get())
            owner->onAnalyzerPlanFinish(this, {});
    });
}

void NQAnalyzerPlan::cancel()
{
    m_core.cancel();
    m_core.scheduleUpload(kUploadDelayMs);
}

bool NQAnalyzerPlan::stopRun()
{
    // Without a running plan nothing is changed or scheduled, so a second stop has no effect.
    if (!isRunning())
        return false;
    m_core.endRunAsCancelled();
    m_core.scheduleUpload(kUploadDelayMs);
    return true;
}

bool NQAnalyzerPlan::isRunning() const
{
    return m_core.record().state() == NQPlanConfig::Running;
}

void NQAnalyzerPlan::deletePlanReportAfterDate(const QDateTime& d)
{
    NQPlanRecord::deleteRows(d, QDateTime(), false);
}

void NQAnalyzerPlan::uploadReport()
{
    m_core.uploadReport();
}

// Example: with first-row values of 5 for Wi-Fi, 2 for 3G and 3 for 4G, a phone on 4G gets 3000
// and one on Wi-Fi 5000. A generation other than 3G or 4G keeps the Wi-Fi value. kNoLimit is
// returned as it is, not multiplied.
int NQAnalyzerPlan::getLimt(int code)
{
    std::unique_ptr<NQConfigAssistantTable> table;
    switch (code) {
    case 4:
        table = std::make_unique<NQConfigAssistantHttp>();
        break;
    case 8:
        table = std::make_unique<NQConfigAssistantHttpRate>();
        break;
    case 10:
        table = std::make_unique<NQConfigAssistantMedia>();
        break;
    default:
        return kNoLimit;
    }
    const std::shared_ptr<NQRadioPort> radio = NQRadioPort::current();
    radio->parse();
    const QString generation = radio->liveValue(NQSignalKeyRules::Generation).toString();

    table->moveToPosition(0);
    int limit = table->valueWifi();
    if (!NQUtils::IsCarrierWLAN()) {
        if (generation == QLatin1String("3G"))
            limit = table->value3g();
        else if (generation == QLatin1String("4G"))
            limit = table->value4g();
    }
    // The product is formed in 64 bits because a stored 3000000 would give 3000000000, more than
    // an int holds; the result is then clamped.
    return Conversions::clampToInt32(qint64(limit) * 1000);
}

bool NQAnalyzerPlan::showAnalyzerView(NavigationController* navigationController)
{
    if (!navigationController)
        return false;
    Storyboard* storyboard = navigationController->storyboard();
    if (!storyboard)
        storyboard = &Storyboard::storyboardWithName(Storyboard::mainStoryboardName());
    std::shared_ptr<ViewController> screen =
        storyboard->instantiateViewControllerWithIdentifier(QStringLiteral("AnalyzerDisplayVCID"));
    // The cast gives null both when no screen was made and when the screen does not take result
    // lists.
    auto* target = dynamic_cast<NQAnalyzerDisplayTarget*>(screen.get());
    if (!target) {
        qCWarning(lcAnalyzerPlan) << "no diagnosis result screen \"AnalyzerDisplayVCID\" in the storyboard";
        return false;
    }
    // The list is handed over before the push, so the screen has it when it appears; sections that
    // finish later go into the same list.
    target->setDataAnalyzerArray(m_results);
    navigationController->pushViewController(screen, true);
    return true;
}

void NQAnalyzerPlan::onTaskStart(const QVariantMap& info)
{
    if (NQAnalyzerPlanDelegate* owner = m_delegate.get())
        owner->onAnalyzerPlanStart(this, info);
}

void NQAnalyzerPlan::onTaskFinish(const QVariantMap& info)
{
    Q_UNUSED(info);
    // The record is closed before runNextTask() releases the task it belongs to.
    m_core.closeTaskRecord();
    runNextTask();
}

// A failed task does not end the diagnosis: after a ping error the DNS lookup still runs.
void NQAnalyzerPlan::onTaskError(const QVariantMap& info)
{
    m_core.closeTaskRecordAfterError(info);
    runNextTask();
}

void NQAnalyzerPlan::onTaskCancel(const QVariantMap& info)
{
    Q_UNUSED(info);
    // The state is set before cancel() closes the plan, so the plan is closed as cancelled.
    m_core.record().setState(NQPlanConfig::TaskCancelled);
    cancel();
}

void NQAnalyzerPlan::onTaskSessionFinish(const QVariantMap& info)
{
    QStringList section;
    // The title comes from the code still running, so a session must report before its task
    // finishes. A ping session with two result lines adds a list of three entries; without
    // "resultArray" the list holds the title alone.
    const QString title = resultTitleForType(m_core.runningTaskType());
    if (!title.isEmpty()) {
        section.append(title);
        section.append(info.value(QStringLiteral("resultArray")).toStringList());
    }
    m_results->append(section);
}
