#include "config/NQConfigTable.h"

namespace {
const QStringList& commonColumns()
{
    static const QStringList columns = {
        QStringLiteral("Name"), QStringLiteral("ID"), QStringLiteral("Count"), QStringLiteral("Timeout"),
        QStringLiteral("OneClickTest"), QStringLiteral("Cycle"), QStringLiteral("isSelect"),
        QStringLiteral("isSilence"), QStringLiteral("isCustomer"), QStringLiteral("customerSelected"),
        QStringLiteral("OneClickSelected"), QStringLiteral("UAcomment"),
    };
    return columns;
}
}

NQConfigTable::NQConfigTable() = default;

void NQConfigTable::setOwnColumns(const QStringList& columns)
{
    m_ownColumns = columns;
}

void NQConfigTable::setOwnText(const QString& column, const QString& value)
{
    if (m_ownColumns.contains(column))
        m_own.insert(column, value);
}

void NQConfigTable::createTable()
{
    // The column is added at most once per process, with the table check.
    if (db().isTableEnsured(tableName))
        return;
    NQDbTableClass::createTable();
    addColumn(QStringLiteral("UAcomment"), QStringLiteral(""));
}

void NQConfigTable::createTableFields(QString& sql) const
{
    NQDbTableClass::createTableFields(sql);
    sql += QStringLiteral("Name text,ID int,Count int,Timeout int,OneClickTest int,Cycle int,isSelect int,"
                          "isSilence int,isCustomer int,customerSelected int,OneClickSelected int,UAcomment text");
    for (const QString& column : m_ownColumns)
        sql += QLatin1Char(',') + column + QStringLiteral(" text");
    sql += QLatin1Char(')');
}

void NQConfigTable::appendFields(QStringList& fields) const
{
    NQDbTableClass::appendFields(fields);
    fields << commonColumns() << m_ownColumns;
}

void NQConfigTable::appendValues(SqlValues& values) const
{
    NQDbTableClass::appendValues(values);
    values << m_name << m_itemId << m_count << m_timeout << m_oneClickTest << m_cycle << m_isSelect
           << m_isSilence << m_isCustomer << m_customerSelected << m_oneClickSelected << m_uaComment;
    for (const QString& column : m_ownColumns)
        values << m_own.value(column); // null when never set: stored as "(null)"
}

void NQConfigTable::setValues(const QVariantMap& row)
{
    NQDbTableClass::setValues(row);
    m_serverConfigId = intOf(row, QStringLiteral("_id"));
    m_name = textOf(row, QStringLiteral("Name"));
    m_itemId = intOf(row, QStringLiteral("ID"));
    m_count = intOf(row, QStringLiteral("Count"));
    m_timeout = intOf(row, QStringLiteral("Timeout"));
    m_oneClickTest = intOf(row, QStringLiteral("OneClickTest"));
    m_cycle = intOf(row, QStringLiteral("Cycle"));
    m_isSelect = intOf(row, QStringLiteral("isSelect"));
    m_isSilence = intOf(row, QStringLiteral("isSilence"));
    m_isCustomer = intOf(row, QStringLiteral("isCustomer"));
    m_customerSelected = intOf(row, QStringLiteral("customerSelected"));
    m_oneClickSelected = intOf(row, QStringLiteral("OneClickSelected"));
    m_uaComment = textOf(row, QStringLiteral("UAcomment"));
    m_own.clear();
    for (const QString& column : m_ownColumns) {
        const QString value = textOf(row, column);
        if (!value.isNull())
            m_own.insert(column, value);
    }
}

void NQConfigTable::commit()
{
    const int count = db().rowCount(QStringLiteral("select count(*) from %1 where ID=? AND DesName=?").arg(tableName),
                                    bindable({m_itemId, DesName()}));
    if (count != 0)
        update();
    else
        insert();
}

void NQConfigTable::update()
{
    updateWithSql(QStringLiteral("ID=? AND DesName=?"), {m_itemId, DesName()});
}

void NQConfigTable::commitWithSql(const QString& where, const SqlValues& args)
{
    const int count = db().rowCount(QStringLiteral("select count(*) from %1 where ").arg(tableName) + where,
                                    bindable(args));
    if (count != 0)
        updateWithSql(where, args);
    else
        insert();
}

void NQConfigTable::updateWithSql(const QString& where, const SqlValues& args)
{
    QString sql = QStringLiteral("update %1 ").arg(tableName);
    SqlValues values;
    appendUpdateSets(sql, values);
    sql += QStringLiteral(" where ") + where;
    values << args;
    db().execSql(sql, bindable(values));
}

void NQConfigTable::removeAllSelectFlag()
{
    db().execSql(QStringLiteral("update %1 set isSelect = 0").arg(tableName));
}

void NQConfigTable::removeAllSelectFlagWithParm(const QString& where, const SqlValues& args)
{
    db().execSql(QStringLiteral("update %1 set isSelect = 0 where ").arg(tableName) + where, bindable(args));
}

void NQConfigTable::removeAllCustomerSelectFlag()
{
    db().execSql(QStringLiteral("update %1 set customerSelected = 0 WHERE isCustomer = 1").arg(tableName));
}

void NQConfigTable::moveToSelectPosition()
{
    loadRow(QStringLiteral("select * from %1 where isSelect=1").arg(tableName), 0);
}

void NQConfigTable::moveToSizeValue(const QString& name)
{
    loadRow(QStringLiteral("select * from %1 where Name=?").arg(tableName), 0, bindable({name}));
}

int NQConfigTable::getOneClickId()
{
    // The OneClickTest value of the first one-key row is 1 by its selection.
    return db().rowCount(QStringLiteral("select count(*) from %1 where OneClickTest=1").arg(tableName)) > 0 ? 1 : 0;
}
