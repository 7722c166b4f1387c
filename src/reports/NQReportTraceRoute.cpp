#include "reports/NQReportTraceRoute.h"

#include "core/Conversions.h"

const NQTextColumn<NQReportTraceRoute> NQReportTraceRoute::kColumns[] = {
    {"DESNAME", &NQReportTraceRoute::m_DESNAME},
    {"DESURL", &NQReportTraceRoute::m_DESURL},
    {"SKIPCOUNT", &NQReportTraceRoute::m_SKIPCOUNT},
    {"SKIPLIST", &NQReportTraceRoute::m_SKIPLIST},
    {"STATE", &NQReportTraceRoute::m_STATE},
};

NQReportTraceRoute::NQReportTraceRoute()
{
    tableName = QStringLiteral("Report_Traceroute");
    createTable();
}

void NQReportTraceRoute::createTableFields(QString& sql) const
{
    NQReportClass::createTableFields(sql);
    NQTextColumns::create<NQReportTraceRoute>(sql, kColumns);
}

void NQReportTraceRoute::appendFields(QStringList& fields) const
{
    NQReportClass::appendFields(fields);
    NQTextColumns::fields<NQReportTraceRoute>(fields, kColumns);
}

void NQReportTraceRoute::appendValues(SqlValues& values) const
{
    NQReportClass::appendValues(values);
    NQTextColumns::values<NQReportTraceRoute>(*this, values, kColumns);
}

void NQReportTraceRoute::setValues(const QVariantMap& row)
{
    NQReportClass::setValues(row);
    NQTextColumns::read<NQReportTraceRoute>(*this, row, kColumns);
}

bool NQReportTraceRoute::loadColumns(const NQColumnIndex& index, const QVariantList& values)
{
    loadCommonColumns(index, values);
    NQTextColumns::readAt<NQReportTraceRoute>(*this, index, values, kColumns);
    return true;
}

QString NQReportTraceRoute::toReportStr() const
{
    QString line = beginLine(QStringLiteral("SILENCE_TRACEROUTE3"));
    appendRecTimeImeiImsi(line);
    appendElement(line, hex(m_DESNAME));
    appendElement(line, m_DESURL);
    appendElement(line, m_SKIPCOUNT);
    appendElement(line, m_SKIPLIST);
    appendSilenceSignal(line);
    appendSilenceNetIP(line);
    endLine(line);
    return line;
}

bool NQReportTraceRoute::isFoundPath() const
{
    const QString list = m_SKIPLIST.isNull() ? QStringLiteral("(null)") : m_SKIPLIST;
    const int silent = int(list.count(QLatin1Char('*')));
    return silent != Conversions::leadingInt(m_SKIPCOUNT);
}

void NQReportTraceRoute::moveToLateast()
{
    loadRow(QStringLiteral("select * from %1 ORDER BY recTime DESC, _id DESC").arg(tableName), 0);
}
