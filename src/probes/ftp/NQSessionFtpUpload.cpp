#include "probes/ftp/NQSessionFtpUpload.h"

#include "config/NQConfigTable.h"
#include "core/Conversions.h"
#include "reports/NQReportFTP.h"

int NQSessionFtpUpload::passiveMode(const NQConfigTable* row) const
{
    // "2" on the usual upload rows; empty or not a number reads as 0.
    return row ? Conversions::leadingInt(row->ownText(QStringLiteral("TransMode"))) : 0;
}

void NQSessionFtpUpload::setRates(NQReportFTP& report, const QString& maxRate, const QString& avgRate) const
{
    report.setUPMAXRATE(maxRate);
    report.setUPAVGRATE(avgRate);
}
