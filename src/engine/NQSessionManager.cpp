#include "engine/NQSessionManager.h"

#include "core/DateTimeUtils.h"
#include "engine/NQSessionClass.h"

NQSessionManager::NQSessionManager()
{
    tableName = QStringLiteral("Session_Manager");
    createTable();
}

void NQSessionManager::createTableFields(QString& sql) const
{
    NQDbTableClass::createTableFields(sql);
    sql += QStringLiteral("wsno int,planId int,reportId int,taskType int,configId int,startTime text,"
                          "endTime text,desc text,status int,upload int,hide int)");
}

void NQSessionManager::appendFields(QStringList& fields) const
{
    fields << QStringLiteral("wsno") << QStringLiteral("planId") << QStringLiteral("reportId")
           << QStringLiteral("taskType") << QStringLiteral("configId") << QStringLiteral("startTime")
           << QStringLiteral("endTime") << QStringLiteral("desc") << QStringLiteral("status")
           << QStringLiteral("upload") << QStringLiteral("hide");
}

void NQSessionManager::appendValues(SqlValues& values) const
{
    values << m_wsno << m_planId << m_reportId << m_taskType << m_configId << m_startTime << m_endTime << m_desc
           << m_status << m_upload << m_hide;
}

void NQSessionManager::setValues(const QVariantMap& row)
{
    NQDbTableClass::setValues(row);
    m_wsno = intOf(row, QStringLiteral("wsno"));
    m_planId = intOf(row, QStringLiteral("planId"));
    m_reportId = intOf(row, QStringLiteral("reportId"));
    m_taskType = intOf(row, QStringLiteral("taskType"));
    m_configId = intOf(row, QStringLiteral("configId"));
    m_startTime = textOf(row, QStringLiteral("startTime"));
    m_endTime = textOf(row, QStringLiteral("endTime"));
    m_desc = textOf(row, QStringLiteral("desc"));
    m_status = intOf(row, QStringLiteral("status"));
    m_upload = intOf(row, QStringLiteral("upload"));
    m_hide = intOf(row, QStringLiteral("hide"));
}

bool NQSessionManager::storeEndTime()
{
    if (_id() <= 0 || rowCountWith(QStringLiteral("_id=?"), {_id()}) == 0)
        return false;
    setTime(1);
    commit();
    return true;
}

void NQSessionManager::setTime(int which)
{
    if (which == 0)
        m_startTime = DateTimeUtils::getTimeFormat(QDateTime::currentDateTime());
    else if (which == 1)
        m_endTime = DateTimeUtils::getTimeFormat(QDateTime::currentDateTime());
}

void NQSessionManager::moveToPosition(int n)
{
    loadRow(QStringLiteral("select * from %1 where taskType=?").arg(tableName), n, {m_taskType});
}

int NQSessionManager::getTaskCount(int taskType)
{
    return db().rowCount(QStringLiteral("select count(*) from %1 where taskType = ?").arg(tableName), {taskType});
}

void NQSessionManager::setUploadFlag()
{
    db().execSql(QStringLiteral("update %1 set upload=1").arg(tableName));
}

void NQSessionManager::deleteAfterDate(const QDateTime& date)
{
    if (!date.isValid())
        return;
    db().execSql(QStringLiteral("delete from %1 where startTime >= ?").arg(tableName), {DateTimeUtils::getTimeFormat(date)});
}

void NQSessionManager::taskRun()
{
    setTime(0);
    // Local references: the probe may end from inside its start, and whoever
    // handles that may replace this record.
    const std::shared_ptr<NQSessionClass> probe = m_sessionClass;
    const NQConfigRow row = m_config;
    if (probe)
        probe->runSession(row);
}

void NQSessionManager::taskStop()
{
    const std::shared_ptr<NQSessionClass> probe = m_sessionClass;
    if (probe)
        probe->cancelSession();
}
