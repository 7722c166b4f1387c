// The radio-coverage task: one stored sample per position fix that moved at
// least 10 m, each with its own signal snapshot and the start snapshot; the
// position converted inside China only; the signal level by technology; the
// stop; and a walk replayed from an NMEA log through the task record.
#include "TaskTestSupport.h"

#include "QtGTestPrinters.h"

#include "engine/NQSignalSnapshot.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/location/LocationManager.h"
#include "radio/NQSignalData.h"
#include "radio/NQSignalKey.h"
#include "radio/NQWGS84TOGCJ02.h"
#include "reports/NQRadioCoverageReport.h"
#include "reports/NQSnapshotReader.h"
#include "tasks/NQTaskRadioCoverage.h"

#include <QFile>
#include <cmath>
#include <gtest/gtest.h>
#include <optional>

using namespace taskstest;

namespace {

// Snapshots stored as real Signal_DicData rows, each with the next serving
// cell of a list (no cell data once the list is used up).
class ScriptedCells {
public:
    explicit ScriptedCells(QList<std::optional<QVariantMap>> cells)
        : m_cells(std::move(cells))
    {
        NQSignalSnapshot::setSource([this] {
            NQSignalData snapshot;
            snapshot.setSignalDataDic(m_cells.value(m_next++));
            snapshot.commit();
            return snapshot._id();
        });
    }
    ~ScriptedCells() { NQSignalSnapshot::setSource({}); }
    int taken() const { return m_next; }

private:
    QList<std::optional<QVariantMap>> m_cells;
    int m_next = 0;
};

QString key(int k)
{
    return NQSignalData::getKeyStringByKeyEnum(k);
}

QVariantMap cell(int technologyKey, const QString& rsrp, const QString& rscp, const QString& cellId)
{
    return {{key(NQSignalKey::CellRadioAccessTechnology), key(technologyKey)},
            {key(NQSignalKey::RSRP), rsrp},
            {key(NQSignalKey::RSCP), rscp},
            {key(NQSignalKey::CellId), cellId}};
}

LocationFix fix(double latitude, double longitude)
{
    LocationFix f;
    f.latitude = latitude;
    f.longitude = longitude;
    f.timestamp = QDateTime::currentDateTimeUtc();
    return f;
}

// One NMEA RMC sentence with its checksum.
QByteArray rmc(int tenths, double latitude, double longitude)
{
    auto degrees = [](double value, int width) {
        const double a = std::fabs(value);
        const int d = int(a);
        return QStringLiteral("%1%2").arg(d, width, 10, QLatin1Char('0')).arg((a - d) * 60.0, 7, 'f', 4, QLatin1Char('0'));
    };
    const QString time = QStringLiteral("0800%1.%2").arg(tenths / 10, 2, 10, QLatin1Char('0')).arg(tenths % 10) + "0";
    const QString body = QStringLiteral("GPRMC,%1,A,%2,N,%3,E,1.0,45.0,150626,,,A")
                             .arg(time, degrees(latitude, 2), degrees(longitude, 3));
    quint8 sum = 0;
    for (char c : body.toLatin1())
        sum ^= quint8(c);
    return "$" + body.toLatin1() + QStringLiteral("*%1").arg(sum, 2, 16, QLatin1Char('0')).toUpper().toLatin1() + "\r\n";
}

QString writeLog(const QString& name, const QByteArray& content)
{
    const QString path = plenvix::test::homeDir() + QLatin1Char('/') + name;
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(content);
    return path;
}

class RadioCoverage : public TasksDb {
protected:
    void SetUp() override
    {
        TasksDb::SetUp();
        // No position source but the test's own: an NMEA log without fixes.
        UserDefaults::standard().setString(writeLog(QStringLiteral("empty.nmea"), {}), LocationManager::NmeaLogSettingKey);
    }
    void TearDown() override
    {
        UserDefaults::standard().removeObject(LocationManager::NmeaLogSettingKey);
        TasksDb::TearDown();
    }

    // A coverage task record as the coverage screen makes it: code 6,
    // stored at once, the task given the row id and the receiver.
    std::shared_ptr<NQTaskManager> coverageRecord(NQTaskClassDelegate* receiver)
    {
        auto rec = record(NQTaskType::RadioCoverage);
        rec->commit();
        rec->taskClass()->setTaskId(rec->_id());
        rec->taskClass()->setTaskDelegate(receiver);
        return rec;
    }

    static NQTaskRadioCoverage* coverage(const std::shared_ptr<NQTaskManager>& rec)
    {
        return dynamic_cast<NQTaskRadioCoverage*>(rec->taskClass().get());
    }

    static QList<QVariantMap> samples()
    {
        return NQDatabase::sharedInstance().queryArray(QStringLiteral("select * from RadioCoverage_Report order by _id"));
    }
};

} // namespace

