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
#include "plans/NQPlanRunCore.h"

#include <QObject>
#include <QStringList>
#include <memory>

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

    int planId() const { return m_core.planId(); }
    void setPlanId(int v) { m_core.setPlanId(v); }
    bool isAutoBack() const { return m_core.isAutoBack(); }
    void setIsAutoBack(bool v) { m_core.setIsAutoBack(v); }
    std::shared_ptr<NQTaskManager> runningTaskManager() const { return m_core.runningTaskManager(); }
    QStringList finishTasks() const { return m_core.finishTasks(); }
    std::shared_ptr<LogUploaderDelegate> logUploader() const;
    int runningTaskType() const { return m_core.runningTaskType(); }
    QStringList taskArray() const { return m_core.taskArray(); }
    const NQPlanConfig& planConfig() const { return m_core.record().config(); }
    // What the runner did that the tester never sees (skipped codes),
    // one line each, oldest first.
    QStringList logLines() const { return m_log; }

    void onTaskFinish(const QVariantMap& info) override;
    void onTaskCancel(const QVariantMap& info) override;
    void onTaskError(const QVariantMap& info) override;

private:
    void log(const QString& line);
    // The next code runs delayMs from now.
    void runNextTaskLater(int delayMs);

    NQPlanRunCore m_core; // its pending step: the skip or the 2.2 s pause before the next code
    QStringList m_log;
};
