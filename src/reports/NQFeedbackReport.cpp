#include "reports/NQFeedbackReport.h"

#include "core/DeviceInfo.h"

const NQTextColumn<NQFeedbackReport> NQFeedbackReport::kColumns[] = {
    {"TROCLASS", &NQFeedbackReport::m_TROCLASS},
    {"TROITEMS", &NQFeedbackReport::m_TROITEMS},
    {"TROTIME", &NQFeedbackReport::m_TROTIME},
    {"TROFREQUENCY", &NQFeedbackReport::m_TROFREQUENCY},
    {"TROPOSITION", &NQFeedbackReport::m_TROPOSITION},
    {"TRODESC", &NQFeedbackReport::m_TRODESC},
    {"LON", &NQFeedbackReport::m_LON},
    {"LAT", &NQFeedbackReport::m_LAT},
    {"InOutRoom", &NQFeedbackReport::m_InOutRoom},
};

NQFeedbackReport::NQFeedbackReport()
{
    tableName = QStringLiteral("Feedback_Report");
    createTable();
    m_TROCLASS = QStringLiteral("");
    m_TROITEMS = QStringLiteral("");
    m_TROTIME = QStringLiteral("");
    m_TROFREQUENCY = QStringLiteral("");
    m_TROPOSITION = QStringLiteral("");
    m_TRODESC = QStringLiteral("");
    m_LON = QStringLiteral("");
    m_LAT = QStringLiteral("");
    m_InOutRoom = QStringLiteral("");
}

void NQFeedbackReport::createTableFields(QString& sql) const
{
    NQReportClass::createTableFields(sql);
    NQTextColumns::create<NQFeedbackReport>(sql, kColumns);
}

void NQFeedbackReport::appendFields(QStringList& fields) const
{
    NQReportClass::appendFields(fields);
    NQTextColumns::fields<NQFeedbackReport>(fields, kColumns);
}

void NQFeedbackReport::appendValues(SqlValues& values) const
{
    NQReportClass::appendValues(values);
    NQTextColumns::values<NQFeedbackReport>(*this, values, kColumns);
}

void NQFeedbackReport::setValues(const QVariantMap& row)
{
    NQReportClass::setValues(row);
    NQTextColumns::read<NQFeedbackReport>(*this, row, kColumns);
}

bool NQFeedbackReport::loadColumns(const NQColumnIndex& index, const QVariantList& values)
{
    loadCommonColumns(index, values);
    NQTextColumns::readAt<NQFeedbackReport>(*this, index, values, kColumns);
    return true;
}

QString NQFeedbackReport::toReportStr() const
{
    const NQSnapshotReader e(endSignalId());
    QString line = beginLine(QStringLiteral("EX_CRF7"));
    appendElement(line, reportTime(recTime()));
    appendElement(line, imei());
    appendElement(line, imei());
    appendElement(line, imsi());
    appendIndoorRadio(line, e);
    appendElement(line, hex(m_TROCLASS));
    appendElement(line, hex(m_TROITEMS));
    appendElement(line, m_TROTIME);
    appendElement(line, hex(m_TROFREQUENCY));
    appendElement(line, hex(m_TROPOSITION));
    appendElement(line, hex(m_TRODESC));
    appendElement(line, DeviceInfo::getMSISDN());
    appendPosition(line, e);
    appendElement(line, QStringLiteral("1"));
    appendElement(line, QStringLiteral(""));
    endLine(line);
    return line;
}
