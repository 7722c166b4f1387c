// Base of every probe. A probe performs one session: one measurement
// against one target row. The task hands every probe its row, the task and
// session ids, the silent flag, the screen and the event receiver before it
// starts it; the base provides the steps that every probe shares:
//   - the start step (runSession of the base): start time and the begin
//     signal snapshot;
//   - the restart step (onSessionStart()): the same again, for probes whose
//     measurement begins later than their start;
//   - the end step (onSessionFinish(), saveEndSignal()): the end snapshot.
// These become the common columns of the probe's result row.
//
// A probe ends with one of the events finish, error or (after
// cancelSession()) cancel, sent to its receiver through the send...()
// helpers; progress goes out as info (and log) events. Events go to the
// main thread's receiver only; a receiver that has been destroyed gets
// nothing.
//
// A cancel is final here, for every probe: once the cancel event has gone
// out, a result that arrives late (a step queued from a worker thread, an
// answer, a timer) is dropped. commitResult() stores nothing and the finish
// and error events are not sent, so a stop that removed the run (a run that
// measured nothing leaves no rows) is never followed by a row of it. What a
// probe stores inside its own cancel, before it sends the cancel event (the
// hops a stopped trace found), stays. A new runSession() starts afresh.
//
// Probes are owned through shared pointers made by create(): the task's
// session record owns the running probe, and whoever starts it keeps its
// own reference for the length of the start. When the last owner lets go
// the probe is released (its receiver is cleared) and deleted by the event
// loop, so a probe may end from inside its own start or its own timers.
#pragma once

#include "engine/NQConfigRow.h"
#include "engine/NQDelegateRef.h"
#include "engine/NQEngineShared.h"
#include "engine/NQSessionClassDelegate.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class NQDbTableClass;

class NQSessionClass : public QObject {
    Q_OBJECT
public:
    explicit NQSessionClass(QObject* parent = nullptr);
    ~NQSessionClass() override;

    // A probe of class T owned the engine's way (see above).
    template <class T = NQSessionClass, class... Args>
    static std::shared_ptr<T> create(Args&&... args)
    {
        return makeEngineShared<T>(std::forward<Args>(args)...);
    }

    // Starts the session with its target row (the same row as
    // sessionConfig()). The base runs the start step; a probe overrides it,
    // runs the base first and then begins its measurement.
    virtual void runSession(NQConfigRow config);
    // Stops the session. Does nothing in the base; a probe stops its work
    // and sends its cancel event.
    virtual void cancelSession();
    // The restart step: a new start time and begin snapshot.
    virtual void onSessionStart();
    // The end step; in the base exactly saveEndSignal(). A probe runs it once
    // its measurement is over, before it stores its result.
    virtual void onSessionFinish();
    // Takes the end snapshot.
    void saveEndSignal();

    // Called when the last owner lets go: the probe sends no further events.
    virtual void release();

    // True once the cancel event has gone out (until the next runSession()):
    // results that arrive from then on are dropped.
    bool isCancelled() const { return m_cancelled; }
    // Stores a result row of the probe (its commit), unless the session has
    // been cancelled: then nothing is written and false comes back. A probe
    // whose result can arrive after its cancel stores it through here.
    bool commitResult(NQDbTableClass& row) const;

    NQSessionClassDelegate* sessionDelegate() const { return m_sessionDelegate.get(); }
    void setSessionDelegate(NQSessionClassDelegate* receiver) { m_sessionDelegate.reset(receiver); }
    int taskId() const { return m_taskId; }
    void setTaskId(int v) { m_taskId = v; }
    int sessionId() const { return m_sessionId; }
    void setSessionId(int v) { m_sessionId = v; }
    int beginSingnalDataId() const { return m_beginSingnalDataId; }
    void setBeginSingnalDataId(int v) { m_beginSingnalDataId = v; }
    int endSingnalDataId() const { return m_endSingnalDataId; }
    void setEndSingnalDataId(int v) { m_endSingnalDataId = v; }
    QString startTime() const { return m_startTime; }
    void setStartTime(const QString& v) { m_startTime = v; }
    const NQConfigRow& sessionConfig() const { return m_sessionConfig; }
    void setSessionConfig(NQConfigRow v) { m_sessionConfig = std::move(v); }
    int isSilence() const { return m_isSilence; }
    void setIsSilence(int v) { m_isSilence = v; }
    // The screen that shows the task, or null; not kept alive.
    QObject* controller() const { return m_controller.data(); }
    void setController(QObject* v) { m_controller = v; }

protected:
    // Send one event to the receiver, if there is one. The cancel event marks
    // the session cancelled before it goes out; finish and error are not sent
    // after it.
    void sendSessionStart(const QVariantMap& info = {});
    void sendSessionFinish(const QVariantMap& info = {});
    void sendSessionCancel(const QVariantMap& info = {});
    void sendSessionError(const QVariantMap& info = {});
    void sendSessionInfo(const QVariantMap& info);
    void sendSessionLog(const QVariantMap& info);

private:
    void takeBeginSnapshot();

    NQDelegateRef<NQSessionClassDelegate> m_sessionDelegate;
    int m_taskId = 0;
    int m_sessionId = 0;
    int m_beginSingnalDataId = 0;
    int m_endSingnalDataId = 0;
    QString m_startTime;
    NQConfigRow m_sessionConfig;
    int m_isSilence = 0;
    QPointer<QObject> m_controller;
    bool m_cancelled = false;
};
