#include "EngineTestSupport.h"

#include "core/NQDatabase.h"
#include "radio/NQCellMonitorParser.h"
#include "radio/NQSignalData.h"

#include <QRegularExpression>

using namespace enginetest;
using plenvix::test::waitFor;

namespace {

class TaskBase : public FreshDatabase {
protected:
    // Makes, configures and starts a scripted task the way a plan runner does.
    std::shared_ptr<ScriptedTask> start(const QList<Cue>& cues, bool run = true)
    {
        auto task = NQTaskBaseClass::create<ScriptedTask>(cues);
        task->setIsSilence(1);
        task->loadSessionConfig();
        task->setTaskId(42);
        task->setTaskDelegate(&log);
        if (run)
            task->runTask();
        return task;
    }

    bool waitForEvent(const QString& event)
    {
        return waitFor([&] { return log.trail().contains(event); }, 5000);
    }

    TaskEventLog log;
    CountingSnapshots snapshots;
};

} // namespace

// The event order of a task of three rows, whether the probes end inside
// their start or later from their own timers.
TEST_F(TaskBase, ThreeRowsSendTheirEventsInOrder)
{
    const QStringList expected{
        "onTaskStart",
        "onTaskInfo:row1", "onTaskSessionFinish:row1",
        "onTaskInfo:row2", "onTaskSessionFinish:row2",
        "onTaskInfo:row3", "onTaskSessionFinish:row3",
        "onTaskFinish",
    };
    for (const Cue cue : {Cue::FinishInStart, Cue::FinishLater}) {
        SCOPED_TRACE(cue == Cue::FinishInStart ? "finish inside the start" : "finish from a timer");
        log.events.clear();
        auto task = start({cue, cue, cue});
        ASSERT_TRUE(waitForEvent("onTaskFinish"));
        plenvix::test::spin(30);
        EXPECT_EQ(log.trail(), expected);
        EXPECT_FALSE(task->isCancel());
        EXPECT_FALSE(task->startTime().isEmpty());
        EXPECT_EQ(task->sessionManager()->config(), task->sessionArray().at(2));

        // A further step reports the end again.
        task->runNextSession();
        EXPECT_EQ(log.trail().last(), "onTaskFinish");
        EXPECT_EQ(log.count("onTaskFinish"), 2);
    }
}

TEST_F(TaskBase, AnErrorOnTheSecondRowIsNotReportedAndTheThirdRowRuns)
{
    for (const Cue cue : {Cue::ErrorInStart, Cue::ErrorLater}) {
        log.events.clear();
        auto task = start({Cue::FinishLater, cue, Cue::FinishLater});
        ASSERT_TRUE(waitForEvent("onTaskFinish"));
        EXPECT_EQ(log.trail(), (QStringList{"onTaskStart", "onTaskInfo:row1", "onTaskSessionFinish:row1", "onTaskInfo:row2",
                                           "onTaskInfo:row3", "onTaskSessionFinish:row3", "onTaskFinish"}));
        EXPECT_EQ(log.count("onTaskError"), 0);
        EXPECT_EQ(log.count("onTaskSessionError"), 0);
    }
}

TEST_F(TaskBase, ACancelOnTheSecondRowStopsTheTask)
{
    auto task = start({Cue::FinishLater, Cue::WaitForCancel, Cue::FinishLater});
    ASSERT_TRUE(waitForEvent("onTaskInfo:row2"));
    EXPECT_FALSE(task->isCancel());
    task->cancelTask();
    plenvix::test::spin(50);

    EXPECT_EQ(log.trail(), (QStringList{"onTaskStart", "onTaskInfo:row1", "onTaskSessionFinish:row1", "onTaskInfo:row2",
                                       "onTaskCancel:row2"}));
    EXPECT_TRUE(task->isCancel());
    EXPECT_EQ(NQSessionManager().rowCount(), 2); // the third row never ran
    EXPECT_FALSE(task->trace()->steps.contains("start:row3"));
    // The cancelled session's row has ended too.
    EXPECT_EQ(NQSessionManager().rowCountWith(QStringLiteral("ifnull(endTime,'')=''")), 0);

    // From now on stepping does nothing.
    task->runNextSession();
    plenvix::test::spin(30);
    EXPECT_EQ(log.count("onTaskFinish"), 0);
    EXPECT_EQ(log.events.size(), 5);
}

TEST_F(TaskBase, CancelWithoutASessionDoesNothingAndAfterTheLastGoesToTheLastProbe)
{
    auto task = start({Cue::FinishInStart}, false);
    task->cancelTask(); // no probe yet
    EXPECT_FALSE(task->isCancel());
    EXPECT_TRUE(log.events.isEmpty());

    task->runTask();
    EXPECT_EQ(log.trail().last(), "onTaskFinish");
    // The finished probe is still the current one and gets the request; its
    // cancel event then stops the task.
    task->cancelTask();
    EXPECT_EQ(task->trace()->steps.last(), "cancel:row1");
    EXPECT_EQ(log.trail().last(), "onTaskCancel:row1");
    EXPECT_TRUE(task->isCancel());
}

