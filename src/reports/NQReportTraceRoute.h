// One traceroute: target, hop count, the hop list (a silent hop written
// "*") and whether a path was found. Upload line SILENCE_TRACEROUTE3.
#pragma once

#include "reports/NQReportClass.h"
#include "reports/NQTextColumns.h"

class NQReportTraceRoute : public NQReportClass {
public:
    NQReportTraceRoute();
    QString toReportStr() const override;
    // Whether the traceroute got past silence: at least one hop of the hop
    // list ("address,ms" joined by ";", a silent hop "*,0") answered.
    bool isFoundPath() const;
    // Loads the row with the latest recTime.
    void moveToLateast();
    void setValues(const QVariantMap& row) override;
    bool loadColumns(const NQColumnIndex& index, const QVariantList& values) override;

protected:
    void createTableFields(QString& sql) const override;
    void appendFields(QStringList& fields) const override;
    void appendValues(SqlValues& values) const override;

    static const NQTextColumn<NQReportTraceRoute> kColumns[];
    NQ_TEXT_FIELD(DESNAME)
    NQ_TEXT_FIELD(DESURL)
    NQ_TEXT_FIELD(SKIPCOUNT)
    NQ_TEXT_FIELD(SKIPLIST)
    NQ_TEXT_FIELD(STATE)
};
