#include "probes/video/NQMediaSessionBase.h"

#include "config/NQMediaConfig.h"
#include "core/Conversions.h"
#include "engine/NQCannotRun.h"
#include "platform/net/names/HostLookup.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "probes/common/NQTargetHost.h"
#include "probes/dns/NQDNSResolve.h"
#include "platform/net/system/TrafficMeter.h"
#include "probes/rate/NQNetSpeed.h"
#include "probes/video/NQVideoUrlParserRequest.h"
#include "reports/NQReportMediaRate.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QPointer>
#include <algorithm>

namespace {

const NQMediaConfig* mediaRow(const NQConfigRow& row)
{
    return dynamic_cast<const NQMediaConfig*>(row.get());
}

quint32 receivedCounter()
{
    // The counter is used modulo 2^32, as the differences are.
    return quint32(quint64(NQNetSpeed::getReceivedDataCounters()));
}

} // namespace

NQMediaSessionBase::NQMediaSessionBase(QObject* parent)
    : NQSessionClass(parent)
{
}

NQMediaSessionBase::~NQMediaSessionBase()
{
    ++m_resolveRun;
    NQMediaSessionBase::stopResolving();
}

const NQMediaConfig* NQMediaSessionBase::mediaConfig() const
{
    return mediaRow(sessionConfig());
}

QObject* NQMediaSessionBase::screenObject(const char* name) const
{
    QObject* screen = controller();
    if (!screen)
        return nullptr;
    const QVariant value = screen->property(name);
    if (value.isValid()) {
        if (QObject* object = value.value<QObject*>())
            return object;
    }
    return screen->findChild<QObject*>(QString::fromLatin1(name));
}

void NQMediaSessionBase::setSpinner(bool on)
{
    auto* spinner = qobject_cast<ActivityIndicatorView*>(screenObject("waitingActivityIndicator"));
    if (!spinner)
        return;
    if (on)
        spinner->startAnimating();
    else
        spinner->stopAnimating();
}

void NQMediaSessionBase::runSession(NQConfigRow config)
{
    NQSessionClass::runSession(config);
    m_saveLookup.cancel(); // of an earlier run of this object
    m_ended = false;
    m_resolving = true;
    const int run = ++m_resolveRun;
    const NQMediaConfig* row = mediaRow(config);
    m_urlDesName = config ? config->DesName() : QString();

    // A run that cannot be tried measures nothing: no start, no row.
    const QString dest = row ? row->Dest() : QString();
    const QVariantMap refusal = targetMissing(dest);
    if (!refusal.isEmpty()) {
        refuse(refusal);
        return;
    }
    if (playerModuleLoaded()) {
        startResolving(run, playerMissing());
        return;
    }
    // The first video of the process loads the player's module, which reads
    // its libraries from the disk: on a thread of its own, before anything
    // is timed.
    m_moduleLoad.start<QVariantMap>(playerCheck(), [this, run](const QVariantMap& missing) {
        if (run == m_resolveRun && m_resolving)
            startResolving(run, missing);
    });
}

void NQMediaSessionBase::refuse(const QVariantMap& why)
{
    m_ended = true;
    m_resolving = false;
    ++m_resolveRun;
    QVariantMap info = why;
    info.insert(QStringLiteral("DesName"), m_urlDesName);
    sendSessionError(info);
}

void NQMediaSessionBase::startResolving(int run, const QVariantMap& missing)
{
    if (!missing.isEmpty()) {
        refuse(missing);
        return;
    }
    const NQMediaConfig* row = mediaConfig();

    // The resolver times out by itself; this guard only ends a run whose
    // step never answers.
    m_resolveGuard = ReceiverTimer::singleShot(this, kResolveGuardMs, [this, run] {
        if (run != m_resolveRun || !m_resolving)
            return;
        m_resolving = false;
        ++m_resolveRun;
        stopResolving();
        failurePath();
    });

    // The address of a target as the player gets it: the video page resolver
    // answers the stream address of a known video site's page, and any other
    // address unchanged.
    QPointer<NQMediaSessionBase> self(this);
    auto answered = std::make_shared<bool>(false);
    Answer answer = [self, run, answered](const QString& address) {
        // One answer per run; an answer after a cancel starts nothing.
        if (*answered || !self || self->m_resolveRun != run || !self->m_resolving)
            return;
        *answered = true;
        self->resolved(address);
    };
    const QString dest = row ? row->Dest() : QString();
    if (m_resolveStep) {
        m_resolveStep(dest, std::move(answer));
        return;
    }
    // The resolver is kept until it has answered, so that it does answer.
    m_request = std::make_unique<NQVideoUrlParserRequest>();
    m_request->getRealVideoUrl(dest, std::move(answer));
}

