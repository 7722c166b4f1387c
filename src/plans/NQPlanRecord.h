// The plan record of one plan runner and the bookkeeping of a run around
// it: the plan_config record kept for the runner's whole life (so every run
// of one runner updates one row), the moment the run started, the cellular
// byte total at that moment, and the deletion of a run's task, session and
// result rows. Each plan runner holds one, inside its NQPlanRunCore.
#pragma once

#include "reports/NQPlanConfig.h"

#include <QDateTime>
#include <QHash>
#include <QList>

class NQPlanRecord {
public:
    // Creating the first record opens the database and creates plan_config
    // when it is missing.
    NQPlanRecord();

    // A run starts: state running, start time now, traffic 0, the cellular
    // total taken as the baseline. Nothing is stored.
    void begin();
    // The run ends: end time now and the cellular traffic since begin();
    // the record is stored (inserted the first time, updated after).
    void close();

    int state() const { return m_config.planState(); }
    void setState(int state) { m_config.setPlanState(state); }
    // The moment begin() was called (invalid before the first run).
    QDateTime startedAt() const { return m_startedAt; }
    // How many runs have begun on this record; a delayed step compares it
    // to know whether its run is still the current one.
    int runNumber() const { return m_runNumber; }
    // When run n began (runs count from 1); invalid for a run that has not
    // begun or is too far back to remember.
    QDateTime startOfRun(int n) const { return m_runStarts.value(n); }
    const NQPlanConfig& config() const { return m_config; }

    // Deletes the rows of the result tables (FTP, HTTP page, ping, DNS,
    // HTTP rate, video, traceroute) whose test time is at or after from and,
    // when until is valid, before until; with taskAndSessionRows also the
    // task and session rows started in that span.
    static void deleteRows(const QDateTime& from, const QDateTime& until, bool taskAndSessionRows);
    // Deletes the rows of one run once a later run has begun: its task rows
    // and their result rows by task id, and the session rows started between
    // the two runs' starts.
    static void deleteRunRows(const QList<int>& taskIds, const QDateTime& from, const QDateTime& until);
    // The cellular bytes sent and received so far.
    static qint64 cellularTotal();

private:
    NQPlanConfig m_config;
    QDateTime m_startedAt;
    qint64 m_baseline = 0;
    int m_runNumber = 0;
    QHash<int, QDateTime> m_runStarts; // the last few runs
};
