// The diagnosis runner: when a page, rate or video result is worse than the
// operator's threshold, the screen that showed it runs a ping, a DNS lookup
// and a traceroute against the same target, one after another and without
// screens of their own. The runner builds the three target rows in memory
// (never stored as configuration), runs the three tasks as silent tasks,
// collects the result lines of each finished session into a list of titled
// lists, and pushes the diagnosis result screen ("AnalyzerDisplayVCID") with
// that very list on request. It also answers the threshold question
// (getLimt) from the threshold tables of the test script.
//
// One runner is shared by the process: sharedInstance() makes it on first
// use, sharedInstanceInit() replaces it by a fresh one (empty result list).
// Holders keep their shared pointer, so a replaced runner lives on until
// its last holder lets go. There is no other way to make one.
//
// A screen's calling order: sharedInstance() or sharedInstanceInit() once;
// for a poor result: add its own titled summary list to
// analyzerResultArray(); clearAllTask(); addTaskWithParaWsno(); setDelegate();
// runPlan(); later showAnalyzerView().
//
// The tasks read the in-memory rows from their plan object by property
// name ("pingConfig", "dnsConfig", "tracerouteConfig": QVariant holding an
// NQConfigRow); screens read "runningTaskType". Main thread only, except
// the shared-instance operations, which lock.
#pragma once

#include "engine/NQConfigRow.h"
#include "engine/NQTaskClassDelegate.h"
#include "platform/ui/WeakDelegate.h"
#include "plans/NQAnalyzerPlanDelegate.h"
#include "plans/NQPlanRunCore.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <memory>

class NavigationController;
class NQPingConfig;
class NQDnsConfig;
class NQTraceRouteConfig;
class NQTaskManager;

class NQAnalyzerPlan : public QObject, public NQTaskClassDelegate {
    Q_OBJECT
    Q_PROPERTY(int runningTaskType READ runningTaskType)
    Q_PROPERTY(QVariant pingConfig READ pingConfigValue)
    Q_PROPERTY(QVariant dnsConfig READ dnsConfigValue)
    Q_PROPERTY(QVariant tracerouteConfig READ tracerouteConfigValue)
public:
    static constexpr int kSkipDelayMs = 200;
    static constexpr int kUploadDelayMs = 1000;
    // getLimt() for a code without a threshold table.
    static constexpr int kNoLimit = 10000;

    // The shared runner, made on first use.
    static std::shared_ptr<NQAnalyzerPlan> sharedInstance();
    // Drops the shared runner and makes a fresh one, which becomes shared.
    static std::shared_ptr<NQAnalyzerPlan> sharedInstanceInit();

    ~NQAnalyzerPlan() override;

    // Empties the code list and sets isCustomerConfig false; the collected
    // result lists stay.
    void clearAllTask();
    void addTaskWithType(int code);
    // Builds the in-memory ping, DNS and traceroute rows for the target
    // (serial wsno, address url, name), sets isCustomerConfig and queues
    // the codes 3, 5 and 11.
    void addTaskWithParaWsno(int wsno, const QString& url, const QString& name);
    void runPlan();
    void runNextTask();
    void planFinished();
    void cancel();
    // The tester stops a running diagnosis (its screen's stop, or the
    // screen left): the task under way is stopped, what the diagnosis
    // stored stays with its rows closed, the plan is stored cancelled and
    // uploaded 1.0 s later; the owner is not told. True when a diagnosis
    // was running.
    bool stopRun();
    // Whether a diagnosis runs (started and not finished or cancelled).
    bool isRunning() const;
    void deletePlanReportAfterDate(const QDateTime& d);
    void uploadReport();

    // The threshold of a code (4 page delay, 8 download rate, 10 video
    // rate) for the current network, times 1000; kNoLimit for other codes,
    // 0 when no threshold row is stored.
    int getLimt(int code);

    // Pushes the result screen with the collected lists (shared, not a
    // copy) on the navigation controller. False when it cannot be made.
    bool showAnalyzerView(NavigationController* navigationController);
    // The collected lists: one per finished diagnosis session, its title
    // first; screens add their own summary list before a diagnosis.
    std::shared_ptr<QList<QStringList>> analyzerResultArray() const { return m_results; }

    NQAnalyzerPlanDelegate* delegate() const { return m_delegate.get(); }
    // The screen that started the diagnosis, not kept alive.
    void setDelegate(NQAnalyzerPlanDelegate* owner) { m_delegate = owner; }
    bool isAutoBack() const { return m_core.isAutoBack(); }
    void setIsAutoBack(bool v) { m_core.setIsAutoBack(v); }
    bool isCustomerConfig() const { return m_core.isCustomerConfig(); }
    void setIsCustomerConfig(bool v) { m_core.setIsCustomerConfig(v); }
    int planId() const { return m_core.planId(); }
    void setPlanId(int v) { m_core.setPlanId(v); }
    std::shared_ptr<NQTaskManager> runningTaskManager() const { return m_core.runningTaskManager(); }
    QStringList finishTasks() const { return m_core.finishTasks(); }
    int runningTaskType() const { return m_core.runningTaskType(); }
    QStringList taskArray() const { return m_core.taskArray(); }
    const NQPlanConfig& planConfig() const { return m_core.record().config(); }

    std::shared_ptr<NQPingConfig> pingConfig() const { return m_pingConfig; }
    std::shared_ptr<NQDnsConfig> dnsConfig() const { return m_dnsConfig; }
    std::shared_ptr<NQTraceRouteConfig> tracerouteConfig() const { return m_tracerouteConfig; }
    QVariant pingConfigValue() const;
    QVariant dnsConfigValue() const;
    QVariant tracerouteConfigValue() const;

    // The title of a code's result list ("" for codes without one).
    static QString resultTitleForType(int code);

    void onTaskStart(const QVariantMap& info) override;
    void onTaskFinish(const QVariantMap& info) override;
    void onTaskCancel(const QVariantMap& info) override;
    void onTaskError(const QVariantMap& info) override;
    void onTaskSessionFinish(const QVariantMap& info) override;

private:
    NQAnalyzerPlan();
    static std::shared_ptr<NQAnalyzerPlan> make();

    NQPlanRunCore m_core; // its pending step: the 0.2 s skip of a code without rows
    WeakDelegate<NQAnalyzerPlanDelegate> m_delegate;
    std::shared_ptr<NQPingConfig> m_pingConfig;
    std::shared_ptr<NQDnsConfig> m_dnsConfig;
    std::shared_ptr<NQTraceRouteConfig> m_tracerouteConfig;
    std::shared_ptr<QList<QStringList>> m_results;
};
