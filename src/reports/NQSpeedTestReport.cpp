#include "reports/NQSpeedTestReport.h"

const NQTextColumn<NQSpeedTestReport> NQSpeedTestReport::kColumns[] = {
    {"TSIP", &NQSpeedTestReport::m_TSIP},
    {"ISUP", &NQSpeedTestReport::m_ISUP},
    {"RATE", &NQSpeedTestReport::m_RATE},
    {"R0", &NQSpeedTestReport::m_R0},
    {"R1", &NQSpeedTestReport::m_R1},
};

NQSpeedTestReport::NQSpeedTestReport()
{
    tableName = QStringLiteral("SpeedTest_Report");
    createTable();
    m_TSIP = QStringLiteral("");
    m_RATE = QStringLiteral("");
    m_R0 = QStringLiteral("");
    m_R1 = QStringLiteral("");
    m_ISUP = QStringLiteral("0");
}

void NQSpeedTestReport::createTableFields(QString& sql) const
{
    NQReportClass::createTableFields(sql);
    NQTextColumns::create<NQSpeedTestReport>(sql, kColumns);
}

void NQSpeedTestReport::appendFields(QStringList& fields) const
{
    NQReportClass::appendFields(fields);
    NQTextColumns::fields<NQSpeedTestReport>(fields, kColumns);
}

void NQSpeedTestReport::appendValues(SqlValues& values) const
{
    NQReportClass::appendValues(values);
    NQTextColumns::values<NQSpeedTestReport>(*this, values, kColumns);
}

void NQSpeedTestReport::setValues(const QVariantMap& row)
{
    NQReportClass::setValues(row);
    NQTextColumns::read<NQSpeedTestReport>(*this, row, kColumns);
}

bool NQSpeedTestReport::loadColumns(const NQColumnIndex& index, const QVariantList& values)
{
    loadCommonColumns(index, values);
    NQTextColumns::readAt<NQSpeedTestReport>(*this, index, values, kColumns);
    return true;
}

QString NQSpeedTestReport::toReportStr() const
{
    QString line = beginLine(QStringLiteral("EX_HTTPTS0"));
    appendWsnoImei(line);
    appendElement(line, m_TSIP);
    appendElement(line, m_ISUP);
    appendElement(line, m_RATE);
    appendSidNidBidRx(line);
    appendGps(line);
    appendNcode(line);
    appendElement(line, m_R0);
    appendElement(line, m_R1);
    endLine(line);
    return line;
}
