#include "engine/NQTaskManager.h"

#include "core/DateTimeUtils.h"
#include "engine/NQTaskBaseClass.h"
#include "engine/NQTaskClassDelegate.h"
#include "radio/NQLiveSignalSource.h"
#include "reports/NQFeedback0Report.h"
#include "reports/NQFeedbackReport.h"
#include "reports/NQRadioCoverageReport.h"
#include "reports/NQReportDNS.h"
#include "reports/NQReportFTP.h"
#include "reports/NQReportHttp.h"
#include "reports/NQReportHttpRate.h"
#include "reports/NQReportMediaRate.h"
#include "reports/NQReportPing.h"
#include "reports/NQReportTraceRoute.h"
#include "reports/NQScoreReport.h"
#include "reports/NQSpeedTestReport.h"

#include <QDate>
#include <QDebug>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcTaskRecord, "plenvix.engine")

namespace {

NQTaskManager::TaskFactory& installedFactory()
{
    static NQTaskManager::TaskFactory factory;
    return factory;
}

// The ids of the runs that meet a condition ("where ..." with its values).
QList<int> runIds(const QString& table, const QString& where, const SqlValues& args)
{
    QList<int> ids;
    const QList<QVariantMap> rows =
        NQDatabase::sharedInstance().queryArray(QStringLiteral("select _id from %1 %2").arg(table, where), args);
    for (const QVariantMap& row : rows)
        ids << NQDbTableClass::intOf(row, QStringLiteral("_id"));
    return ids;
}

// Deletes the result rows of one run from every result table.
void deleteResultsOfRun(int taskId)
{
    NQReportDNS().deleteByTaskId(taskId);
    NQReportFTP().deleteByTaskId(taskId);
    NQReportMediaRate().deleteByTaskId(taskId);
    NQReportHttpRate().deleteByTaskId(taskId);
    NQReportPing().deleteByTaskId(taskId);
    NQReportHttp().deleteByTaskId(taskId);
    NQReportTraceRoute().deleteByTaskId(taskId);
    NQRadioCoverageReport().deleteByTaskId(taskId);
    NQFeedbackReport().deleteByTaskId(taskId);
    NQFeedback0Report().deleteByTaskId(taskId);
    NQScoreReport().deleteByTaskId(taskId);
}

// Whether any result table holds a row of the run.
bool anyResultOfRun(int taskId)
{
    return NQReportDNS().reportCount(taskId) > 0 || NQReportFTP().reportCount(taskId) > 0
           || NQReportMediaRate().reportCount(taskId) > 0 || NQReportHttpRate().reportCount(taskId) > 0
           || NQReportPing().reportCount(taskId) > 0 || NQReportHttp().reportCount(taskId) > 0
           || NQReportTraceRoute().reportCount(taskId) > 0 || NQRadioCoverageReport().reportCount(taskId) > 0
           || NQSpeedTestReport().reportCount(taskId) > 0 || NQScoreReport().reportCount(taskId) > 0;
}

const QString kUploadedBefore = QStringLiteral("where startTime < ? and upload = 1");

} // namespace

NQTaskManager::NQTaskManager()
{
    tableName = QStringLiteral("Task_Manager");
    createTable();
}

void NQTaskManager::createTableFields(QString& sql) const
{
    NQDbTableClass::createTableFields(sql);
    sql += QStringLiteral("wsno int,planId int,taskTypeId int,taskTypeName text,reportId int,taskType int,"
                          "configId int,startTime text,endTime text,desc text,status int,upload int,"
                          "isSilence int,hide int)");
}

void NQTaskManager::appendFields(QStringList& fields) const
{
    fields << QStringLiteral("wsno") << QStringLiteral("planId") << QStringLiteral("taskTypeId")
           << QStringLiteral("taskTypeName") << QStringLiteral("reportId") << QStringLiteral("taskType")
           << QStringLiteral("configId") << QStringLiteral("startTime") << QStringLiteral("endTime")
           << QStringLiteral("desc") << QStringLiteral("status") << QStringLiteral("upload")
           << QStringLiteral("isSilence") << QStringLiteral("hide");
}

