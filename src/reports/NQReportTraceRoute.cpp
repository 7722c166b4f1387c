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
    // Judged by the hops in the list, never by the hop count: a trace ends
    // early (destination reached, stopped, a TTL the socket refused), so the
    // count of rounds asked for says nothing about the rounds probed.
    if (m_SKIPLIST.isNull())
        return false;
    const QStringList hops = m_SKIPLIST.split(QLatin1Char(';'));
    for (const QString& hop : hops) {
        const QString address = hop.section(QLatin1Char(','), 0, 0).trimmed();
        if (!address.isEmpty() && address != QLatin1String("*"))
            return true;
    }
    return false;
}

void NQReportTraceRoute::moveToLateast()
{
    loadRow(QStringLiteral("select * from %1 ORDER BY recTime DESC, _id DESC").arg(tableName), 0);
}
