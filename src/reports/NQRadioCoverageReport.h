// One sample of the radio-coverage walk: only the common report columns;
// its radio values are those of the signal snapshot that endSignalId names.
// Upload line EX_RX6 (BOB file).
#pragma once

#include "reports/NQReportClass.h"

class NQRadioCoverageReport : public NQReportClass {
public:
    NQRadioCoverageReport();
    QString toReportStr() const override;
    bool loadColumns(const NQColumnIndex& index, const QVariantList& values) override;

protected:
    void createTableFields(QString& sql) const override;
};
