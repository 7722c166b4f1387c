#include "reports/NQScoreReport.h"

#include <QDate>
#include <QLocale>

const NQTextColumn<NQScoreReport> NQScoreReport::kColumns[] = {
    {"TIME", &NQScoreReport::m_TIME},
    {"SCORE", &NQScoreReport::m_SCORE},
    {"TYPEID", &NQScoreReport::m_TYPEID},
};

NQScoreReport::NQScoreReport()
{
    tableName = QStringLiteral("Score_Report");
    createTable();
    m_TIME = QStringLiteral("");
    m_SCORE = QStringLiteral("");
    m_TYPEID = QStringLiteral("");
}

void NQScoreReport::createTableFields(QString& sql) const
{
    NQReportClass::createTableFields(sql);
    NQTextColumns::create<NQScoreReport>(sql, kColumns);
}

void NQScoreReport::appendFields(QStringList& fields) const
{
    NQReportClass::appendFields(fields);
    NQTextColumns::fields<NQScoreReport>(fields, kColumns);
}

void NQScoreReport::appendValues(SqlValues& values) const
{
    NQReportClass::appendValues(values);
    NQTextColumns::values<NQScoreReport>(*this, values, kColumns);
}

void NQScoreReport::setValues(const QVariantMap& row)
{
    NQReportClass::setValues(row);
    NQTextColumns::read<NQScoreReport>(*this, row, kColumns);
}

bool NQScoreReport::loadColumns(const NQColumnIndex& index, const QVariantList& values)
{
    loadCommonColumns(index, values);
    NQTextColumns::readAt<NQScoreReport>(*this, index, values, kColumns);
    return true;
}

QString NQScoreReport::toReportStr() const
{
    QString line = beginLine(QStringLiteral("EX_SCORE0"));
    appendElement(line, reportTime(recTime()));
    appendElement(line, imei());
    appendElement(line, imsi());
    appendElement(line, m_SCORE);
    endLine(line);
    return line;
}

QVariantMap NQScoreReport::sumScore(int scoreType)
{
    const QString dayStart = QLocale::c().toString(QDate::currentDate(), QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
    return db().query(QStringLiteral("select SUM(SCORE) AS ScoreTotal from %1 where recTime > ? and TYPEID = ?").arg(tableName),
                      0, {dayStart, QString::number(scoreType)})
        .value_or(QVariantMap());
}
