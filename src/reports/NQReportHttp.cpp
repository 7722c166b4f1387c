/*
 * Keeps one page load as a row of Report_Http, with kColumns binding each own column name to the
 * member that holds its text. Unlike the storage methods, which add that table to the common
 * columns, the upload line is left to a separate writer that receives the whole record.
 */
#include "reports/NQReportHttp.h"

#include "reports/SilenceHttpLines.h"

// The header declares this array without a length, so its size is known only from this definition
// on.
const NQTextColumn<NQReportHttp> NQReportHttp::kColumns[] = {
    {"DESNAME", &NQReportHttp::m_DESNAME},
    {"DESURL", &NQReportHttp::m_DESURL},
    {"DESIP", &NQReportHttp::m_DESIP},
    {"STATE", &NQReportHttp::m_STATE},
    {"PAGEDELAY", &NQReportHttp::m_PAGEDELAY},
    {"PACKETDELAY", &NQReportHttp::m_PACKETDELAY},
    {"PAGESIZE", &NQReportHttp::m_PAGESIZE},
    {"RATE", &NQReportHttp::m_RATE},
    {"DNSDELAY", &NQReportHttp::m_DNSDELAY},
    {"CONNDELAY", &NQReportHttp::m_CONNDELAY},
    {"SENDDELAY", &NQReportHttp::m_SENDDELAY},
    {"RECVDELAY", &NQReportHttp::m_RECVDELAY},
    {"WEBVIEWDELAY", &NQReportHttp::m_WEBVIEWDELAY},
    {"AIRDELAY", &NQReportHttp::m_AIRDELAY},
};

NQReportHttp::NQReportHttp()
{
    tableName = QStringLiteral("Report_Http");
    createTable();
}

void NQReportHttp::createTableFields(QString& sql) const
{
    NQReportClass::createTableFields(sql);
    NQTextColumns::create<NQReportHttp>(sql, kColumns);
}

void NQReportHttp::appendFields(QStringList& fields) const
{
    NQReportClass::appendFields(fields);
    NQTextColumns::fields<NQReportHttp>(fields, kColumns);
}

void NQReportHttp::appendValues(SqlValues& values) const
{
    NQReportClass::appendValues(values);
    NQTextColumns::values<NQReportHttp>(*this, values, kColumns);
}

void NQReportHttp::setValues(const QVariantMap& row)
{
    NQReportClass::setValues(row);
    NQTextColumns::read<NQReportHttp>(*this, row, kColumns);
}

// Reads the common columns and then its own by position. Returning true tells the caller that the
// row is loaded and that the map is not needed.
bool NQReportHttp::loadColumns(const NQColumnIndex& index, const QVariantList& values)
{
    loadCommonColumns(index, values);
    NQTextColumns::readAt<NQReportHttp>(*this, index, values, kColumns);
    return true;
}

QString NQReportHttp::toReportStr() const
{
    return SILENCE_HTTP4().toReportStr(*this);
}
