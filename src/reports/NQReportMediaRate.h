// One video streaming session: connection delay, rates in bits per second
// (sent as bytes per second), buffering count, stream server, traffic and
// video size. Upload line SILENCE_MEDIA3.
#pragma once

#include "reports/NQReportClass.h"
#include "reports/NQTextColumns.h"

class NQReportMediaRate : public NQReportClass {
public:
    NQReportMediaRate();
    QString toReportStr() const override;
    void setValues(const QVariantMap& row) override;
    bool loadColumns(const NQColumnIndex& index, const QVariantList& values) override;

protected:
    void createTableFields(QString& sql) const override;
    void appendFields(QStringList& fields) const override;
    void appendValues(SqlValues& values) const override;

    static const NQTextColumn<NQReportMediaRate> kColumns[];
    NQ_TEXT_FIELD(DESNAME)
    NQ_TEXT_FIELD(DESURL)
    NQ_TEXT_FIELD(CONNDELAY)
    NQ_TEXT_FIELD(MAXFPS)
    NQ_TEXT_FIELD(MINFPS)
    NQ_TEXT_FIELD(MAXRATE)
    NQ_TEXT_FIELD(RATE)
    NQ_TEXT_FIELD(CACHEDCOUNT)
    NQ_TEXT_FIELD(SVRIP)
    NQ_TEXT_FIELD(TOTALTRAFFIC)
    NQ_TEXT_FIELD(VIDEOSIZE)
};
