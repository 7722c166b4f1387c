/*
 * Keeps one HTTP rate transfer as a row of Report_HttpRate and turns it into an upload line.
 * Storage follows kColumns, while the line has its own order, with the last three own columns
 * after the shared blocks. Those blocks read the snapshot named by beginSignalId, so the record
 * must be loaded or filled before toReportStr() is called.
 */
#include "reports/NQReportHttpRate.h"

const NQTextColumn<NQReportHttpRate> NQReportHttpRate::kColumns[] = {
    {"DESNAME", &NQReportHttpRate::m_DESNAME},
    {"DESURL", &NQReportHttpRate::m_DESURL},
    {"UPMAXRATE", &NQReportHttpRate::m_UPMAXRATE},
    {"UPAVGRATE", &NQReportHttpRate::m_UPAVGRATE},
    {"DNMAXRATE", &NQReportHttpRate::m_DNMAXRATE},
    {"DNAVGRATE", &NQReportHttpRate::m_DNAVGRATE},
    {"STATE", &NQReportHttpRate::m_STATE},
    {"PINGDELAY", &NQReportHttpRate::m_PINGDELAY},
    {"UPORDN", &NQReportHttpRate::m_UPORDN},
};

NQReportHttpRate::NQReportHttpRate()
{
    tableName = QStringLiteral("Report_HttpRate");
    createTable();
}

void NQReportHttpRate::createTableFields(QString& sql) const
{
    NQReportClass::createTableFields(sql);
    NQTextColumns::create<NQReportHttpRate>(sql, kColumns);
}

void NQReportHttpRate::appendFields(QStringList& fields) const
{
    NQReportClass::appendFields(fields);
    NQTextColumns::fields<NQReportHttpRate>(fields, kColumns);
}

// Goes through the base and then kColumns, as appendFields() does, so that values and column names
// stay in the same order.
void NQReportHttpRate::appendValues(SqlValues& values) const
{
    NQReportClass::appendValues(values);
    NQTextColumns::values<NQReportHttpRate>(*this, values, kColumns);
}

void NQReportHttpRate::setValues(const QVariantMap& row)
{
    NQReportClass::setValues(row);
    NQTextColumns::read<NQReportHttpRate>(*this, row, kColumns);
}

bool NQReportHttpRate::loadColumns(const NQColumnIndex& index, const QVariantList& values)
{
    loadCommonColumns(index, values);
    NQTextColumns::readAt<NQReportHttpRate>(*this, index, values, kColumns);
    return true;
}

QString NQReportHttpRate::toReportStr() const
{
    QString line = beginLine(QStringLiteral("SILENCE_HTTPRATE3"));
    appendRecTimeImeiImsi(line);
    appendElement(line, hex(m_DESNAME));
    appendElement(line, m_DESURL);
    appendElement(line, rate(m_UPMAXRATE));
    appendElement(line, rate(m_UPAVGRATE));
    appendElement(line, rate(m_DNMAXRATE));
    appendElement(line, rate(m_DNAVGRATE));
    appendSilenceSignal(line);
    appendSilenceNetIP(line);
    // These are fields 44 to 46, counting the tag as the first. Placing them next to the rates
    // would shift the 33 fields of the two shared blocks.
    appendElement(line, m_STATE);
    appendElement(line, m_PINGDELAY);
    appendElement(line, m_UPORDN);
    endLine(line);
    return line;
}
