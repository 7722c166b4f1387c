// One HTTP download or upload rate transfer: maximum and average rates in
// bits per second (sent as bytes per second), state, the delay measured to
// the server before the transfer and the direction. Upload line
// SILENCE_HTTPRATE3.
#pragma once

#include "reports/NQReportClass.h"
#include "reports/NQTextColumns.h"

class NQReportHttpRate : public NQReportClass {
public:
    NQReportHttpRate();
    QString toReportStr() const override;
    void setValues(const QVariantMap& row) override;
    bool loadColumns(const NQColumnIndex& index, const QVariantList& values) override;

protected:
    void createTableFields(QString& sql) const override;
    void appendFields(QStringList& fields) const override;
    void appendValues(SqlValues& values) const override;

    static const NQTextColumn<NQReportHttpRate> kColumns[];
    NQ_TEXT_FIELD(DESNAME)
    NQ_TEXT_FIELD(DESURL)
    NQ_TEXT_FIELD(UPMAXRATE)
    NQ_TEXT_FIELD(UPAVGRATE)
    NQ_TEXT_FIELD(DNMAXRATE)
    NQ_TEXT_FIELD(DNAVGRATE)
    NQ_TEXT_FIELD(STATE)
    NQ_TEXT_FIELD(PINGDELAY)
    NQ_TEXT_FIELD(UPORDN)
};
