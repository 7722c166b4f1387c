// The probe of one FTP download target (a row of Ftp_Config with TransMode
// 1): downloads the row's FileFullPath in passive mode and stores the peak
// and average rate in the download columns of its Report_FTP row (see
// NQSessionFtp for the run itself).
#pragma once

#include "probes/ftp/NQSessionFtp.h"

class NQSessionFtpDownload : public NQSessionFtp {
    Q_OBJECT
public:
    NQSessionFtpDownload() = default;

protected:
    int passiveMode(const NQConfigTable* row) const override;
    bool uploads() const override { return false; }
    void setRates(NQReportFTP& report, const QString& maxRate, const QString& avgRate) const override;
};
