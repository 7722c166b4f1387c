/*
 * Keeps one name lookup as a row of Report_DNS and turns it into an upload line. The kColumns
 * table drives creating, listing and loading the class's own columns, each time after the common
 * ones. toReportStr() lists its fields by hand, so a column added to kColumns is not sent until it
 * is added there too.
 */
#include "reports/NQReportDNS.h"

const NQTextColumn<NQReportDNS> NQReportDNS::kColumns[] = {
    {"DESNAME", &NQReportDNS::m_DESNAME},
    {"DESDOMAIN", &NQReportDNS::m_DESDOMAIN},
    {"DESIP", &NQReportDNS::m_DESIP},
    {"DNSIP", &NQReportDNS::m_DNSIP},
    {"STATE", &NQReportDNS::m_STATE},
    {"DELAY", &NQReportDNS::m_DELAY},
};

NQReportDNS::NQReportDNS()
{
    tableName = QStringLiteral("Report_DNS");
    createTable();
}

void NQReportDNS::createTableFields(QString& sql) const
{
    NQReportClass::createTableFields(sql);
    NQTextColumns::create<NQReportDNS>(sql, kColumns);
}

void NQReportDNS::appendFields(QStringList& fields) const
{
    NQReportClass::appendFields(fields);
    NQTextColumns::fields<NQReportDNS>(fields, kColumns);
}

void NQReportDNS::appendValues(SqlValues& values) const
{
    NQReportClass::appendValues(values);
    NQTextColumns::values<NQReportDNS>(*this, values, kColumns);
}

void NQReportDNS::setValues(const QVariantMap& row)
{
    NQReportClass::setValues(row);
    NQTextColumns::read<NQReportDNS>(*this, row, kColumns);
}

bool NQReportDNS::loadColumns(const NQColumnIndex& index, const QVariantList& values)
{
    loadCommonColumns(index, values);
    NQTextColumns::readAt<NQReportDNS>(*this, index, values, kColumns);
    return true;
}

// With the tag, the line has 1 + 3 + 6 + 29 + 4 = 43 fields. Only DESNAME goes out as hex: "AB"
// becomes "4142".
QString NQReportDNS::toReportStr() const
{
    QString line = beginLine(QStringLiteral("SILENCE_DNS3"));
    appendRecTimeImeiImsi(line);
    appendElement(line, hex(m_DESNAME));
    appendElement(line, m_DESDOMAIN);
    appendElement(line, m_DESIP);
    appendElement(line, m_DNSIP);
    appendElement(line, m_STATE);
    appendElement(line, m_DELAY);
    appendSilenceSignal(line);
    appendSilenceNetIP(line);
    endLine(line);
    return line;
}
