// One network complaint filed by the tester: its type, item, time,
// frequency, place and description, tied to the signal snapshot taken when
// it was filed. Upload line EX_CRF7 (EOB file).
#pragma once

#include "reports/NQReportClass.h"
#include "reports/NQTextColumns.h"

class NQFeedbackReport : public NQReportClass {
public:
    NQFeedbackReport();
    QString toReportStr() const override;
    void setValues(const QVariantMap& row) override;
    bool loadColumns(const NQColumnIndex& index, const QVariantList& values) override;

protected:
    void createTableFields(QString& sql) const override;
    void appendFields(QStringList& fields) const override;
    void appendValues(SqlValues& values) const override;

    static const NQTextColumn<NQFeedbackReport> kColumns[];
    NQ_TEXT_FIELD(TROCLASS)
    NQ_TEXT_FIELD(TROITEMS)
    NQ_TEXT_FIELD(TROTIME)
    NQ_TEXT_FIELD(TROFREQUENCY)
    NQ_TEXT_FIELD(TROPOSITION)
    NQ_TEXT_FIELD(TRODESC)
    NQ_TEXT_FIELD(LON)
    NQ_TEXT_FIELD(LAT)
    NQ_TEXT_FIELD(InOutRoom)
};