TEST_F(RadioCoverage, OneSamplePerFixThatMovedWithItsOwnSnapshot)
{
    const QVariantMap lte = cell(NQSignalKey::RadioAccessTechnologyLTE, "-95", "-71", "12345");
    const QVariantMap umts = cell(NQSignalKey::RadioAccessTechnologyUMTS, "-99", "-80", "777");
    // start, then one per sample, then the stop
    ScriptedCells cells({lte, lte, umts, std::nullopt, lte, umts});
    TaskEvents events;
    auto rec = coverageRecord(&events);
    NQTaskRadioCoverage* task = coverage(rec);
    ASSERT_TRUE(task);
    task->loadSessionConfig();
    EXPECT_FALSE(task->hasSession());

    rec->taskRun();
    EXPECT_EQ(events.names(), QStringList{"onTaskStart"});
    EXPECT_EQ(cells.taken(), 1);
    EXPECT_EQ(task->beginSingnalDataId(), 1);
    ASSERT_TRUE(task->locManager());

    struct Step {
        const char* what;
        LocationFix position;
        bool sample;
    };
    const QList<Step> walk{
        {"first fix, Beijing", fix(39.9, 116.4), true},
        {"1.4 m on", fix(39.90001, 116.40001), false},
        {"22 m on", fix(39.9002, 116.4), true},
        {"Tokyo, outside the box", fix(35.0, 139.0), true},
        {"33 m on", fix(35.0003, 139.0), true},
    };
    for (const Step& s : walk)
        task->locationManagerDidUpdateToLocation(task->locManager(), s.position);

    const QList<QVariantMap> infos = events.all("onTaskInfo");
    ASSERT_EQ(infos.size(), 4);
    struct Expected {
        NQCoordinate2D position;
        QString rscp;
        QString cellid;
    };
    const NQCoordinate2D beijing = NQWGS84TOGCJ02::transformFromWGSToGCJ({39.9, 116.4});
    EXPECT_GT(std::fabs(beijing.longitude - 116.4), 1e-4) << "converted inside China";
    const NQSnapshotReader noCell(4);
    const QString levelWithoutCell = noCell.key(NQSignalKey::RSCP).toString();
    const QList<Expected> expected{
        // LTE: RSRP, and the cell id as the signal data give it for LTE
        {beijing, "-95", NQSignalData::getLteCellID(12345)},
        // UMTS: RSCP
        {NQWGS84TOGCJ02::transformFromWGSToGCJ({39.9002, 116.4}), "-80", "777"},
        // no cell data: what the snapshot gives for RSCP
        {{35.0, 139.0}, levelWithoutCell, NQSnapshotReader(4).key(NQSignalKey::CellId).toString()},
        {{35.0003, 139.0}, "-95", NQSignalData::getLteCellID(12345)},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const LocationFix where = infos[i].value("newLocation").value<LocationFix>();
        EXPECT_DOUBLE_EQ(where.latitude, expected[i].position.latitude);
        EXPECT_DOUBLE_EQ(where.longitude, expected[i].position.longitude);
        EXPECT_EQ(infos[i].value("rscp").toString(), expected[i].rscp);
        EXPECT_EQ(infos[i].value("cellid").toString(), expected[i].cellid);
    }

    const QList<QVariantMap> rows = samples();
    ASSERT_EQ(rows.size(), 4);
    for (int i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].value("taskId").toInt(), rec->_id());
        EXPECT_EQ(rows[i].value("beginSignalId").toInt(), 1);
        EXPECT_EQ(rows[i].value("endSignalId").toInt(), i + 2);
        EXPECT_EQ(rows[i].value("recTime").toString(), task->startTime());
        EXPECT_EQ(rows[i].value("isSilence").toInt(), 0);
        EXPECT_EQ(rows[i].value("wsno").toInt(), 0);
        EXPECT_EQ(rows[i].value("planId").toInt(), 0);
        EXPECT_EQ(rows[i].value("upload").toInt(), 0);
    }

    rec->taskStop();
    EXPECT_EQ(events.milestones(), (QStringList{"onTaskStart", "onTaskFinish"}));
    EXPECT_EQ(cells.taken(), 6);
    EXPECT_EQ(task->endSingnalDataId(), 6);
    EXPECT_EQ(NQSignalData().rowCount(), 6);
    plenvix::test::waitFor([&] { return !task->locManager()->isUpdating(); }, 2000);
    EXPECT_FALSE(task->locManager()->isUpdating());

    // Stopped: further fixes and stops do nothing.
    task->locationManagerDidUpdateToLocation(task->locManager(), fix(35.01, 139.0));
    rec->taskStop();
    EXPECT_EQ(samples().size(), 4);
    EXPECT_EQ(events.count("onTaskFinish"), 1);
    EXPECT_EQ(cells.taken(), 6);
    EXPECT_FALSE(task->isCancel());
}

