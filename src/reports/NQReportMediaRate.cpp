/*
 * Keeps one media playback measurement as a row of Report_MedioRate and turns it into an upload
 * line. The same kColumns table serves table creation, column lists, values and both ways of
 * loading, so one entry there covers all storage. The line is composed separately: it mixes stored
 * text, converted rates and two constants.
 */
#include "reports/NQReportMediaRate.h"

const NQTextColumn<NQReportMediaRate> NQReportMediaRate::kColumns[] = {
    {"DESNAME", &NQReportMediaRate::m_DESNAME},
    {"DESURL", &NQReportMediaRate::m_DESURL},
    {"CONNDELAY", &NQReportMediaRate::m_CONNDELAY},
    {"MAXFPS", &NQReportMediaRate::m_MAXFPS},
    {"MINFPS", &NQReportMediaRate::m_MINFPS},
    {"MAXRATE", &NQReportMediaRate::m_MAXRATE},
    {"RATE", &NQReportMediaRate::m_RATE},
    {"CACHEDCOUNT", &NQReportMediaRate::m_CACHEDCOUNT},
    {"SVRIP", &NQReportMediaRate::m_SVRIP},
    {"TOTALTRAFFIC", &NQReportMediaRate::m_TOTALTRAFFIC},
    {"VIDEOSIZE", &NQReportMediaRate::m_VIDEOSIZE},
};

NQReportMediaRate::NQReportMediaRate()
{
    // The spelling differs from the class name. Changing it would make the class use another table
    // and leave the rows already stored behind.
    tableName = QStringLiteral("Report_MedioRate");
    createTable();
}

void NQReportMediaRate::createTableFields(QString& sql) const
{
    NQReportClass::createTableFields(sql);
    NQTextColumns::create<NQReportMediaRate>(sql, kColumns);
}

void NQReportMediaRate::appendFields(QStringList& fields) const
{
    NQReportClass::appendFields(fields);
    NQTextColumns::fields<NQReportMediaRate>(fields, kColumns);
}

void NQReportMediaRate::appendValues(SqlValues& values) const
{
    NQReportClass::appendValues(values);
    NQTextColumns::values<NQReportMediaRate>(*this, values, kColumns);
}

void NQReportMediaRate::setValues(const QVariantMap& row)
{
    NQReportClass::setValues(row);
    NQTextColumns::read<NQReportMediaRate>(*this, row, kColumns);
}

bool NQReportMediaRate::loadColumns(const NQColumnIndex& index, const QVariantList& values)
{
    loadCommonColumns(index, values);
    NQTextColumns::readAt<NQReportMediaRate>(*this, index, values, kColumns);
    return true;
}

QString NQReportMediaRate::toReportStr() const
{
    QString line = beginLine(QStringLiteral("SILENCE_MEDIA3"));
    appendRecTimeImeiImsi(line);
    appendElement(line, hex(m_DESNAME));
    appendElement(line, m_DESURL);
    appendElement(line, m_CONNDELAY);
    // Fields 8 and 9, counting the tag as the first, are "0" whatever the row holds. They keep the
    // places: without them the rates and everything after would move two fields forward.
    appendElement(line, QStringLiteral("0"));
    appendElement(line, QStringLiteral("0"));
    appendElement(line, rate(m_MAXRATE));
    appendElement(line, rate(m_RATE));
    appendElement(line, m_CACHEDCOUNT);
    appendSilenceSignal(line);
    appendSilenceNetIP(line);
    // The last three fields, 46 to 48, follow the shared signal and address blocks.
    appendElement(line, m_SVRIP);
    appendElement(line, m_TOTALTRAFFIC);
    appendElement(line, m_VIDEOSIZE);
    endLine(line);
    return line;
}
