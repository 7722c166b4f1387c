#include "reports/NQReportPing.h"

const NQTextColumn<NQReportPing> NQReportPing::kColumns[] = {
    {"DESNAME", &NQReportPing::m_DESNAME},
    {"PKGSIZE", &NQReportPing::m_PKGSIZE},
    {"DESURL", &NQReportPing::m_DESURL},
    {"TRYNUM", &NQReportPing::m_TRYNUM},
    {"SUCNUM", &NQReportPing::m_SUCNUM},
    {"DELAY", &NQReportPing::m_DELAY},
};

NQReportPing::NQReportPing()
{
    tableName = QStringLiteral("Report_Ping");
    createTable();
}

void NQReportPing::createTableFields(QString& sql) const
{
    NQReportClass::createTableFields(sql);
    NQTextColumns::create<NQReportPing>(sql, kColumns);
}

void NQReportPing::appendFields(QStringList& fields) const
{
    NQReportClass::appendFields(fields);
    NQTextColumns::fields<NQReportPing>(fields, kColumns);
}

void NQReportPing::appendValues(SqlValues& values) const
{
    NQReportClass::appendValues(values);
    NQTextColumns::values<NQReportPing>(*this, values, kColumns);
}

void NQReportPing::setValues(const QVariantMap& row)
{
    NQReportClass::setValues(row);
    NQTextColumns::read<NQReportPing>(*this, row, kColumns);
}

bool NQReportPing::loadColumns(const NQColumnIndex& index, const QVariantList& values)
{
    loadCommonColumns(index, values);
    NQTextColumns::readAt<NQReportPing>(*this, index, values, kColumns);
    return true;
}

QString NQReportPing::toReportStr() const
{
    QString line = beginLine(QStringLiteral("SILENCE_PING3"));
    appendRecTimeImeiImsi(line);
    appendElement(line, hex(m_DESNAME));
    appendElement(line, m_PKGSIZE);
    appendElement(line, m_DESURL);
    appendElement(line, m_TRYNUM);
    appendElement(line, m_SUCNUM);
    appendElement(line, m_DELAY);
    appendSilenceSignal(line);
    appendSilenceNetIP(line);
    endLine(line);
    return line;
}
