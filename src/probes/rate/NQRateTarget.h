// What the HTTP rate and speed-test sessions read of their target row
// (an NQHttpRateConfig or NQSpeedTestConfig row), and the pieces of their
// results they share: the result dictionary of the normal end, and the
// Report_HttpRate row of the download and upload sessions.
#pragma once

#include "engine/NQConfigRow.h"
#include "probes/rate/NQRateMeter.h"
#include "reports/NQReportHttpRate.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <memory>

class NQSessionClass;

struct NQRateTarget {
    QString dest;           // `Dest` as stored (null when the row has none)
    QUrl url;               // built from it
    int timeout = 0;        // `Timeout`, seconds
    QString desName;        // `DesName`
    int itemId = 0;         // `ID`
    QString uploadFileSize; // `UploadFileSize` (rate rows only)

    static NQRateTarget fromRow(const NQConfigRow& row);
    // The absolute text of the address, as results carry it under "url".
    QString urlText() const { return url.toString(); }
    // Whether a transfer can be tried: an http or https address with a host.
    bool hasUsableUrl() const;
    // The upload body size: the whole number that `UploadFileSize` starts
    // with, saturated to the 32-bit range (so never more than 2 GiB - 1).
    int uploadSize() const;
};

namespace NQRateResults {

// {"url", "result"}: the dictionary a result step starts from.
QVariantMap result(const NQRateTarget& target, const QString& state);
// The normal end's dictionary: {"url", "result", "delay" "%.2f" seconds,
// "avgSpeed" "%.1f" bytes per second, "maxSpeed" "%.1f" bytes per second:
// the peak as it is stored, so the screen ends on the stored figures}.
QVariantMap normalEnd(const NQRateTarget& target, const QString& state, const NQRateMeter::End& end);
// The info of a failed transfer: {"info": why, "result": "0"}, so that the
// screen can tell a failure from any other info text.
QVariantMap failureInfo(const QString& description);

// Fills and commits the Report_HttpRate row of a download (upload false) or
// upload session: the session's ids, times and snapshots, the target, the
// rates of its direction (the other direction "0"), "result" as the state
// and the screen's pre-test ping delay.
std::shared_ptr<NQReportHttpRate> commitHttpRate(const NQSessionClass& session, const NQRateTarget& target,
                                                 const QVariantMap& result, bool upload, qint64 maxSpeed,
                                                 qint64 avgSpeed, const QString& pingDelay);

} // namespace NQRateResults