QVariantMap NQMediaSessionBase::cannotRunReason(const QString& dest) const
{
    const QVariantMap missing = targetMissing(dest);
    return missing.isEmpty() ? playerMissing() : missing;
}

QVariantMap NQMediaSessionBase::playerMissing() const
{
    return playerCheck()();
}

QVariantMap NQMediaSessionBase::targetMissing(const QString& dest)
{
    const QUrl url(dest.trimmed(), QUrl::StrictMode);
    if (dest.trimmed().isEmpty() || !url.isValid() || url.scheme().isEmpty())
        return NQCannotRun::missingAddress(dest);
    // A stream from the network needs a server to ask ("http:///a.mp4"
    // names none).
    if (!url.isLocalFile() && url.host().isEmpty())
        return NQCannotRun::missingAddress(dest);
    // A clip on this machine that is not there.
    if (url.isLocalFile() && !QFileInfo(url.toLocalFile()).isFile())
        return NQCannotRun::info(QStringLiteral("缺少视频文件"), url.toLocalFile());
    return {};
}

void NQMediaSessionBase::resolved(const QString& address)
{
    endResolving();
    schedulePlay(address);
}

void NQMediaSessionBase::endResolving()
{
    m_resolving = false;
    m_resolveGuard.cancel();
    stopResolving();
}

void NQMediaSessionBase::stopResolving()
{
    if (m_request) {
        m_request->cancel();
        // It may be the resolver whose answer is being handled.
        m_request.release()->deleteLater();
    }
}

void NQMediaSessionBase::schedulePlay(const QString& address)
{
    const NQMediaConfig* row = mediaConfig();
    m_urlDest = address;
    m_urlDesName = row ? row->DesName() : QString();
    m_playDuration = Conversions::leadingInt(row ? row->Duration() : QString());
    m_goCall = ReceiverTimer::singleShot(this, kGoDelayMs, [this] { go(); });
    // A row without a positive time-out still gets one.
    const int timeoutSeconds = row && row->Timeout() > 0 ? row->Timeout() : 30;
    m_mTimeOutTimer = ReceiverTimer::singleShot(this, timeoutSeconds * 1000, [this] { timeOutAction(); });
}

void NQMediaSessionBase::go()
{
    if (m_ended)
        return;
    const QVariantMap start = startDictionary();
    m_sessionInit.start();
    m_playDurationCounts = 0;
    m_rateCount = 0;
    m_cachedCount = 0;
    m_maxRate = 0;
    m_prepared = false;
    setSpinner(true);
    openPlayer();
    const QUrl url(m_urlDest, QUrl::StrictMode);
    if (m_urlDest.isEmpty() || !url.isValid() || url.scheme().isEmpty()) {
        failurePath();
        return;
    }
    // A stream served by this machine arrives over loopback, which is then
    // counted. A name tells where it leads only once looked up: the player
    // starts when the answer is back (off this thread; the connect time-out
    // bounds the wait), so the count covers the stream from its first byte.
    const QString host = url.host();
    if (!TrafficMeter::isOnThisMachine(host) && needsLookup(host)) {
        m_streamLookup.start(host, [this, url, start](const QList<QHostAddress>& addresses, const QString&) {
            // No address: the player meets the same and reports its failure.
            beginStream(url, start, TrafficMeter::isOnThisMachine(addresses));
        });
        return;
    }
    beginStream(url, start, TrafficMeter::isOnThisMachine(host));
}

void NQMediaSessionBase::beginStream(const QUrl& url, const QVariantMap& start, bool onThisMachine)
{
    if (m_ended)
        return;
    if (onThisMachine)
        m_loopbackScope = std::make_unique<TrafficMeter::LoopbackScope>();
    // The connect delay is the player's own, from here.
    m_sessionInit.start();
    playStream(url);
    sendSessionStart(start);
}

void NQMediaSessionBase::prepared(qint64 durationMs)
{
    if (m_ended)
        return;
    // Set first: starting the player may report its status again at once.
    m_prepared = true;
    m_mTimeOutTimer.cancel();
    m_conndelay = double(m_sessionInit.nsecsElapsed()) / 1e6;
    m_mDuration = durationMs;
    startPlayback();
    setSpinner(false);
    m_dataCounts = receivedCounter();
    m_startDataCounts = m_dataCounts;
    m_mSyncSeekTimer = ReceiverTimer::repeating(this, kTickMs, [this] { syncUIStatus(); });
    sendSessionInfo(preparedDictionary());
}