TEST_F(RadioCoverage, StopBeforeTheFirstFixAndRunsWithoutAReceiver)
{
    ScriptedCells cells({});
    TaskEvents events;
    auto rec = coverageRecord(&events);
    rec->taskRun();
    rec->taskStop();
    EXPECT_EQ(events.names(), (QStringList{"onTaskStart", "onTaskFinish"}));
    EXPECT_EQ(samples().size(), 0);
    EXPECT_EQ(cells.taken(), 2) << "the start and the stop snapshot";

    // Without a receiver: no samples and no stop snapshot.
    auto silent = coverageRecord(nullptr);
    silent->taskRun();
    NQTaskRadioCoverage* task = coverage(silent);
    task->locationManagerDidUpdateToLocation(task->locManager(), fix(39.9, 116.4));
    silent->taskStop();
    EXPECT_EQ(samples().size(), 0);
    EXPECT_EQ(cells.taken(), 3);

    // A task dropped while recording stops following the position.
    auto dropped = coverageRecord(&events);
    dropped->taskRun();
    QPointer<LocationManager> manager = coverage(dropped)->locManager();
    ASSERT_TRUE(manager);
    dropped.reset();
    plenvix::test::waitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return manager.isNull();
    }, 2000);
    EXPECT_TRUE(manager.isNull());
}

// A walk replayed from an NMEA log: the task follows the location manager.
TEST_F(RadioCoverage, NmeaWalkStoresOneRowPerFixThatMoved)
{
    QByteArray log;
    const QList<QPair<double, double>> walk{
        {39.915000, 116.404000}, {39.915010, 116.404010}, {39.915200, 116.404000},
        {39.915400, 116.404000}, {39.915405, 116.404000}, {39.915600, 116.404000},
    };
    for (int i = 0; i < walk.size(); ++i)
        log += rmc(2 * i, walk[i].first, walk[i].second); // 0.2 s apart
    UserDefaults::standard().setString(writeLog(QStringLiteral("walk.nmea"), log), LocationManager::NmeaLogSettingKey);

    const QVariantMap lte = cell(NQSignalKey::RadioAccessTechnologyLTE, "-90", "-60", "4242");
    ScriptedCells cells({lte, lte, lte, lte, lte, lte});
    TaskEvents events;
    auto rec = coverageRecord(&events);
    rec->taskRun();
    ASSERT_TRUE(plenvix::test::waitFor([&] { return events.count("onTaskInfo") == 4; }, 15000))
        << events.count("onTaskInfo");
    plenvix::test::spin(500);
    rec->taskStop();

    EXPECT_EQ(events.count("onTaskInfo"), 4) << "the two fixes within 10 m make no sample";
    const QList<QVariantMap> rows = samples();
    ASSERT_EQ(rows.size(), 4);
    int previous = 1;
    for (const QVariantMap& row : rows) {
        EXPECT_EQ(row.value("taskId").toInt(), rec->_id());
        EXPECT_EQ(row.value("beginSignalId").toInt(), 1);
        EXPECT_GT(row.value("endSignalId").toInt(), previous);
        previous = row.value("endSignalId").toInt();
    }
    EXPECT_EQ(cells.taken(), 6);
    const LocationFix first = events.all("onTaskInfo").first().value("newLocation").value<LocationFix>();
    const NQCoordinate2D expected = NQWGS84TOGCJ02::transformFromWGSToGCJ({39.915, 116.404});
    EXPECT_NEAR(first.latitude, expected.latitude, 1e-6);
    EXPECT_NEAR(first.longitude, expected.longitude, 1e-6);
    EXPECT_EQ(events.all("onTaskInfo").first().value("rscp").toString(), "-90");
}

// The receiver may stop the task, or let it go, from inside a sample's
// event, while the position source is delivering the fix.
TEST_F(RadioCoverage, StopOrDropFromInsideASample)
{
    QByteArray log;
    for (int i = 0; i < 4; ++i)
        log += rmc(2 * i, 39.915 + 0.0002 * i, 116.404);
    UserDefaults::standard().setString(writeLog(QStringLiteral("short.nmea"), log), LocationManager::NmeaLogSettingKey);
    ScriptedCells cells({});

    TaskEvents events;
    auto rec = coverageRecord(&events);
    events.onEvent = [&](const QString& name, const QVariantMap&) {
        if (name == QLatin1String("onTaskInfo"))
            rec->taskStop();
    };
    rec->taskRun();
    ASSERT_TRUE(plenvix::test::waitFor([&] { return events.count("onTaskFinish") == 1; }, 15000));
    plenvix::test::spin(1200);
    EXPECT_EQ(events.names(), (QStringList{"onTaskStart", "onTaskInfo", "onTaskFinish"}));
    EXPECT_EQ(samples().size(), 1);
    EXPECT_FALSE(coverage(rec)->locManager()->isUpdating());

    TaskEvents dropping;
    auto held = coverageRecord(&dropping);
    dropping.onEvent = [&](const QString& name, const QVariantMap&) {
        if (name == QLatin1String("onTaskInfo"))
            held.reset();
    };
    held->taskRun();
    ASSERT_TRUE(plenvix::test::waitFor([&] { return dropping.count("onTaskInfo") == 1; }, 15000));
    plenvix::test::spin(1200);
    EXPECT_EQ(dropping.names(), (QStringList{"onTaskStart", "onTaskInfo"}));
    EXPECT_EQ(samples().size(), 2);
}
