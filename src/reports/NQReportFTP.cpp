/*
 * Keeps the rates of one FTP transfer as a row of Report_FTP and turns them into an upload line.
 * The row is filled either from a map or by column position, and both ways read the same kColumns
 * table. Rates stay in the record as stored and are converted only while the line is built.
 */
#include "reports/NQReportFTP.h"

const NQTextColumn<NQReportFTP> NQReportFTP::kColumns[] = {
    {"DESNAME", &NQReportFTP::m_DESNAME},
    {"DESURL", &NQReportFTP::m_DESURL},
    {"UPMAXRATE", &NQReportFTP::m_UPMAXRATE},
    {"UPAVGRATE", &NQReportFTP::m_UPAVGRATE},
    {"DNMAXRATE", &NQReportFTP::m_DNMAXRATE},
    {"DNAVGRATE", &NQReportFTP::m_DNAVGRATE},
};

// The table name is set before createTable() runs, and virtual calls made during construction
// reach this class's overrides.
NQReportFTP::NQReportFTP()
{
    tableName = QStringLiteral("Report_FTP");
    createTable();
}

void NQReportFTP::createTableFields(QString& sql) const
{
    NQReportClass::createTableFields(sql);
    NQTextColumns::create<NQReportFTP>(sql, kColumns);
}

void NQReportFTP::appendFields(QStringList& fields) const
{
    NQReportClass::appendFields(fields);
    NQTextColumns::fields<NQReportFTP>(fields, kColumns);
}

void NQReportFTP::appendValues(SqlValues& values) const
{
    NQReportClass::appendValues(values);
    NQTextColumns::values<NQReportFTP>(*this, values, kColumns);
}

void NQReportFTP::setValues(const QVariantMap& row)
{
    NQReportClass::setValues(row);
    NQTextColumns::read<NQReportFTP>(*this, row, kColumns);
}

bool NQReportFTP::loadColumns(const NQColumnIndex& index, const QVariantList& values)
{
    loadCommonColumns(index, values);
    NQTextColumns::readAt<NQReportFTP>(*this, index, values, kColumns);
    return true;
}

QString NQReportFTP::toReportStr() const
{
    QString line = beginLine(QStringLiteral("SILENCE_FTPRATE3"));
    appendRecTimeImeiImsi(line);
    appendElement(line, hex(m_DESNAME));
    appendElement(line, m_DESURL);
    // The division by 8 drops the remainder: a stored "8015" is sent as 1001, and anything from 0
    // to 7 as 0.
    appendElement(line, rate(m_UPMAXRATE));
    appendElement(line, rate(m_UPAVGRATE));
    appendElement(line, rate(m_DNMAXRATE));
    appendElement(line, rate(m_DNAVGRATE));
    appendSilenceSignal(line);
    appendSilenceNetIP(line);
    endLine(line);
    return line;
}
