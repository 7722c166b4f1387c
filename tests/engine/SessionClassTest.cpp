#include "EngineTestSupport.h"
#include "SessionEventLog.h"

#include <QRegularExpression>

using namespace enginetest;

namespace {

using SessionBase = FreshDatabase;

using plenvix::test::SessionEventLog;

} // namespace

TEST_F(SessionBase, StepsStampTheStartAndTakeOneSnapshotEach)
{
    CountingSnapshots snapshots;
    SessionEventLog receiver;
    NQSessionClass probe;
    probe.setSessionDelegate(&receiver);
    EXPECT_TRUE(probe.startTime().isEmpty());
    EXPECT_EQ(probe.beginSingnalDataId(), 0);
    EXPECT_EQ(probe.endSingnalDataId(), 0);
    EXPECT_EQ(probe.taskId(), 0);
    EXPECT_EQ(probe.sessionId(), 0);
    EXPECT_EQ(probe.isSilence(), 0);
    EXPECT_EQ(probe.controller(), nullptr);

    // The start step alone: a start time and a begin snapshot, no end one
    // (a probe that fails before measuring).
    const NQConfigRow row = makeRow("a");
    probe.runSession(row);
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$").match(probe.startTime()).hasMatch());
    EXPECT_EQ(probe.beginSingnalDataId(), 1);
    EXPECT_EQ(probe.endSingnalDataId(), 0);

    // Restart: a new begin snapshot; end step: the end snapshot.
    probe.onSessionStart();
    EXPECT_EQ(probe.beginSingnalDataId(), 2);
    probe.onSessionFinish();
    EXPECT_EQ(probe.endSingnalDataId(), 3);
    probe.saveEndSignal();
    EXPECT_EQ(probe.endSingnalDataId(), 4);
    EXPECT_EQ(snapshots.taken(), 4);

    // The base's cancel does nothing and sends nothing; the base sends no
    // events on its own at all.
    probe.cancelSession();
    EXPECT_TRUE(receiver.events.isEmpty());
}

TEST_F(SessionBase, TheScreenIsNotKeptAndTheReceiverIsNotCalledOnceGone)
{
    NQSessionClass probe;
    auto screen = std::make_unique<QObject>();
    probe.setController(screen.get());
    EXPECT_EQ(probe.controller(), screen.get());
    screen.reset();
    EXPECT_EQ(probe.controller(), nullptr);

    auto receiver = std::make_unique<SessionEventLog>();
    probe.setSessionDelegate(receiver.get());
    EXPECT_EQ(probe.sessionDelegate(), receiver.get());
    receiver.reset();
    EXPECT_EQ(probe.sessionDelegate(), nullptr);
}

// The session record keeps its row and probe; taskRun stamps the start and
// starts the probe with the row, taskStop cancels it.
TEST_F(SessionBase, SessionRecordRunsAndStopsItsProbe)
{
    CountingSnapshots snapshots;
    auto trace = std::make_shared<ProbeTrace>();
    SessionEventLog receiver;
    NQSessionManager record;
    record.taskRun(); // no probe: nothing to start or stop
    record.taskStop();

    auto probe = NQSessionClass::create<ScriptedProbe>(Cue::WaitForCancel, trace);
    probe->setSessionDelegate(&receiver);
    record.setConfig(makeRow("target"));
    record.setSessionClass(probe);
    record.taskRun();
    EXPECT_FALSE(record.startTime().isEmpty());
    EXPECT_EQ(probe->beginSingnalDataId(), 1);
    record.taskStop();
    EXPECT_EQ(trace->steps, (QStringList{"start:target", "returned:target", "cancel:target"}));
    EXPECT_EQ(receiver.names(), (QStringList{"start", "info", "cancel"}));
    EXPECT_EQ(record.rowCount(), 0); // running a record does not store it
}

// Snapshot ids come from the installed source; without one from the radio
// monitor.
TEST_F(SessionBase, SnapshotSourceCanBeInstalledAndRemoved)
{
    {
        CountingSnapshots snapshots;
        EXPECT_EQ(NQSignalSnapshot::take(), 1);
        EXPECT_EQ(NQSignalSnapshot::take(), 2);
    }
    NQSignalSnapshot::setSource([] { return 77; });
    EXPECT_EQ(NQSignalSnapshot::take(), 77);
    NQSignalSnapshot::setSource({});
}
