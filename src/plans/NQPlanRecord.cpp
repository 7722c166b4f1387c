/*
 * Brackets a run between begin() and close() and measures its cellular traffic as the difference
 * between two readings of one running total. close() relies on the baseline that begin() took, so
 * the two are called in that order. The two deletions are static and touch no run state; they pick
 * rows by task id or by a time span that includes its start and excludes its end.
 */
#include "plans/NQPlanRecord.h"

#include "core/DateTimeUtils.h"
#include "engine/NQSessionManager.h"
#include "engine/NQTaskManager.h"
#include "probes/rate/NQNetSpeed.h"
#include "reports/NQReportDNS.h"
#include "reports/NQReportFTP.h"
#include "reports/NQReportHttp.h"
#include "reports/NQReportHttpRate.h"
#include "reports/NQReportMediaRate.h"
#include "reports/NQReportPing.h"
#include "reports/NQReportTraceRoute.h"

#include <memory>
#include <vector>

NQPlanRecord::NQPlanRecord() = default;

void NQPlanRecord::begin()
{
    ++m_runNumber;
    m_startedAt = QDateTime::currentDateTime();
    m_runStarts.insert(m_runNumber, m_startedAt);
    // Keeps the starts of the last eight runs: beginning run 9 removes run 1 and leaves 2 to 9. Up
    // to run 8 the key is zero or negative, so nothing is removed.
    m_runStarts.remove(m_runNumber - 8);
    m_config.setPlanState(NQPlanConfig::Running);
    m_config.setStartTime(DateTimeUtils::getReportTimeFormatFromDate(m_startedAt));
    m_config.setTotalRecvAndSend(0);
    m_baseline = cellularTotal();
}

void NQPlanRecord::close()
{
    m_config.setEndTime(DateTimeUtils::getReportTimeFormatFromDate(QDateTime::currentDateTime()));
    // The totals never go down (TrafficMeter keeps them monotonic), so the
    // difference is the traffic of the run; 64-bit, so it does not wrap.
    const qint64 moved = cellularTotal() - m_baseline;
    // With a baseline of 5000 and a total of 7500 the run stores 2500; a difference of zero or
    // less is stored as 0.
    m_config.setTotalRecvAndSend(moved > 0 ? moved : 0);
    m_config.commit();
}

qint64 NQPlanRecord::cellularTotal()
{
    return NQNetSpeed::getWWANDataCounters();
}

namespace {

// One blank record per result table, held by base class so that both deletions can loop over the
// tables.
std::vector<std::unique_ptr<NQReportClass>> resultRecords()
{
    std::vector<std::unique_ptr<NQReportClass>> results;
    results.push_back(std::make_unique<NQReportFTP>());
    results.push_back(std::make_unique<NQReportHttp>());
    results.push_back(std::make_unique<NQReportPing>());
    results.push_back(std::make_unique<NQReportDNS>());
    results.push_back(std::make_unique<NQReportHttpRate>());
    results.push_back(std::make_unique<NQReportMediaRate>());
    results.push_back(std::make_unique<NQReportTraceRoute>());
    return results;
}

} // namespace

void NQPlanRecord::deleteRunRows(const QList<int>& taskIds, const QDateTime& from, const QDateTime& until)
{
    const auto results = resultRecords();
    for (int id : taskIds) {
        NQTaskManager task;
        task.removeWithAppendSql(QStringLiteral("where _id = ?"), {id});
        for (const auto& record : results)
            record->deleteByTaskId(id);
    }
    // Sessions are chosen by start time, not by task id, so both ends are required: an open span
    // would also take the sessions of the later run.
    if (from.isValid() && until.isValid()) {
        NQSessionManager sessions;
        sessions.removeWithAppendSql(QStringLiteral("where startTime >= ? and startTime < ?"),
                                     {DateTimeUtils::getTimeFormat(from), DateTimeUtils::getTimeFormat(until)});
    }
}

void NQPlanRecord::deleteRows(const QDateTime& from, const QDateTime& until, bool taskAndSessionRows)
{
    if (!from.isValid())
        return;
    const bool bounded = until.isValid();
    // Holds one value per placeholder. The second value and the second condition in removeSpan
    // depend on the same flag, which keeps their counts equal.
    SqlValues args {DateTimeUtils::getTimeFormat(from)};
    if (bounded)
        args << DateTimeUtils::getTimeFormat(until);

    auto removeSpan = [&](NQDbTableClass& record, const char* column) {
        QString where = QStringLiteral("where %1 >= ?").arg(QLatin1String(column));
        if (bounded)
            where += QStringLiteral(" and %1 < ?").arg(QLatin1String(column));
        record.removeWithAppendSql(where, args);
    };

    if (taskAndSessionRows) {
        NQTaskManager tasks;
        removeSpan(tasks, "startTime");
        NQSessionManager sessions;
        removeSpan(sessions, "startTime");
    }
    for (const auto& record : resultRecords())
        removeSpan(*record, "recTime");
}
