// Test doubles for the engine: target rows, the shared log of every
// task event, a probe that finishes, fails or waits for a cancel on cue
// (also from inside its own start), and a task that runs such probes.
#pragma once

#include "CountingSnapshots.h"
#include "FreshDatabase.h"
#include "TaskEventLog.h"
#include "WaitFor.h"

#include "engine/NQSessionClass.h"
#include "engine/NQSessionManager.h"
#include "engine/NQSignalSnapshot.h"
#include "engine/NQTaskBaseClass.h"

#include "config/NQConfigTable.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

namespace enginetest {

inline NQConfigRow makeRow(const QString& name)
{
    auto row = std::make_shared<NQConfigTable>();
    row->setName(name);
    return row;
}

inline QString rowName(const NQConfigRow& row)
{
    return row ? row->Name() : QStringLiteral("(none)");
}

using plenvix::test::TaskEventLog;

// What a scripted probe does after its start step.
enum class Cue {
    FinishInStart,  // end step and finish event from inside runSession
    ErrorInStart,   // error event from inside runSession, no end step
    FinishLater,    // end step and finish event from its own timer
    ErrorLater,     // error event from its own timer
    WaitForCancel,  // nothing until cancelSession
};

// Log shared by the probes of one test: what each probe did, in order.
struct ProbeTrace {
    QStringList steps;
};

class ScriptedProbe : public NQSessionClass {
public:
    ScriptedProbe(Cue cue, std::shared_ptr<ProbeTrace> trace)
        : m_cue(cue)
        , m_trace(std::move(trace))
    {
    }
    ~ScriptedProbe() override { m_trace->steps << "deleted:" + m_name; }

    void runSession(NQConfigRow config) override
    {
        NQSessionClass::runSession(config);
        m_name = rowName(config);
        const QVariantMap me{{"row", m_name}};
        m_trace->steps << "start:" + m_name;
        sendSessionStart(me);
        sendSessionInfo(me);
        switch (m_cue) {
        case Cue::FinishInStart:
            finish();
            break;
        case Cue::ErrorInStart:
            sendSessionError(me);
            break;
        case Cue::FinishLater:
            QTimer::singleShot(5, this, [this] { finish(); });
            break;
        case Cue::ErrorLater:
            QTimer::singleShot(5, this, [this] { sendSessionError({{"row", m_name}}); });
            break;
        case Cue::WaitForCancel:
            break;
        }
        // Whatever the events above set off (further sessions, the end of
        // the task, its receiver dropping it), this object is still here.
        m_trace->steps << "returned:" + m_name;
    }

    void cancelSession() override
    {
        m_trace->steps << "cancel:" + m_name;
        sendSessionCancel({{"row", m_name}});
    }

private:
    void finish()
    {
        onSessionFinish();
        sendSessionFinish({{"row", m_name}});
    }

    Cue m_cue;
    std::shared_ptr<ProbeTrace> m_trace;
    QString m_name;
};

// A task whose rows are "row1", "row2", ... with one cue each.
class ScriptedTask : public NQTaskBaseClass {
public:
    explicit ScriptedTask(QList<Cue> cues, std::shared_ptr<ProbeTrace> trace = std::make_shared<ProbeTrace>())
        : m_cues(std::move(cues))
        , m_trace(std::move(trace))
    {
    }

    void loadSessionConfig() override
    {
        for (int i = 0; i < m_cues.size(); ++i)
            sessionArray().append(makeRow(QStringLiteral("row%1").arg(i + 1)));
        setHasSession(!sessionArray().isEmpty());
    }

    void initSession() override
    {
        const auto index = sessionArray().indexOf(sessionManager()->config());
        auto probe = NQSessionClass::create<ScriptedProbe>(m_cues.value(index), m_trace);
        probes.push_back(probe);
        sessionManager()->setSessionClass(probe);
    }

    // Every probe made, in order; expired once the probe is gone.
    std::vector<std::weak_ptr<ScriptedProbe>> probes;
    const std::shared_ptr<ProbeTrace>& trace() const { return m_trace; }

private:
    QList<Cue> m_cues;
    std::shared_ptr<ProbeTrace> m_trace;
};

using plenvix::test::CountingSnapshots;

// Deletes the engine objects that were handed to the event loop.
inline void flushDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace enginetest
