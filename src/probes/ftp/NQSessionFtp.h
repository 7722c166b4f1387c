// What the FTP download and upload probes share. A probe measures one row
// of the FTP target table: it runs one FtpController transfer on its worker
// thread ("ftpSessionThread") and a 0.5 s rate sampler of the transfer's own
// data bytes on the main thread, passes the controller's events on to its
// receiver (the current rate is the controller's own sample of the bytes
// moved since its previous report; the sampler's peak keeps the peak, and each
// average comes with the peak so far, "MaxDataRate", never below it; log
// lines cross from the worker to the main thread without the worker
// waiting), and when the transfer is done stores one Report_FTP row and
// finishes with the controller's done dictionary. A transfer that moved no
// data byte stores no peak (0). A failed transfer also ends that way, its
// row with an average of 0 and the peak reached until the failure; its last
// report carries {"result": "0", "info": the failure's text}, and the log
// lines tell what went wrong on the way. A transfer that cannot be tried (a row
// without a server address or with a port outside 1..65535, or no FTP
// module) is not: the probe sends only its error event with the NQCannotRun
// dictionary, starts no worker and stores no row.
//
// cancelSession() stops the transfer and sends the cancel event at once; no
// row is stored and no finish event follows. The worker is always stopped
// and joined (on cancel, or when the probe is released), and the sampler is
// stopped once its peak has been read.
//
// The two probes differ in the direction, the passive-mode parameter and
// in which rate columns of the row they fill. The probe decides the
// direction: a download row always downloads (whatever its UploadFileSize
// holds, e.g. "0"), an upload row always uploads (an empty size sends an
// empty file), so a row's result is never measured the other way round and
// stored in its own direction's columns.
#pragma once

#include "engine/NQSessionClass.h"
#include "probes/ftp/FtpController.h"
#include "probes/ftp/FtpSessionThread.h"
#include "probes/rate/NQNetSpeed.h"

#include <memory>

class NQFtpConfig;
class NQReportFTP;

class NQSessionFtp : public NQSessionClass, public FtpControllerDelegate, public NQNetSpeedDelegate {
    Q_OBJECT
public:
    // The key of the log line in the log event's dictionary.
    static constexpr const char* kLogKey = "log";
    // Present ("1") in the log event of the line that tells why the
    // transfer failed: the library's text, which a screen shows in the
    // interface's words, where the other lines are shown as they are.
    static constexpr const char* kFailureKey = "failure";

    ~NQSessionFtp() override;

    void runSession(NQConfigRow config) override;
    void cancelSession() override;
    void release() override;

    // The controller's parameters for a row (the worker's dictionary).
    QVariantMap ftpParameters(const NQConfigTable* row) const;
    // The "uploadFileSize" parameter for the row's size text.
    QString uploadSizeParameter(const QString& rowSize) const;

    // The controller's events (main thread, except onLogInfo).
    void onSessionStart(const QVariantMap& info) override;
    void onSessionInfo(const QVariantMap& info) override;
    void onSessionDone(const QVariantMap& info) override;
    void onSessionCancel() override;
    void onLogInfo(const QString& text) override;
    void onFailureLogInfo(const QString& text) override;
    // Sends one log line to the receiver (main thread).
    void LogInfo(const QString& text, bool failure = false);

    void NQNetSpeedChange(NQNetSpeed*) override {}

    NQNetSpeed* netSpeed() const { return m_netSpeed.get(); }
    // The worker is running its transfer.
    bool isTransferRunning() const { return m_sessionThread.isRunning(); }

    // The restart step is not used by these probes; keep the base's.
    using NQSessionClass::onSessionStart;

protected:
    NQSessionFtp() = default;

    // The "passiveMode" parameter for the row.
    virtual int passiveMode(const NQConfigTable* row) const = 0;
    // True for the upload probe.
    virtual bool uploads() const = 0;
    // Fills the rate columns: the peak (from the sampler) and the average
    // (from the done dictionary), both in bits per second.
    virtual void setRates(NQReportFTP& report, const QString& maxRate, const QString& avgRate) const = 0;

private:
    void stopWork();
    // Adds the peak so far to info and sends it.
    void reportInfo(const QVariantMap& info);

    NQConfigRow m_row;
    std::shared_ptr<FtpController> m_ftp;
    FtpSessionThread m_sessionThread;
    std::unique_ptr<NQNetSpeed> m_netSpeed;
    bool m_done = false;
    double m_shownPeak = 0; // the largest peak sent to the screen
    double m_currentRate = 0; // the transfer's last sample (bytes per second), sent with every report
};
