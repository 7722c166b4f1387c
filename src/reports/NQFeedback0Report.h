// One free-text opinion with a contact phone number and mail address.
// Upload line FEEDBACK0 (EOB file).
#pragma once

#include "reports/NQReportClass.h"
#include "reports/NQTextColumns.h"

class NQFeedback0Report : public NQReportClass {
public:
    NQFeedback0Report();
    QString toReportStr() const override;
    void setValues(const QVariantMap& row) override;
    bool loadColumns(const NQColumnIndex& index, const QVariantList& values) override;

protected:
    void createTableFields(QString& sql) const override;
    void appendFields(QStringList& fields) const override;
    void appendValues(SqlValues& values) const override;

    static const NQTextColumn<NQFeedback0Report> kColumns[];
    NQ_TEXT_FIELD(CONTENT)
    NQ_TEXT_FIELD(PHONENUM)
    NQ_TEXT_FIELD(EMAIL)
};
