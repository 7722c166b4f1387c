// The probe of one FTP upload target (a row of Ftp_Config whose TransMode is
// not 1): sends UploadFileSize bytes to the directory of the row's
// FileFullPath, in passive mode when TransMode reads as a non-zero number
// and in active mode otherwise, and stores the peak and average rate in the
// upload columns of its Report_FTP row (see NQSessionFtp for the run itself).
#pragma once

#include "probes/ftp/NQSessionFtp.h"

class NQSessionFtpUpload : public NQSessionFtp {
    Q_OBJECT
public:
    NQSessionFtpUpload() = default;

protected:
    int passiveMode(const NQConfigTable* row) const override;
    bool uploads() const override { return true; }
    void setRates(NQReportFTP& report, const QString& maxRate, const QString& avgRate) const override;
};
