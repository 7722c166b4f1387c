// One FTP download or upload: maximum and average rates in bits per second
// (sent as bytes per second); the zero pair tells the direction. Upload
// line SILENCE_FTPRATE3.
#pragma once

#include "reports/NQReportClass.h"
#include "reports/NQTextColumns.h"

class NQReportFTP : public NQReportClass {
public:
    NQReportFTP();
    QString toReportStr() const override;
    void setValues(const QVariantMap& row) override;
    bool loadColumns(const NQColumnIndex& index, const QVariantList& values) override;

protected:
    void createTableFields(QString& sql) const override;
    void appendFields(QStringList& fields) const override;
    void appendValues(SqlValues& values) const override;

    static const NQTextColumn<NQReportFTP> kColumns[];
    NQ_TEXT_FIELD(DESNAME)
    NQ_TEXT_FIELD(DESURL)
    NQ_TEXT_FIELD(UPMAXRATE)
    NQ_TEXT_FIELD(UPAVGRATE)
    NQ_TEXT_FIELD(DNMAXRATE)
    NQ_TEXT_FIELD(DNAVGRATE)
};