void NQMediaSessionBase::syncUIStatus()
{
    if (!hasPlayer() || m_ended)
        return;
    const quint32 now = receivedCounter();
    if (streamLoaded()) {
        m_currentRate = 0;
    } else {
        m_currentRate = sampleRate(now, m_dataCounts);
        if (m_currentRate > 0)
            ++m_playDurationCounts;
    }
    m_dataCounts = now;
    m_rateCount += m_currentRate;
    m_maxRate = std::max(m_maxRate, m_currentRate);
    m_mCurPostion = playerPosition();
    const QVariantMap info = tickDictionary();
    if (m_mCurPostion >= qint64(m_playDuration) * 1000)
        finishLater(info);
    sendSessionInfo(info);
}

void NQMediaSessionBase::playbackEnded()
{
    if (m_ended || !hasPlayer())
        return;
    m_mSyncSeekTimer.cancel();
    m_mCurPostion = playerPosition();
    const QVariantMap info = tickDictionary();
    sendSessionInfo(info);
    finishLater(info);
}

// The play is over: the player is stopped at once (nothing of it is kept
// waiting), the end snapshot and the row follow a second later.
void NQMediaSessionBase::finishLater(const QVariantMap& info)
{
    quicklyStopMovie();
    m_finishCall = ReceiverTimer::singleShot(this, kFinishDelayMs, [this, info] { finishMediaPlay(info); });
}

void NQMediaSessionBase::timeOutAction()
{
    failurePath();
}

void NQMediaSessionBase::failurePath()
{
    if (m_ended)
        return;
    const QVariantMap info{{QStringLiteral("DesName"), m_urlDesName}};
    quicklyStopMovie();
    sendSessionError(info);
    saveResult(info);
}

void NQMediaSessionBase::finishMediaPlay(const QVariantMap& info)
{
    if (m_ended)
        return;
    onSessionFinish();
    saveResult(info);
}

void NQMediaSessionBase::saveResult(const QVariantMap& info)
{
    if (m_ended)
        return;
    m_ended = true;
    m_loopbackScope.reset();
    const QString host = NQTargetHost::hostOfDest(m_urlDest);
    if (!needsLookup(host)) {
        storeResult(info, serverAddressOf(host));
        return;
    }
    // The server's address is looked up on a thread of its own (up to the
    // lookup's time-out); the row is stored when the answer is back. A
    // cancel, or the session's end, wakes the lookup's wait at once.
    m_saveLookup.startCancellable<QString>(
        [host](int cancelFd) { return serverAddressOf(host, cancelFd); },
        [this, info](const QString& serverIp) { storeResult(info, serverIp); });
}

void NQMediaSessionBase::storeResult(const QVariantMap& info, const QString& serverIp)
{
    auto report = makeReport(*this, m_urlDest, info, serverIp);
    report->commit();

    sendSessionFinish({{QStringLiteral("report"), QVariant::fromValue(report)}});
}

void NQMediaSessionBase::quicklyStopMovie()
{
    m_streamLookup.cancel();
    stopPlayer();
    m_loopbackScope.reset();
    m_mSyncSeekTimer.cancel();
    m_mTimeOutTimer.cancel();
    m_mDuration = 0;
    m_mCurPostion = 0;
    m_playDurationCounts = 0;
    m_rateCount = 0;
    m_cachedCount = 0;
    setSpinner(false);
}

void NQMediaSessionBase::cancelSession()
{
    m_ended = true;
    m_resolving = false;
    ++m_resolveRun;
    stopResolving();
    m_resolveGuard.cancel();
    m_goCall.cancel();
    m_finishCall.cancel();
    m_moduleLoad.cancel();
    // A lookup for the row still under way: its answer stores nothing. The
    // cancel wakes its wait at once, so its thread is joined here rather
    // than left to the session's end, which may never come before the exit.
    m_saveLookup.cancel();
    m_saveLookup.join();
    quicklyStopMovie();
    sendSessionCancel();
}

bool NQMediaSessionBase::needsLookup(const QString& host)
{
    return !host.isEmpty() && HostLookup::literalAddress(host).isNull();
}

QString NQMediaSessionBase::serverAddressOf(const QString& host, int cancelFd)
{
    // An address written as such is its own answer: no query is sent for it.
    if (!needsLookup(host))
        return HostLookup::literalAddress(host).isNull() ? QString() : host;
    return NQDNSResolve(cancelFd).dnsResolveStart(host).value(QStringLiteral("desIP")).toString();
}

std::shared_ptr<NQReportMediaRate> NQMediaSessionBase::makeReport(const NQSessionClass& session,
                                                                 const QString& urlDest, const QVariantMap& info)
{
    return makeReport(session, urlDest, info, serverAddressOf(NQTargetHost::hostOfDest(urlDest)));
}

