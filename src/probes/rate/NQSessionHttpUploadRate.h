// The probe of one HTTP upload-rate target (task type 9, and the upload
// rows of task type 8): one POST of `UploadFileSize` zero bytes, counted as
// the HTTP client sends them, sampled once a second, for at most the row's
// `Timeout` ticks; one Report_HttpRate row with the peak and the average
// upload rate in bits per second.
//
// Like the download session it reads the screen's "PINGDELAY" at the start
// ("0" stores a failed row without any transfer) and copies it into the row.
// The body is made as it is sent, so its size costs no memory; a size
// beyond the 32-bit range is cut to 2 GiB - 1 bytes. A reply with an error
// status (4xx, 5xx) fails the upload whenever it comes, and so does any
// reply before the server has taken the whole body (the reason goes to the
// screen under "info"); only a 2xx or 3xx reply after the whole body is a
// normal end.
// A target at which nothing can be tried (an address that is not http or
// https with a host, or a size that is not a positive whole number, which
// also sends the info {"info": invalidSizeText()}) is not measured: the
// error event carries what is missing (NQCannotRun) and no row is stored.
//
// Events to the task:
//   start      none (not sent when refused)
//   info       the measurement's dictionaries (every one carries
//              "totalDataSize"), then at the normal end {"url", "result" "1",
//              "delay", "avgSpeed"}, or on a failure {"info": error text}
//   finish     none, at the normal end, before the row is stored (the
//              server answered the whole request, or the tick limit)
//   error      none, after a refusal (the row stored first) or a failure
//              (the row stored after it); the NQCannotRun dictionary for a
//              target that cannot be tried (no row)
//   cancel     none; no row
// Main thread only; a plain-HTTP body is written on a thread of its own,
// which this thread only starts, stops and reads.
#pragma once

#include "probes/rate/NQSessionRateBase.h"

class NQSessionHttpUploadRate : public NQSessionRateBase {
    Q_OBJECT
public:
    explicit NQSessionHttpUploadRate(QObject* parent = nullptr);
    ~NQSessionHttpUploadRate() override;

    void runSession(NQConfigRow config) override;

    // The info text of a refused upload size.
    static QString invalidSizeText();

protected:
    // The result step: stores the row; no event.
    void saveResult(const QVariantMap& result);

private:
    void refuse();
    void rateEnded(const QVariantMap& result) override;
    void rateFailed() override;
};
