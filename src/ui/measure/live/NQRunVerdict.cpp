#include "ui/measure/live/NQRunVerdict.h"

#include "core/NQDatabase.h"
#include "reports/NQReportDNS.h"
#include "reports/NQReportFTP.h"
#include "reports/NQReportHttp.h"
#include "reports/NQReportHttpRate.h"
#include "reports/NQReportMediaRate.h"
#include "reports/NQReportPing.h"
#include "reports/NQReportTraceRoute.h"
#include "reports/NQSpeedTestReport.h"

#include <QString>

namespace {

// A result table and the condition of its failed rows.
struct TableRule {
    QString table;
    const char* failedWhen;
};

} // namespace

NQRunVerdict NQRunVerdict::ofRun(int taskId)
{
    NQRunVerdict verdict;
    if (taskId <= 0)
        return verdict;
    // The report objects make their tables when they are missing, so the
    // counts below never meet a table that is not there.
    const TableRule rules[] = {
        {NQReportHttpRate().getTableName(), "ifnull(STATE, '') <> '1'"},
        {NQReportHttp().getTableName(), "ifnull(STATE, '') <> '1'"},
        {NQReportDNS().getTableName(), "ifnull(STATE, '') <> '1'"},
        {NQReportTraceRoute().getTableName(), "ifnull(STATE, '') <> '1'"},
        {NQReportPing().getTableName(), "cast(ifnull(SUCNUM, '0') as integer) <= 0"},
        {NQReportFTP().getTableName(),
         "cast(ifnull(UPAVGRATE, '0') as real) <= 0 and cast(ifnull(DNAVGRATE, '0') as real) <= 0"},
        // A video that never became ready to play stores no traffic figure;
        // one that played may measure a rate of 0 (a clip fetched whole
        // before it was ready), which is a poor result, not a failed test.
        {NQReportMediaRate().getTableName(),
         "ifnull(TOTALTRAFFIC, '') = '' and cast(ifnull(RATE, '0') as real) <= 0"},
        {NQSpeedTestReport().getTableName(), "cast(ifnull(RATE, '0') as real) <= 0"},
    };
    NQDatabase& db = NQDatabase::sharedInstance();
    for (const TableRule& rule : rules) {
        const int rows = db.rowCount(QStringLiteral("select count(*) from %1 where taskId = ?").arg(rule.table), {taskId});
        if (rows <= 0)
            continue;
        verdict.m_rows += rows;
        verdict.m_failed += db.rowCount(QStringLiteral("select count(*) from %1 where taskId = ? and (%2)")
                                             .arg(rule.table, QLatin1String(rule.failedWhen)),
                                         {taskId});
    }
    return verdict;
}
