// The silent plan runner: runs a list of task-type codes without any
// screen. Each task runs the silent target rows of the test script; the
// runner moves on by itself 2.2 s after a task has finished, and starts the
// report upload 5.0 s after the plan unless an upload is already running.
//
// Tasks that need a screen to step their sessions (HTTP page, HTTP download
// and upload rate, video) cannot run here: the runner skips their codes,
// without a task row, and says so in its log. A task error is taken like a
// finish (the next code runs 2.2 s later), so a plan never stalls.
//
// Calling order: clearAllTask(); addTaskWithType() per code; runPlan().
// Every delayed step is a timer tied to the runner. Main thread only.
#pragma once

#include "engine/NQTaskClassDelegate.h"
#include "platform/foundation/ReceiverTimer.h"
#include "plans/NQPlanRecord.h"

#include <QObject>
#include <QStringList>
#include <memory>

class NQPlanUploadListener;
class NQTaskManager;
class LogUploaderDelegate;

class NQSilencePlan : public QObject, public NQTaskClassDelegate {
    Q_OBJECT
    Q_PROPERTY(int runningTaskType READ runningTaskType)
public:
    static constexpr int kSkipDelayMs = 200;
    static constexpr int kNextTaskDelayMs = 2200;
    static constexpr int kUploadDelayMs = 5000;

    explicit NQSilencePlan(QObject* parent = nullptr);
    ~NQSilencePlan() override;

    // Empties the code list.
    void clearAllTask();
    void addTaskWithType(int code);
    void runPlan();
    void runNextTask();
    void planFinished();
    void cancel();
    void deletePlanReportAfterDate(const QDateTime& d);
    void uploadReport();

    // Whether a code's task can run without a screen.
    static bool runsWithoutScreen(int code);

    int planId() const { return m_planId; }
    void setPlanId(int v) { m_planId = v; }
    bool isAutoBack() const { return m_isAutoBack; }
    void setIsAutoBack(bool v) { m_isAutoBack = v; }
    std::shared_ptr<NQTaskManager> runningTaskManager() const { return m_runningTaskManager; }
    QStringList finishTasks() const { return m_finishTasks; }
    std::shared_ptr<LogUploaderDelegate> logUploader() const;
    int runningTaskType() const { return m_runningTaskType; }
    QStringList taskArray() const { return m_taskArray; }
    const NQPlanConfig& planConfig() const { return m_record.config(); }
    // What the runner did that the tester never sees (skipped codes),
    // one line each, oldest first.
    QStringList logLines() const { return m_log; }

    void onTaskFinish(const QVariantMap& info) override;
    void onTaskCancel(const QVariantMap& info) override;
    void onTaskError(const QVariantMap& info) override;

private:
    void closeTaskRecord();
    void log(const QString& line);

    NQPlanRecord m_record;
    QStringList m_taskArray;
    qsizetype m_next = 0;
    int m_runningTaskType = -1;
    bool m_isAutoBack = true;
    int m_planId = 0;
    std::shared_ptr<NQTaskManager> m_runningTaskManager;
    QStringList m_finishTasks;
    QStringList m_log;
    std::shared_ptr<NQPlanUploadListener> m_uploadListener;
    ReceiverTimer m_pendingStep; // the skip or the 2.2 s pause before the next code
};
