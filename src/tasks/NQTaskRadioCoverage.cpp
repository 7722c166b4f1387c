#include "tasks/NQTaskRadioCoverage.h"

#include "core/DateTimeUtils.h"
#include "engine/NQSignalSnapshot.h"
#include "platform/location/GeoDistance.h"
#include "platform/location/LocationManager.h"
#include "radio/NQSignalData.h"
#include "radio/NQSignalKey.h"
#include "radio/NQWGS84TOGCJ02.h"
#include "reports/NQRadioCoverageReport.h"
#include "reports/NQSnapshotReader.h"

#include <QDateTime>
#include <QDebug>
#include <QMetaObject>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRadioCoverageTask, "plenvix.tasks")

namespace {

QString textOf(const QVariant& value)
{
    return value.isValid() ? value.toString() : QStringLiteral("");
}

// The signal level and cell id of a stored snapshot, as the sample reports
// them.
struct SampleRadio {
    QString level;
    QString cellId;
};

SampleRadio radioOfSnapshot(int snapshotId)
{
    const NQSnapshotReader snapshot(snapshotId);
    const bool lte = textOf(snapshot.key(NQSignalKey::CellRadioAccessTechnology))
        == NQSignalData::getKeyStringByKeyEnum(NQSignalKey::RadioAccessTechnologyLTE);
    return SampleRadio{textOf(snapshot.key(lte ? NQSignalKey::RSRP : NQSignalKey::RSCP)),
                       textOf(snapshot.key(NQSignalKey::CellId))};
}

double metresBetween(const LocationFix& a, const LocationFix& b)
{
    return GeoDistance::metres(a.latitude, a.longitude, b.latitude, b.longitude);
}

} // namespace

NQTaskRadioCoverage::NQTaskRadioCoverage(QObject* parent)
    : NQTaskBaseClass(parent)
{
}

NQTaskRadioCoverage::~NQTaskRadioCoverage() = default;

void NQTaskRadioCoverage::loadSessionConfig() {}

void NQTaskRadioCoverage::initSession() {}

void NQTaskRadioCoverage::runTask()
{
    if (isReleased() || m_state != State::Created)
        return;
    m_state = State::Recording;
    setStartTime(DateTimeUtils::getCurrentTime());
    m_beginSingnalDataId = NQSignalSnapshot::take();
    sendTaskStart();
    if (m_state != State::Recording) // stopped by the receiver on the start
        return;

    m_locManager = new LocationManager(this);
    connect(m_locManager, &LocationManager::locationUpdated, this,
            [this](const LocationFix& fix) { locationManagerDidUpdateToLocation(m_locManager, fix); });
    connect(m_locManager, &LocationManager::locationFailed, this, [](const QString& reason) {
        qCWarning(lcRadioCoverageTask).noquote() << "NQTaskRadioCoverage: no positions:" << reason;
    });
    m_locManager->startUpdatingLocation();
}

void NQTaskRadioCoverage::locationManagerDidUpdateToLocation(LocationManager*, const LocationFix& newLocation)
{
    if (m_state != State::Recording || isReleased())
        return;
    if (m_lastUsedFix && metresBetween(*m_lastUsedFix, newLocation) < DistanceFilterMetres)
        return;
    m_lastUsedFix = newLocation;

    NQCoordinate2D coordinate{newLocation.latitude, newLocation.longitude};
    if (!NQWGS84TOGCJ02::isLocationOutOfChina(coordinate))
        coordinate = NQWGS84TOGCJ02::transformFromWGSToGCJ(coordinate);
    LocationFix position;
    position.latitude = coordinate.latitude;
    position.longitude = coordinate.longitude;
    position.timestamp = QDateTime::currentDateTimeUtc();

    if (!taskDelegate())
        return;

    NQRadioCoverageReport sample;
    sample.setIsSilence(isSilence());
    sample.setWsno(0);
    sample.setRecTime(startTime());
    sample.setPlanId(0);
    sample.setTaskId(taskId());
    sample.setUpload(0);
    const int snapshotId = NQSignalSnapshot::take();
    sample.setEndSignalId(snapshotId);
    sample.setBeginSignalId(m_beginSingnalDataId);
    if (!sample.insert())
        qCWarning(lcRadioCoverageTask).noquote() << "NQTaskRadioCoverage: the coverage sample could not be stored";

    const SampleRadio radio = radioOfSnapshot(snapshotId);
    sendTaskInfo({{QStringLiteral("newLocation"), QVariant::fromValue(position)},
                  {QStringLiteral("rscp"), radio.level},
                  {QStringLiteral("cellid"), radio.cellId}});
}

void NQTaskRadioCoverage::cancelTask()
{
    stopSession();
}

void NQTaskRadioCoverage::stopSession()
{
    if (m_state == State::Stopped)
        return;
    const bool wasRecording = m_state == State::Recording;
    m_state = State::Stopped;
    stopLocationUpdates();
    if (!wasRecording || isReleased() || !taskDelegate())
        return;
    m_endSingnalDataId = NQSignalSnapshot::take();
    sendTaskFinish();
}

void NQTaskRadioCoverage::stopLocationUpdates()
{
    if (!m_locManager)
        return;
    // No further fixes reach the task from here on; the source itself is
    // stopped from the event loop, since the stop may come from inside one
    // of its own position callbacks.
    m_locManager->disconnect(this);
    QMetaObject::invokeMethod(m_locManager, &LocationManager::stopUpdatingLocation, Qt::QueuedConnection);
}

void NQTaskRadioCoverage::release()
{
    NQTaskBaseClass::release();
    if (m_state == State::Recording)
        m_state = State::Stopped;
    stopLocationUpdates();
}
