#include "engine/NQRunRecord.h"

#include "core/DateTimeUtils.h"

void NQRunRecord::setValues(const QVariantMap& row)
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

bool NQRunRecord::storeEndTime()
{
    if (_id() <= 0 || rowCountWith(QStringLiteral("_id=?"), {_id()}) == 0)
        return false;
    setTime(1);
    // Only the row that is there is written: an update never creates one.
    update();
    return true;
}

void NQRunRecord::setTime(int which)
{
    if (which == 0)
        m_startTime = DateTimeUtils::getTimeFormat(QDateTime::currentDateTime());
    else if (which == 1)
        m_endTime = DateTimeUtils::getTimeFormat(QDateTime::currentDateTime());
}

void NQRunRecord::moveToPosition(int n)
{
    loadRow(QStringLiteral("select * from %1 where taskType=?").arg(tableName) + listedRowsCondition(), n, {m_taskType});
}

int NQRunRecord::getTaskCount(int taskType)
{
    return db().rowCount(QStringLiteral("select count(*) from %1 where taskType = ?").arg(tableName) + listedRowsCondition(),
                         {taskType});
}

void NQRunRecord::setUploadFlag()
{
    db().execSql(QStringLiteral("update %1 set upload=1").arg(tableName));
}

void NQRunRecord::deleteAfterDate(const QDateTime& date)
{
    if (!date.isValid())
        return;
    db().execSql(QStringLiteral("delete from %1 where startTime >= ?").arg(tableName), {DateTimeUtils::getTimeFormat(date)});
}