void NQTaskManager::appendValues(SqlValues& values) const
{
    values << m_wsno << m_planId << m_taskTypeId << m_taskTypeName << m_reportId << m_taskType << m_configId
           << m_startTime << m_endTime << m_desc << m_status << m_upload << m_isSilence << m_hide;
}

void NQTaskManager::setValues(const QVariantMap& row)
{
    NQRunRecord::setValues(row);
    m_taskTypeId = intOf(row, QStringLiteral("taskTypeId"));
    m_taskTypeName = textOf(row, QStringLiteral("taskTypeName"));
    m_isSilence = intOf(row, QStringLiteral("isSilence"));
}

QString NQTaskManager::listedRowsCondition() const
{
    return QStringLiteral(" AND isSilence=0");
}

void NQTaskManager::moveReportListToPosition(int n)
{
    loadRow(QStringLiteral("select * from %1 where taskType=?").arg(tableName) + listedRowsCondition()
                + QStringLiteral(" ORDER BY startTime DESC"),
            n, {m_taskType});
}

bool NQTaskManager::hasResults() const
{
    return _id() > 0 && anyResultOfRun(_id());
}

bool NQTaskManager::removeIfWithoutResults()
{
    if (_id() <= 0 || hasResults())
        return false;
    // Called at the run's end: nothing commits the record afterwards (a
    // commit would store it anew).
    remove();
    return true;
}

void NQTaskManager::setTaskFactory(TaskFactory factory)
{
    installedFactory() = std::move(factory);
}

bool NQTaskManager::hasTaskFactory()
{
    return static_cast<bool>(installedFactory());
}

void NQTaskManager::loadDefaultConfig(int code)
{
    NQLiveSignalSource::refresh();
    m_taskType = code;
    const TaskFactory& factory = installedFactory();
    m_taskClass = factory ? factory(code) : nullptr;
    if (!m_taskClass) {
        if (!factory)
            qCWarning(lcTaskRecord).noquote() << "NQTaskManager: no task classes installed; no task for task type" << code;
        else
            qCWarning(lcTaskRecord).noquote() << "NQTaskManager: unknown task type" << code << "- no task made";
    }
}

NQTaskClassDelegate* NQTaskManager::taskVCDelegate() const
{
    return dynamic_cast<NQTaskClassDelegate*>(m_taskVC.data());
}

void NQTaskManager::taskRun()
{
    setTime(0);
    // Our own reference: the task's receiver may drop this record while the
    // task reports its start.
    if (const std::shared_ptr<NQTaskBaseClass> task = m_taskClass)
        task->runTask();
}

void NQTaskManager::taskStop()
{
    if (const std::shared_ptr<NQTaskBaseClass> task = m_taskClass)
        task->cancelTask();
}

QString NQTaskManager::todayBoundary()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
}

void NQTaskManager::deleteUploadedTaskReportBeforeToday()
{
    for (int taskId : runIds(tableName, kUploadedBefore, {todayBoundary()}))
        deleteResultsOfRun(taskId);
}

void NQTaskManager::deleteUploadedReportBeforeToday()
{
    // One boundary for both steps, so a clean-up across midnight deletes
    // exactly the runs whose results it deleted.
    const QString boundary = todayBoundary();
    for (int taskId : runIds(tableName, kUploadedBefore, {boundary}))
        deleteResultsOfRun(taskId);
    db().execSql(QStringLiteral("delete from %1 ").arg(tableName) + kUploadedBefore, {boundary});
}

void NQTaskManager::deleteUploadedTaskReportAfterDate(const QDateTime& date)
{
    if (!date.isValid())
        return;
    for (int taskId : runIds(tableName, QStringLiteral("where startTime > ?"), {DateTimeUtils::getTimeFormat(date)}))
        deleteResultsOfRun(taskId);
}
