#include "engine/NQSessionManager.h"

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