TEST_F(TaskBase, StepsBeforeRunTaskAndTasksWithoutRowsFinishAtOnce)
{
    // runNextSession before runTask: no cursor, so no row and the end.
    auto early = start({Cue::FinishInStart, Cue::FinishInStart}, false);
    early->runNextSession();
    EXPECT_EQ(log.trail(), QStringList{"onTaskFinish"});
    EXPECT_TRUE(early->trace()->steps.isEmpty());
    EXPECT_EQ(NQSessionManager().rowCount(), 0);

    // A task without rows: start, then finish.
    log.events.clear();
    auto empty = start({}, false);
    EXPECT_FALSE(empty->hasSession());
    empty->runTask();
    EXPECT_EQ(log.trail(), (QStringList{"onTaskStart", "onTaskFinish"}));
}

// The record that a task makes for itself before any session is never
// stored; every started row gets one stored record with its start time, and
// its end time once its probe has finished or failed.
TEST_F(TaskBase, SessionRowsCarryTheirStartTimesAndIdsReachTheProbes)
{
    auto idle = NQTaskBaseClass::create<ScriptedTask>(QList<Cue>{Cue::FinishInStart});
    ASSERT_NE(idle->sessionManager(), nullptr);
    EXPECT_EQ(idle->sessionManager()->_id(), -1);
    EXPECT_EQ(NQSessionManager().rowCount(), 0);

    auto task = start({Cue::FinishLater, Cue::FinishInStart, Cue::ErrorLater});
    ASSERT_TRUE(waitForEvent("onTaskFinish"));

    const QList<QVariantMap> rows = NQSessionManager().getArray();
    ASSERT_EQ(rows.size(), 3);
    const QRegularExpression recordTime("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$");
    int previousId = 0;
    for (const QVariantMap& row : rows) {
        EXPECT_GT(row.value("_id").toInt(), previousId);
        previousId = row.value("_id").toInt();
        EXPECT_TRUE(recordTime.match(row.value("startTime").toString()).hasMatch()) << row.value("startTime").toString().toStdString();
        EXPECT_EQ(row.value("desc"), row.value("startTime"));
        EXPECT_TRUE(recordTime.match(row.value("endTime").toString()).hasMatch()) << row.value("endTime").toString().toStdString();
        EXPECT_GE(row.value("endTime").toString(), row.value("startTime").toString());
        EXPECT_EQ(row.value("taskType").toInt(), -1);
        EXPECT_EQ(row.value("wsno").toInt(), -1);
        EXPECT_EQ(row.value("status").toInt(), 0);
        EXPECT_EQ(row.value("upload").toInt(), 0);
    }

    // Each probe carried the task's id and silent flag, its own row and the
    // id of its own session row.
    ASSERT_EQ(task->probes.size(), 3u);
    for (size_t i = 0; i < task->probes.size(); ++i) {
        auto probe = task->probes[i].lock();
        if (!probe)
            continue; // the earlier probes are gone once replaced
        EXPECT_EQ(probe->taskId(), 42);
        EXPECT_EQ(probe->isSilence(), 1);
        EXPECT_EQ(probe->sessionId(), rows.at(int(i)).value("_id").toInt());
        EXPECT_EQ(probe->sessionConfig(), task->sessionArray().at(int(i)));
        EXPECT_EQ(probe->startTime(), rows.at(int(i)).value("startTime").toString());
    }
    // The last record holds the last row and its probe.
    auto last = task->probes.back().lock();
    ASSERT_TRUE(last);
    EXPECT_EQ(task->sessionManager()->sessionClass(), last);
    EXPECT_EQ(task->sessionManager()->_id(), rows.last().value("_id").toInt());
    EXPECT_EQ(rowName(task->sessionManager()->config()), "row3");
}

TEST_F(TaskBase, EveryProbeOfATaskTakesItsOwnSnapshotsInOrder)
{
    auto task = start({Cue::FinishLater, Cue::FinishInStart, Cue::FinishLater});
    std::vector<std::shared_ptr<ScriptedProbe>> kept;
    log.onEvent = [&](const QString& e, const QVariantMap&) {
        if (e.startsWith("onTaskSessionFinish"))
            kept.push_back(task->probes.back().lock());
    };
    ASSERT_TRUE(waitForEvent("onTaskFinish"));
    ASSERT_EQ(kept.size(), 3u);
    int previous = 0;
    for (const auto& probe : kept) {
        ASSERT_TRUE(probe);
        EXPECT_GT(probe->beginSingnalDataId(), previous);
        EXPECT_GT(probe->endSingnalDataId(), probe->beginSingnalDataId());
        previous = probe->endSingnalDataId();
    }
    EXPECT_EQ(snapshots.taken(), 6);
}

