// One name lookup: the name, the address found, the name server asked,
// the state and the lookup time. Upload line SILENCE_DNS3.
#pragma once

#include "reports/NQReportClass.h"
#include "reports/NQTextColumns.h"

class NQReportDNS : public NQReportClass {
public:
    NQReportDNS();
    QString toReportStr() const override;
    void setValues(const QVariantMap& row) override;
    bool loadColumns(const NQColumnIndex& index, const QVariantList& values) override;

protected:
    void createTableFields(QString& sql) const override;
    void appendFields(QStringList& fields) const override;
    void appendValues(SqlValues& values) const override;

    static const NQTextColumn<NQReportDNS> kColumns[];
    NQ_TEXT_FIELD(DESNAME)
    NQ_TEXT_FIELD(DESDOMAIN)
    NQ_TEXT_FIELD(DESIP)
    NQ_TEXT_FIELD(DNSIP)
    NQ_TEXT_FIELD(STATE)
    NQ_TEXT_FIELD(DELAY)
};
