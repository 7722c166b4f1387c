// Base of every task class. A task is one run of one test type over an
// ordered list of target rows; each row runs as one session: the task
// writes a session record (Session_Manager row), lets its subclass make the
// probe for the row (initSession), starts it and waits for its events. When
// a probe finishes, fails or is cancelled, its session row gets its end time;
// after a finish or failure the task starts the next row; when no row is
// left it reports itself finished.
//
// Events travel upward only: probe -> task as session events (the task is
// each probe's NQSessionClassDelegate), task -> receiver as task events
// (NQTaskClassDelegate: a plan runner, or the coverage screen).
//
//   session event     task's reaction
//   start             nothing
//   finish            onTaskSessionFinish(info), then runNextSession()
//   cancel            isCancel = true, then onTaskCancel(info)
//   error             runNextSession(); nothing goes upward
//   error, cannot run onTaskSessionError(info), then onTaskError(info); no
//                     next session (NQCannotRun: nothing was measured and
//                     every further target would be refused alike)
//   info              onTaskInfo(info)
//   log               onTaskLog(info)
//
// Creator's order: create(); set isOneKey, isCustomerConfig, isSilence,
// planObject; loadSessionConfig(); read hasSession(); set taskId,
// taskDelegate, controller; runTask(); later perhaps cancelTask().
//
// Main thread only. A probe may finish or fail from inside its own start;
// the next session then starts from inside the previous one's start, and the
// task keeps the previous probe alive until its start has returned. A row
// for which initSession() makes no probe fails at once like a session error
// (no session row is stored).
//
// Tasks are owned through shared pointers made by create() (see
// NQEngineShared.h): when the last owner lets go, the task stops sending
// events and starts no further session, and is deleted by the event loop.
#pragma once

#include "engine/NQConfigRow.h"
#include "engine/NQDelegateRef.h"
#include "engine/NQEngineShared.h"
#include "engine/NQSessionClassDelegate.h"
#include "engine/NQTaskClassDelegate.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

class NQSessionManager;

class NQTaskBaseClass : public QObject, public NQSessionClassDelegate {
    Q_OBJECT
public:
    // A task with no rows, not cancelled, and a fresh (never stored) session
    // record; making the record creates its table when missing.
    explicit NQTaskBaseClass(QObject* parent = nullptr);
    ~NQTaskBaseClass() override;

    // A task of class T owned the engine's way.
    template <class T = NQTaskBaseClass, class... Args>
    static std::shared_ptr<T> create(Args&&... args)
    {
        return makeEngineShared<T>(std::forward<Args>(args)...);
    }

    // Fills sessionArray and sets hasSession. Empty in the base.
    virtual void loadSessionConfig();
    // Makes the probe for the row in sessionManager()->config() and stores
    // it as that record's sessionClass. Empty in the base.
    virtual void initSession();
    // Starts the task: start time, onTaskStart, a cursor at the first row,
    // runNextSession().
    virtual void runTask();
    // Starts the session of the next row, or reports the task finished.
    // Screens that step the sessions themselves call it too.
    virtual void runNextSession();
    // Asks the current probe to stop. Without a probe it does nothing; it
    // does not set isCancel (the probe's cancel event does).
    virtual void cancelTask();
    // Sends onTaskFinish.
    virtual void taskFinished();

    // Session events of the running probe.
    void onSessionStart(const QVariantMap& info) override;
    void onSessionFinish(const QVariantMap& info) override;
    void onSessionCancel(const QVariantMap& info) override;
    void onSessionError(const QVariantMap& info) override;
    void onSessionInfo(const QVariantMap& info) override;
    void onSessionLog(const QVariantMap& info) override;

    // Called when the last owner lets go: no further events, no further
    // sessions; the running probe's events are no longer received.
    virtual void release();

    NQTaskClassDelegate* taskDelegate() const { return m_taskDelegate.get(); }
    void setTaskDelegate(NQTaskClassDelegate* receiver) { m_taskDelegate.reset(receiver); }
    int taskId() const { return m_taskId; }
    void setTaskId(int v) { m_taskId = v; }
    QString startTime() const { return m_startTime; }
    void setStartTime(const QString& v) { m_startTime = v; }
    // The screen that shows the task, handed to every probe; not kept alive.
    QObject* controller() const { return m_controller.data(); }
    void setController(QObject* v) { m_controller = v; }
    // The plan runner that set the task up (diagnosis), read by property
    // name; not kept alive.
    QObject* planObject() const { return m_planObject.data(); }
    void setPlanObject(QObject* v) { m_planObject = v; }
    // The record of the current (or last) session; it owns the probe.
    NQSessionManager* sessionManager() const { return m_sessionManager.get(); }
    const NQConfigRows& sessionArray() const { return m_sessionArray; }
    NQConfigRows& sessionArray() { return m_sessionArray; }
    void setSessionArray(const NQConfigRows& rows) { m_sessionArray = rows; }
    bool isCustomerConfig() const { return m_isCustomerConfig; }
    void setIsCustomerConfig(bool v) { m_isCustomerConfig = v; }
    int isSilence() const { return m_isSilence; }
    void setIsSilence(int v) { m_isSilence = v; }
    bool isOneKey() const { return m_isOneKey; }
    void setIsOneKey(bool v) { m_isOneKey = v; }
    bool hasSession() const { return m_hasSession; }
    void setHasSession(bool v) { m_hasSession = v; }
    bool isCancel() const { return m_isCancel; }
    void setIsCancel(bool v) { m_isCancel = v; }

protected:
    // Puts a cursor at the first row of sessionArray (what runTask does
    // before its first session; tasks whose screens start the first session
    // call it from their own runTask).
    void resetEnumerator();
    // True once the last owner has let go.
    bool isReleased() const { return m_released; }
    // The current session has ended (finished, failed or cancelled): its
    // stored row gets its end time, once. Every session event handler that
    // ends a session calls it first.
    void closeSessionRecord();

    // Send one event to the receiver, if there is one.
    void sendTaskStart(const QVariantMap& info = {});
    void sendTaskFinish(const QVariantMap& info = {});
    void sendTaskCancel(const QVariantMap& info = {});
    void sendTaskError(const QVariantMap& info = {});
    void sendTaskInfo(const QVariantMap& info);
    void sendTaskLog(const QVariantMap& info);
    void sendTaskSessionStart(const QVariantMap& info = {});
    void sendTaskSessionFinish(const QVariantMap& info = {});
    void sendTaskSessionError(const QVariantMap& info = {});

private:
    // The rows as they stood when the cursor was made, and the next one.
    struct Enumerator {
        NQConfigRows rows;
        qsizetype next = 0;
    };

    NQDelegateRef<NQTaskClassDelegate> m_taskDelegate;
    int m_taskId = 0;
    QString m_startTime;
    QPointer<QObject> m_controller;
    QPointer<QObject> m_planObject;
    std::unique_ptr<NQSessionManager> m_sessionManager;
    NQConfigRows m_sessionArray;
    std::optional<Enumerator> m_enumerator;
    bool m_isCustomerConfig = false;
    int m_isSilence = 0;
    bool m_isOneKey = false;
    bool m_hasSession = false;
    bool m_isCancel = false;
    bool m_released = false;
};
