// One ping target: payload size, echoes configured and answered, the
// average delay. Upload line SILENCE_PING3.
#pragma once

#include "reports/NQReportClass.h"
#include "reports/NQTextColumns.h"

class NQReportPing : public NQReportClass {
public:
    NQReportPing();
    QString toReportStr() const override;
    void setValues(const QVariantMap& row) override;
    bool loadColumns(const NQColumnIndex& index, const QVariantList& values) override;

protected:
    void createTableFields(QString& sql) const override;
    void appendFields(QStringList& fields) const override;
    void appendValues(SqlValues& values) const override;

    static const NQTextColumn<NQReportPing> kColumns[];
    NQ_TEXT_FIELD(DESNAME)
    NQ_TEXT_FIELD(PKGSIZE)
    NQ_TEXT_FIELD(DESURL)
    NQ_TEXT_FIELD(TRYNUM)
    NQ_TEXT_FIELD(SUCNUM)
    NQ_TEXT_FIELD(DELAY)
};
