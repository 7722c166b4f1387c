// The result of one speed-test session: the address tested and its average
// speed. Its line EX_HTTPTS0 goes into no upload file.
#pragma once

#include "reports/NQReportClass.h"
#include "reports/NQTextColumns.h"

class NQSpeedTestReport : public NQReportClass {
public:
    NQSpeedTestReport();
    QString toReportStr() const override;
    void setValues(const QVariantMap& row) override;
    bool loadColumns(const NQColumnIndex& index, const QVariantList& values) override;

protected:
    void createTableFields(QString& sql) const override;
    void appendFields(QStringList& fields) const override;
    void appendValues(SqlValues& values) const override;

    static const NQTextColumn<NQSpeedTestReport> kColumns[];
    NQ_TEXT_FIELD(TSIP)
    NQ_TEXT_FIELD(ISUP)
    NQ_TEXT_FIELD(RATE)
    NQ_TEXT_FIELD(R0)
    NQ_TEXT_FIELD(R1)
};
