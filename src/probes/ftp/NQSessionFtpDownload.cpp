/*
 * Gives the shared FTP run its download-specific passive mode and rate columns.
 */
#include "probes/ftp/NQSessionFtpDownload.h"

#include "reports/NQReportFTP.h"

int NQSessionFtpDownload::passiveMode(const NQConfigTable*) const
{
    // Holds for every row, since the row's TransMode is not read.
    return 1;
}

void NQSessionFtpDownload::setRates(NQReportFTP& report, const QString& maxRate, const QString& avgRate) const
{
    report.setDNMAXRATE(maxRate);
    report.setDNAVGRATE(avgRate);
}
