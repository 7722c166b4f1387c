// Radio-coverage task (task type 6): records the serving cell's signal
// along a walk or drive. It runs no target rows and no probes; it follows
// the position (LocationManager: the system's position service, or an NMEA
// log replayed) and, at every fix that lies at least 10 m from the last one
// it used, stores one coverage sample: a RadioCoverage_Report row linked to
// a fresh signal snapshot (endSignalId) and to the snapshot taken at the
// start (beginSignalId). Each sample goes to the receiver as onTaskInfo with
//   "newLocation"  a LocationFix holding only the fix's latitude and
//                  longitude, in GCJ-02 inside China's box, else WGS-84
//   "rscp"         the signal level of the sample's snapshot as text: RSRP
//                  on an LTE serving cell, else RSCP
//   "cellid"       the cell id of the sample's snapshot as text
// The task runs until the receiver stops it (cancelTask / stopSession),
// which takes a last snapshot and sends onTaskFinish. A stopped task is not
// started again; a second stop does nothing.
//
// Only the coverage screen makes it (a task record with code 6, started
// with taskRun). Without a receiver the task stores no samples and takes
// no end snapshot. Location errors only mean that no samples come.
// Main thread only.
#pragma once

#include "engine/NQTaskBaseClass.h"
#include "platform/location/LocationFix.h"

#include <optional>

class LocationManager;

class NQTaskRadioCoverage : public NQTaskBaseClass {
    Q_OBJECT
public:
    // Fixes closer than this to the last used fix make no sample.
    static constexpr double DistanceFilterMetres = 10.0;

    explicit NQTaskRadioCoverage(QObject* parent = nullptr);
    ~NQTaskRadioCoverage() override;

    // No rows: both do nothing.
    void loadSessionConfig() override;
    void initSession() override;
    // Starts recording: start time, begin snapshot, onTaskStart, location
    // updates.
    void runTask() override;
    // Stops recording (stopSession).
    void cancelTask() override;
    // Stops location updates; with a receiver, takes the end snapshot and
    // sends onTaskFinish.
    void stopSession();

    // One position update: one sample (when the fix passes the distance
    // filter and a receiver exists).
    void locationManagerDidUpdateToLocation(LocationManager* manager, const LocationFix& newLocation);

    void release() override;

    // The location manager made by runTask (none before).
    LocationManager* locManager() const { return m_locManager; }
    int beginSingnalDataId() const { return m_beginSingnalDataId; }
    void setBeginSingnalDataId(int v) { m_beginSingnalDataId = v; }
    int endSingnalDataId() const { return m_endSingnalDataId; }
    void setEndSingnalDataId(int v) { m_endSingnalDataId = v; }
    bool isRecording() const { return m_state == State::Recording; }

private:
    enum class State { Created, Recording, Stopped };
    // Stops the location manager without running inside its own callback.
    void stopLocationUpdates();

    LocationManager* m_locManager = nullptr; // child of this task
    std::optional<LocationFix> m_lastUsedFix;
    int m_beginSingnalDataId = 0;
    int m_endSingnalDataId = 0;
    State m_state = State::Created;
};
