#include "reports/NQFeedback0Report.h"

const NQTextColumn<NQFeedback0Report> NQFeedback0Report::kColumns[] = {
    {"CONTENT", &NQFeedback0Report::m_CONTENT},
    {"PHONENUM", &NQFeedback0Report::m_PHONENUM},
    {"EMAIL", &NQFeedback0Report::m_EMAIL},
};

NQFeedback0Report::NQFeedback0Report()
{
    tableName = QStringLiteral("Feedback0_Report");
    createTable();
    m_CONTENT = QStringLiteral("");
    m_PHONENUM = QStringLiteral("");
    m_EMAIL = QStringLiteral("");
}

void NQFeedback0Report::createTableFields(QString& sql) const
{
    NQReportClass::createTableFields(sql);
    NQTextColumns::create<NQFeedback0Report>(sql, kColumns);
}

void NQFeedback0Report::appendFields(QStringList& fields) const
{
    NQReportClass::appendFields(fields);
    NQTextColumns::fields<NQFeedback0Report>(fields, kColumns);
}

void NQFeedback0Report::appendValues(SqlValues& values) const
{
    NQReportClass::appendValues(values);
    NQTextColumns::values<NQFeedback0Report>(*this, values, kColumns);
}

void NQFeedback0Report::setValues(const QVariantMap& row)
{
    NQReportClass::setValues(row);
    NQTextColumns::read<NQFeedback0Report>(*this, row, kColumns);
}

bool NQFeedback0Report::loadColumns(const NQColumnIndex& index, const QVariantList& values)
{
    loadCommonColumns(index, values);
    NQTextColumns::readAt<NQFeedback0Report>(*this, index, values, kColumns);
    return true;
}

QString NQFeedback0Report::toReportStr() const
{
    QString line = beginLine(QStringLiteral("FEEDBACK0"));
    appendElement(line, reportTime(recTime()));
    appendElement(line, imei());
    appendElement(line, imsi());
    const QString text = QStringLiteral("意见描述:%1 联系电话:%2 邮箱地址:%3")
                             .arg(m_CONTENT.isNull() ? QStringLiteral("(null)") : m_CONTENT,
                                  m_PHONENUM.isNull() ? QStringLiteral("(null)") : m_PHONENUM,
                                  m_EMAIL.isNull() ? QStringLiteral("(null)") : m_EMAIL);
    appendElement(line, hex(text));
    endLine(line);
    return line;
}