std::shared_ptr<NQReportMediaRate> NQMediaSessionBase::makeReport(const NQSessionClass& session, const QString&,
                                                                 const QVariantMap& info, const QString& serverIp)
{
    const NQMediaConfig* row = mediaRow(session.sessionConfig());
    auto textOr = [&info](const char* key, const QString& fallback) {
        const QString k = QString::fromLatin1(key);
        return info.contains(k) ? info.value(k).toString() : fallback;
    };

    auto report = std::make_shared<NQReportMediaRate>();
    report->setIsSilence(session.isSilence());
    report->setWsno(0);
    report->setRecTime(session.startTime());
    report->setPlanId(0);
    report->setTaskId(session.taskId());
    report->setTaskTypeId(row ? row->ID() : 0);
    report->setSessionId(session.sessionId());
    report->setUpload(0);
    report->setSVRIP(serverIp);
    report->setVIDEOSIZE(textOr("videoSize", QString()));
    report->setTOTALTRAFFIC(textOr("totalData", QString()));
    report->setDESNAME(row ? row->DesName() : QString());
    report->setDESURL(row ? row->Dest() : QString());
    report->setCONNDELAY(textOr("connDelay", QStringLiteral("0")));
    report->setMAXFPS(QStringLiteral("0"));
    report->setMINFPS(QStringLiteral("0"));
    report->setMAXRATE(textOr("maxRate", QStringLiteral("0")));
    report->setRATE(textOr("avgRate", QStringLiteral("0")));
    report->setCACHEDCOUNT(textOr("cachedCount", QStringLiteral("0")));
    report->setBeginSignalId(session.beginSingnalDataId());
    report->setEndSignalId(session.endSingnalDataId());
    return report;
}

QVariantMap NQMediaSessionBase::startDictionary() const
{
    return {
        {QStringLiteral("DesName"), m_urlDesName},
        {QStringLiteral("rate"), QStringLiteral("0")},
        {QStringLiteral("avgRate"), QStringLiteral("0")},
        {QStringLiteral("connDelay"), QStringLiteral("...")},
        {QStringLiteral("prossValue"), QStringLiteral("0")},
        {QStringLiteral("startLabel"), QStringLiteral("00:00")},
        {QStringLiteral("endLabel"), QStringLiteral("00:00")},
        {QStringLiteral("cachedCount"), QStringLiteral("0")},
    };
}

QVariantMap NQMediaSessionBase::preparedDictionary() const
{
    QVariantMap info{
        {QStringLiteral("DesName"), m_urlDesName},
        {QStringLiteral("rate"), QStringLiteral("0")},
        {QStringLiteral("avgRate"), QStringLiteral("0")},
        {QStringLiteral("connDelay"), QString::asprintf("%.0f", m_conndelay)},
        {QStringLiteral("prossValue"), QStringLiteral("0")},
        {QStringLiteral("startLabel"), timeToHumanString(quint64(std::max<qint64>(0, m_mCurPostion)))},
        {QStringLiteral("endLabel"), timeToHumanString(quint64(std::max<qint64>(0, m_mDuration)))},
        {QStringLiteral("cachedCount"), QString::number(m_cachedCount)},
    };
    addPreparedFields(info);
    return info;
}

QVariantMap NQMediaSessionBase::tickDictionary() const
{
    QVariantMap info = preparedDictionary();
    const double average = m_playDurationCounts > 0 ? double(m_rateCount) / m_playDurationCounts : 0.0;
    const float fraction = m_mDuration > 0 ? float(m_mCurPostion) / float(m_mDuration) : 0.0f;
    info.insert(QStringLiteral("rate"), QString::number(m_currentRate));
    info.insert(QStringLiteral("avgRate"), QString::asprintf("%.0f", average));
    info.insert(QStringLiteral("maxRate"), QString::number(m_maxRate));
    info.insert(QStringLiteral("prossValue"), QString::asprintf("%.2f", double(fraction)));
    info.insert(QStringLiteral("totalData"), QString::number(quint32(m_dataCounts - m_startDataCounts)));
    info.insert(QStringLiteral("videoSize"), videoSize());
    return info;
}

QString NQMediaSessionBase::timeToHumanString(quint64 milliseconds)
{
    const quint64 seconds = milliseconds / 1000;
    const quint64 hours = seconds / 3600;
    const quint64 minutes = (seconds - hours * 3600) / 60;
    const quint64 rest = seconds % 60;
    return QString::asprintf("%02ld:%02ld", long(minutes), long(rest));
}

int NQMediaSessionBase::sampleRate(quint32 countNow, quint32 countBefore)
{
    const qint64 bits = qint64(quint32(countNow - countBefore)) * 2 * 8;
    return bits <= kRateFloor ? 0 : Conversions::clampToInt32(bits);
}
