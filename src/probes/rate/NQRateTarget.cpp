/*
 * Reads a configuration row into a plain target, checks whether that target can be tried, and
 * builds the result dictionaries and the stored report from it. The dictionaries and the report
 * meet in the "result" key: the text a session puts there becomes the report's state. Speeds in
 * the dictionary are formatted bytes per second, whereas the report takes its rates separately, as
 * whole bits per second.
 */
#include "probes/rate/NQRateTarget.h"

#include "config/NQConfigTable.h"
#include "core/Conversions.h"
#include "engine/NQSessionClass.h"

NQRateTarget NQRateTarget::fromRow(const NQConfigRow& row)
{
    NQRateTarget t;
    // A null row yields the defaults; their empty address then fails hasUsableUrl(), so callers
    // need no null check of their own.
    if (!row)
        return t;
    t.dest = row->ownText(QStringLiteral("Dest"));
    t.url = QUrl(t.dest);
    t.timeout = row->Timeout();
    t.desName = row->DesName();
    t.itemId = row->ID();
    t.uploadFileSize = row->ownText(QStringLiteral("UploadFileSize"));
    return t;
}

bool NQRateTarget::hasUsableUrl() const
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
           && !url.host().isEmpty();
}

int NQRateTarget::uploadSize() const
{
    return Conversions::leadingInt(uploadFileSize);
}

namespace NQRateResults {

QVariantMap result(const NQRateTarget& target, const QString& state)
{
    return {{QStringLiteral("url"), target.urlText()}, {QStringLiteral("result"), state}};
}

// Extends result(), so the url and state keys are the same in a normal end and in a refused or
// failed one.
QVariantMap normalEnd(const NQRateTarget& target, const QString& state, const NQRateMeter::End& end)
{
    QVariantMap dict = result(target, state);
    dict.insert(QStringLiteral("delay"), NQRateMeter::delayText(end.elapsedSeconds));
    dict.insert(QStringLiteral("avgSpeed"), NQRateMeter::averageText(end.averageBytesPerSecond));
    dict.insert(QStringLiteral("maxSpeed"), NQRateMeter::averageText(end.peakBytesPerSecond));
    return dict;
}

QVariantMap failureInfo(const QString& description)
{
    return {{QStringLiteral("info"), description}, {QStringLiteral("result"), QStringLiteral("0")}};
}

// The rates must be in bits per second, as the meter stores them, not the byte rates found in the
// result dictionary. The report is returned after its commit so that a caller can pass it on in an
// event.
std::shared_ptr<NQReportHttpRate> commitHttpRate(const NQSessionClass& session, const NQRateTarget& target,
                                                 const QVariantMap& result, bool upload, qint64 maxSpeed,
                                                 qint64 avgSpeed, const QString& pingDelay)
{
    auto report = std::make_shared<NQReportHttpRate>();
    report->setIsSilence(session.isSilence());
    report->setRecTime(session.startTime());
    report->setWsno(0);
    report->setPlanId(0);
    report->setTaskId(session.taskId());
    report->setSessionId(session.sessionId());
    report->setTaskTypeId(target.itemId);
    report->setUpload(0);
    report->setDESNAME(target.desName);
    report->setDESURL(target.dest);
    const QString zero = QStringLiteral("0");
    const QString max = QString::number(maxSpeed);
    const QString avg = QString::number(avgSpeed);
    // With a peak of 8000000, a download stores "8000000" in DNMAXRATE and "0" in UPMAXRATE; an
    // upload stores them the other way round.
    report->setUPMAXRATE(upload ? max : zero);
    report->setUPAVGRATE(upload ? avg : zero);
    report->setDNMAXRATE(upload ? zero : max);
    report->setDNAVGRATE(upload ? zero : avg);
    // A dictionary without "result" would store an empty state here, so callers build theirs with
    // result() or normalEnd().
    report->setSTATE(result.value(QStringLiteral("result")).toString());
    report->setPINGDELAY(pingDelay);
    report->setUPORDN(upload ? QStringLiteral("1") : QStringLiteral("2"));
    report->setBeginSignalId(session.beginSingnalDataId());
    report->setEndSignalId(session.endSingnalDataId());
    report->commit();
    return report;
}

} // namespace NQRateResults
