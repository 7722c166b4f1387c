#include "reports/NQRadioCoverageReport.h"

using K = NQSignalKeyRules;

NQRadioCoverageReport::NQRadioCoverageReport()
{
    tableName = QStringLiteral("RadioCoverage_Report");
    createTable();
}

void NQRadioCoverageReport::createTableFields(QString& sql) const
{
    NQReportClass::createTableFields(sql);
    sql += QLatin1Char(')');
}

QString NQRadioCoverageReport::toReportStr() const
{
    const NQSnapshotReader e(endSignalId());
    const QString empty = QStringLiteral("");
    const bool lte = e.keyInt(K::NetworkMode) == 8;
    QString line = beginLine(QStringLiteral("EX_RX6"));
    appendElement(line, QStringLiteral("1"));
    appendElement(line, reportTime(e.text(QStringLiteral("timeStamp"))));
    appendElement(line, e.key(K::NetworkMode));
    appendElement(line, e.key(K::MCC));
    appendElement(line, e.key(K::MNC));
    appendElement(line, empty);
    appendElement(line, empty);
    appendElement(line, e.key(K::SID));
    appendElement(line, e.key(K::NID));
    appendElement(line, e.key(K::BaseStationId));
    appendElement(line, lte ? QVariant(empty) : e.key(K::LAC));
    appendElement(line, lte ? QVariant(empty) : e.key(K::CellId));
    appendElement(line, lte ? QVariant(empty) : e.key(K::RSCP));
    appendElement(line, e.key(K::RSSI));
    appendElement(line, e.isEVDO() ? QVariant(empty) : e.key(K::Ecio));
    appendElement(line, e.key(K::SNR));
    appendElement(line, empty);
    appendElement(line, empty);
    appendGps(line);
    appendRx6(line);
    endLine(line);
    return line;
}

bool NQRadioCoverageReport::loadColumns(const NQColumnIndex& index, const QVariantList& values)
{
    // Only the common columns, as setValues() of the base reads them.
    loadCommonColumns(index, values);
    return true;
}