// A probe that ends inside its own start sets off the next session, and at
// the last row the end of the task; a receiver that drops the task right
// there must leave every probe and the task intact until their calls have
// returned (AddressSanitizer watches this run).
TEST_F(TaskBase, ProbesEndingInsideTheirStartSurviveUntilTheStartReturns)
{
    for (const Cue cue : {Cue::FinishInStart, Cue::ErrorInStart}) {
        log.events.clear();
        auto task = start({cue, cue, cue}, false);
        ScriptedTask* running = task.get();
        QPointer<QObject> watch = running;
        const auto trace = task->trace();
        log.onEvent = [&](const QString& name, const QVariantMap& info) {
            if (TaskEventLog::entry(name, info) == "onTaskFinish")
                task.reset(); // the receiver lets go of the task at its end
        };
        running->runTask(); // the receiver's reference is the only one
        EXPECT_FALSE(task);
        EXPECT_EQ(log.trail().last(), "onTaskFinish");
        // The nesting: each start returned after the later ones had run.
        EXPECT_EQ(trace->steps, (QStringList{"start:row1", "start:row2", "start:row3", "returned:row3", "returned:row2",
                                             "returned:row1"}));
        EXPECT_FALSE(watch.isNull());
        flushDeferredDeletes();
        EXPECT_TRUE(watch.isNull());
        EXPECT_EQ(trace->steps.filter("deleted:").size(), 3);
        log.onEvent = nullptr;
    }
}

// Delayed steps never reach a destroyed object: a task dropped while its
// probe waits on a timer goes away with the probe, the timer never fires,
// and the receiver hears nothing more. A receiver destroyed during a run
// is not called again.
TEST_F(TaskBase, DroppedTasksAndDestroyedReceiversGetNoLateEvents)
{
    {
        auto task = start({Cue::FinishLater, Cue::FinishLater});
        const auto trace = task->trace();
        QPointer<QObject> taskObject = task.get();
        task.reset();
        flushDeferredDeletes();
        EXPECT_TRUE(taskObject.isNull());
        EXPECT_TRUE(trace->steps.contains("deleted:row1"));
        plenvix::test::spin(40);
        EXPECT_EQ(log.trail(), (QStringList{"onTaskStart", "onTaskInfo:row1"}));
        EXPECT_FALSE(trace->steps.contains("start:row2"));
    }
    {
        auto receiver = std::make_unique<TaskEventLog>();
        auto task = NQTaskBaseClass::create<ScriptedTask>(QList<Cue>{Cue::FinishLater, Cue::FinishLater});
        task->loadSessionConfig();
        task->setTaskDelegate(receiver.get());
        task->runTask();
        EXPECT_EQ(receiver->trail(), (QStringList{"onTaskStart", "onTaskInfo:row1"}));
        receiver.reset();
        EXPECT_EQ(task->taskDelegate(), nullptr);
        // The task goes on without a receiver.
        ASSERT_TRUE(waitFor([&] { return task->trace()->steps.contains("returned:row2"); }, 5000));
        plenvix::test::spin(30);
    }
}

// The same order with snapshots stored by the radio monitor: four rows of
// Signal_DicData, one per step, referenced in the order they were taken.
TEST_F(TaskBase, SnapshotsAreStoredRowsInTheOrderOfTheSteps)
{
    NQCellMonitorParser parser(nullptr);
    NQSignalSnapshot::setSource([&parser] { return parser.getSingnalData()._id(); });

    auto task = start({Cue::FinishLater, Cue::FinishInStart}, false);
    std::vector<std::shared_ptr<ScriptedProbe>> kept;
    log.onEvent = [&](const QString& e, const QVariantMap&) {
        if (e.startsWith("onTaskSessionFinish"))
            kept.push_back(task->probes.back().lock());
    };
    task->runTask();
    const bool finished = waitForEvent("onTaskFinish");
    NQSignalSnapshot::setSource({});
    ASSERT_TRUE(finished);

    ASSERT_EQ(kept.size(), 2u);
    const QList<int> ids{kept[0]->beginSingnalDataId(), kept[0]->endSingnalDataId(), kept[1]->beginSingnalDataId(),
                         kept[1]->endSingnalDataId()};
    EXPECT_EQ(NQSignalData().rowCount(), 4);
    for (int i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(NQSignalData::snapshotWithId(ids[i])._id(), ids[i]) << "a stored row";
        if (i > 0) {
            EXPECT_LT(ids[i - 1], ids[i]);
        }
    }
}

// A row for which the task class makes no probe fails at once, like a
// session error: no session row, nothing sent upward, and the next row runs.
TEST_F(TaskBase, RowsWithoutAProbeFailAndTheTaskGoesOn)
{
    class PartlyProbedTask : public ScriptedTask {
    public:
        using ScriptedTask::ScriptedTask;
        void initSession() override
        {
            if (sessionManager()->config()->Name() != QLatin1String("row2"))
                ScriptedTask::initSession();
        }
    };
    auto task = NQTaskBaseClass::create<PartlyProbedTask>(
        QList<Cue>{Cue::FinishInStart, Cue::FinishInStart, Cue::FinishInStart});
    task->loadSessionConfig();
    task->setTaskDelegate(&log);
    task->runTask();
    EXPECT_EQ(log.trail(), (QStringList{"onTaskStart", "onTaskInfo:row1", "onTaskSessionFinish:row1", "onTaskInfo:row3",
                                       "onTaskSessionFinish:row3", "onTaskFinish"}));
    EXPECT_EQ(NQSessionManager().rowCount(), 2);
}
