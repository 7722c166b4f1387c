// Points awarded to the tester (type, points, time). Upload line EX_SCORE0
// (EOB file). The daily sum per type feeds the points rule of
// NQScoreManager.
#pragma once

#include "reports/NQReportClass.h"
#include "reports/NQTextColumns.h"

class NQScoreReport : public NQReportClass {
public:
    NQScoreReport();
    QString toReportStr() const override;
    // The first row of the day's sum of the type's points: "ScoreTotal" holds
    // the sum, or a null value when no row of today matches.
    QVariantMap sumScore(int scoreType);
    void setValues(const QVariantMap& row) override;
    bool loadColumns(const NQColumnIndex& index, const QVariantList& values) override;

protected:
    void createTableFields(QString& sql) const override;
    void appendFields(QStringList& fields) const override;
    void appendValues(SqlValues& values) const override;

    static const NQTextColumn<NQScoreReport> kColumns[];
    NQ_TEXT_FIELD(TIME)
    NQ_TEXT_FIELD(SCORE)
    NQ_TEXT_FIELD(TYPEID)
};
