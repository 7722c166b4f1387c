#include "probes/NQSessionMedia.h"

#include "config/NQMediaConfig.h"
#include "core/Conversions.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/video/VideoPlayer.h"
#include "probes/NQCurlClass.h"
#include "probes/NQDNSResolve.h"
#include "probes/NQFileInfo.h"
#include "probes/NQVideoUrlParserRequest.h"
#include "probes/NQNetSpeed.h"
#include "reports/NQReportMediaRate.h"

#include <QHostAddress>
#include <QPointer>
#include <QWidget>
#include <algorithm>

namespace {

const NQMediaConfig* mediaRow(const NQConfigRow& row)
{
    return dynamic_cast<const NQMediaConfig*>(row.get());
}

// An object of the screen by name: a Qt property holding it, else a child
// object so named.
QObject* screenObject(QObject* controller, const char* name)
{
    if (!controller)
        return nullptr;
    const QVariant value = controller->property(name);
    if (value.isValid()) {
        if (QObject* object = value.value<QObject*>())
            return object;
    }
    return controller->findChild<QObject*>(QString::fromLatin1(name));
}

uint32_t receivedCounter()
{
    // The counter is used modulo 2^32, as the differences are.
    return quint32(quint64(NQNetSpeed::getReceivedDataCounters()));
}

} // namespace

NQSessionMedia::NQSessionMedia(QObject* parent)
    : NQSessionClass(parent)
{
}

NQSessionMedia::~NQSessionMedia()
{
    ++m_resolveRun;
    stopResolving();
    if (m_mMPayer)
        m_mMPayer->unSetupPlayer();
}

void NQSessionMedia::runSession(NQConfigRow config)
{
    NQSessionClass::runSession(config);
    m_ended = false;
    m_resolving = true;
    const int run = ++m_resolveRun;
    const NQMediaConfig* row = mediaRow(config);
    m_urlDesName = config ? config->DesName() : QString();

    // The resolver and the size probe time out by themselves; this guard
    // only ends a run whose step never answers.
    m_resolveGuard = ReceiverTimer::singleShot(this, kResolveGuardMs, [this, run] {
        if (run != m_resolveRun || !m_resolving)
            return;
        m_resolving = false;
        ++m_resolveRun;
        stopResolving();
        failurePath();
    });

    QPointer<NQSessionMedia> self(this);
    auto answered = std::make_shared<bool>(false);
    startResolving(row ? row->Dest() : QString(), [self, run, answered](const QString& address) {
        // One answer per run; an answer after a cancel starts nothing.
        if (*answered || !self || self->m_resolveRun != run || !self->m_resolving)
            return;
        *answered = true;
        self->resolved(address);
    });
}

// The address of a target as the player gets it: the video page resolver
// answers the stream address of a known video site's page, and any other
// address unchanged.
void NQSessionMedia::startResolving(const QString& dest, Answer answer)
{
    if (m_resolveStep) {
        m_resolveStep(dest, std::move(answer));
        return;
    }
    m_request = std::make_unique<NQVideoUrlParserRequest>();
    m_request->getRealVideoUrl(dest, std::move(answer));
}

// The stream's "Content-Length", or nothing (failure, no such header).
void NQSessionMedia::startSizeProbe(const QString& address, Answer answer)
{
    if (m_sizeStep) {
        m_sizeStep(address, std::move(answer));
        return;
    }
    m_sizeProbe = NQFileInfo::getFileZiseWithURL(
        address, [answer](const std::optional<QString>& length) { answer(length.value_or(QString())); }, this);
}

void NQSessionMedia::stopResolving()
{
    if (m_request) {
        m_request->cancel();
        // It may be the resolver whose answer is being handled.
        m_request.release()->deleteLater();
    }
    if (m_sizeProbe)
        m_sizeProbe->cancel();
    m_sizeProbe.clear();
}

void NQSessionMedia::resolved(const QString& address)
{
    const int run = m_resolveRun;
    QPointer<NQSessionMedia> self(this);
    auto answered = std::make_shared<bool>(false);
    startSizeProbe(address, [self, run, address, answered](const QString& contentLength) {
        if (*answered || !self || self->m_resolveRun != run || !self->m_resolving)
            return;
        *answered = true;
        self->m_resolving = false;
        self->m_resolveGuard.cancel();
        self->m_sizeProbe.clear();
        self->stopResolving();
        self->sized(address, contentLength);
    });
}

void NQSessionMedia::sized(const QString& address, const QString& contentLength)
{
    const NQMediaConfig* row = mediaRow(sessionConfig());
    m_cacheFinished = false;
    m_urlDesLength = contentLength;
    m_urlDest = address;
    m_urlDesName = row ? row->DesName() : QString();
    m_playDuration = Conversions::leadingInt(row ? row->Duration() : QString());
    m_UAcomment = row ? row->UAcomment() : QString();
    m_goCall = ReceiverTimer::singleShot(this, kGoDelayMs, [this] { go(); });
    // A row without a positive time-out still gets one.
    const int timeoutSeconds = row && row->Timeout() > 0 ? row->Timeout() : 30;
    m_mTimeOutTimer = ReceiverTimer::singleShot(this, timeoutSeconds * 1000, [this] { timeOutAction(); });
}

void NQSessionMedia::go()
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
    startSpinner();
    if (!m_mMPayer) {
        m_mMPayer = std::make_unique<VideoPlayer>();
        m_mMPayer->setupPlayerWithCarrierView(playerView(), this);
    }
    const QUrl url(m_urlDest, QUrl::StrictMode);
    if (m_urlDest.isEmpty() || !url.isValid() || url.scheme().isEmpty()) {
        failurePath();
        return;
    }
    quicklyPlayMovie(url);
    sendSessionStart(start);
}

void NQSessionMedia::quicklyPlayMovie(const QUrl& url, const QString&, qint64)
{
    if (m_UAcomment.isEmpty())
        m_UAcomment = QString::fromLatin1(NQCurlClass::DefaultComment);
    if (!m_mMPayer)
        return;
    m_mMPayer->setDataSource(url, userAgentHeader(m_UAcomment));
    m_mMPayer->prepareAsync();
}

void NQSessionMedia::mediaPlayerManagerPreference(VideoPlayer* player)
{
    player->setDecodingSchemeHint(1);
    player->setAutoSwitchDecodingScheme(false);
}

void NQSessionMedia::mediaPlayerPlayerPreference(VideoPlayer* player)
{
    player->setBufferSize(bufferSizeFor(m_urlDesLength));
    player->setVideoQuality(16);
}

void NQSessionMedia::mediaPlayerDidPrepared(VideoPlayer* player)
{
    if (m_ended)
        return;
    m_mTimeOutTimer.cancel();
    m_conndelay = double(m_sessionInit.nsecsElapsed()) / 1e6;
    m_mDuration = player->getDuration();
    player->start();
    stopSpinner();
    m_dataCounts = receivedCounter();
    m_startDataCounts = m_dataCounts;
    m_prepared = true;
    m_mSyncSeekTimer = ReceiverTimer::repeating(this, kTickMs, [this] { syncUIStatus(); });
    sendSessionInfo(preparedDictionary());
}

void NQSessionMedia::mediaPlayerBufferingStart(VideoPlayer*) {}

void NQSessionMedia::mediaPlayerBufferingUpdate(VideoPlayer*, int progress)
{
    if (progress < 1)
        ++m_cachedCount;
}

void NQSessionMedia::mediaPlayerBufferingEnd(VideoPlayer*)
{
    m_cacheFinished = true;
    stopSpinner();
}

void NQSessionMedia::mediaPlayerDownloadRate(VideoPlayer*, int) {}

void NQSessionMedia::mediaPlayerVideoTrackLagging(VideoPlayer*) {}

void NQSessionMedia::mediaPlayerPlaybackComplete(VideoPlayer* player)
{
    if (m_ended)
        return;
    m_mSyncSeekTimer.cancel();
    m_mCurPostion = player->getCurrentPosition();
    const QVariantMap info = tickDictionary();
    sendSessionInfo(info);
    // The play is over: the player's thread is not kept waiting.
    quicklyStopMovie();
    m_finishCall = ReceiverTimer::singleShot(this, kFinishDelayMs, [this, info] { finishMediaPlay(info); });
}

void NQSessionMedia::mediaPlayerError(VideoPlayer*, int, const QString&)
{
    failurePath();
}

void NQSessionMedia::syncUIStatus()
{
    if (!m_mMPayer || m_ended)
        return;
    const quint32 now = receivedCounter();
    if (m_cacheFinished) {
        m_currentRate = 0;
    } else {
        m_currentRate = sampleRate(now, m_dataCounts);
        if (m_currentRate > 0)
            ++m_playDurationCounts;
    }
    m_dataCounts = now;
    m_rateCount += m_currentRate;
    m_maxRate = std::max(m_maxRate, m_currentRate);
    m_mCurPostion = m_mMPayer->getCurrentPosition();
    const QVariantMap info = tickDictionary();
    if (m_mMPayer->getCurrentPosition() >= qint64(m_playDuration) * 1000) {
        quicklyStopMovie();
        m_finishCall = ReceiverTimer::singleShot(this, kFinishDelayMs, [this, info] { finishMediaPlay(info); });
    }
    sendSessionInfo(info);
}

void NQSessionMedia::timeOutAction()
{
    failurePath();
}

void NQSessionMedia::failurePath()
{
    if (m_ended)
        return;
    const QVariantMap info{{QStringLiteral("DesName"), m_urlDesName}};
    quicklyStopMovie();
    sendSessionError(info);
    saveResult(info);
}

void NQSessionMedia::finishMediaPlay(const QVariantMap& info)
{
    if (m_ended)
        return;
    onSessionFinish();
    saveResult(info);
}

void NQSessionMedia::saveResult(const QVariantMap& info)
{
    if (m_ended)
        return;
    m_ended = true;
    auto report = makeReport(*this, m_urlDest, info);
    report->commit();

    sendSessionFinish({{QStringLiteral("report"), QVariant::fromValue(report)}});
}

std::shared_ptr<NQReportMediaRate> NQSessionMedia::makeReport(const NQSessionClass& session, const QString& urlDest,
                                                             const QVariantMap& info)
{
    const NQMediaConfig* row = mediaRow(session.sessionConfig());
    const QString host = lookupHostOf(urlDest);
    // An address written as such is its own answer: no query is sent for it.
    QString serverIp;
    if (!QHostAddress(host).isNull())
        serverIp = host;
    else if (!host.isEmpty())
        serverIp = NQDNSResolve().dnsResolveStart(host).value(QStringLiteral("desIP")).toString();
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

void NQSessionMedia::quicklyStopMovie()
{
    if (m_mMPayer) {
        m_mMPayer->pause();
        // Stops and joins the decoding thread; nothing of this run is
        // delivered afterwards.
        m_mMPayer->unSetupPlayer();
        // This may run inside one of the player's own events: it is deleted
        // once that event is over.
        m_mMPayer.release()->deleteLater();
    }
    m_mSyncSeekTimer.cancel();
    m_mTimeOutTimer.cancel();
    m_mDuration = 0;
    m_mCurPostion = 0;
    m_playDurationCounts = 0;
    m_rateCount = 0;
    m_cachedCount = 0;
    stopSpinner();
}

void NQSessionMedia::cancelSession()
{
    m_ended = true;
    m_resolving = false;
    ++m_resolveRun;
    stopResolving();
    m_resolveGuard.cancel();
    m_goCall.cancel();
    m_finishCall.cancel();
    quicklyStopMovie();
    sendSessionCancel();
}

QVariantMap NQSessionMedia::startDictionary() const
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

QVariantMap NQSessionMedia::preparedDictionary() const
{
    return {
        {QStringLiteral("DesName"), m_urlDesName},
        {QStringLiteral("rate"), QStringLiteral("0")},
        {QStringLiteral("avgRate"), QStringLiteral("0")},
        {QStringLiteral("connDelay"), QString::asprintf("%.0f", m_conndelay)},
        {QStringLiteral("prossValue"), QStringLiteral("0")},
        {QStringLiteral("startLabel"), timeToHumanString(quint64(std::max<qint64>(0, m_mCurPostion)))},
        {QStringLiteral("endLabel"), timeToHumanString(quint64(std::max<qint64>(0, m_mDuration)))},
        {QStringLiteral("cachedCount"), QString::number(m_cachedCount)},
        {QStringLiteral("CacheFinished"), QString::number(m_cacheFinished ? 1 : 0)},
    };
}

QVariantMap NQSessionMedia::tickDictionary() const
{
    QVariantMap info = preparedDictionary();
    const double average = m_playDurationCounts > 0 ? double(m_rateCount) / m_playDurationCounts : 0.0;
    const float fraction = m_mDuration > 0 ? float(m_mCurPostion) / float(m_mDuration) : 0.0f;
    info.insert(QStringLiteral("rate"), QString::number(m_currentRate));
    info.insert(QStringLiteral("avgRate"), QString::asprintf("%.0f", average));
    info.insert(QStringLiteral("maxRate"), QString::number(m_maxRate));
    info.insert(QStringLiteral("prossValue"), QString::asprintf("%.2f", double(fraction)));
    info.insert(QStringLiteral("totalData"), QString::number(quint32(m_dataCounts - m_startDataCounts)));
    const QVariant length = m_mMPayer ? m_mMPayer->getMetadata().value(QStringLiteral("length")) : QVariant();
    info.insert(QStringLiteral("videoSize"), length.isValid() ? length.toString() : QString());
    return info;
}

QWidget* NQSessionMedia::playerView() const
{
    return qobject_cast<QWidget*>(screenObject(controller(), "playerView"));
}

ActivityIndicatorView* NQSessionMedia::waitingActivityIndicator() const
{
    return qobject_cast<ActivityIndicatorView*>(screenObject(controller(), "waitingActivityIndicator"));
}

void NQSessionMedia::startSpinner()
{
    if (ActivityIndicatorView* spinner = waitingActivityIndicator())
        spinner->startAnimating();
}

void NQSessionMedia::stopSpinner()
{
    if (ActivityIndicatorView* spinner = waitingActivityIndicator())
        spinner->stopAnimating();
}

QString NQSessionMedia::timeToHumanString(quint64 milliseconds)
{
    const quint64 seconds = milliseconds / 1000;
    const quint64 hours = seconds / 3600;
    const quint64 minutes = (seconds - hours * 3600) / 60;
    const quint64 rest = seconds % 60;
    return QString::asprintf("%02ld:%02ld", long(minutes), long(rest));
}

QString NQSessionMedia::userAgentHeader(const QString& comment)
{
    const QString c = comment.isEmpty() ? QString::fromLatin1(NQCurlClass::DefaultComment) : comment;
    return QStringLiteral("User-Agent: plenvix/1.0 (%1)\r\n").arg(c);
}

qint64 NQSessionMedia::bufferSizeFor(const QString& contentLength)
{
    return std::clamp<qint64>(Conversions::leadingInt64(contentLength), 0, kMaxBufferSize);
}

QString NQSessionMedia::lookupHostOf(const QString& address)
{
    QString host = address;
    const int scheme = host.indexOf(QStringLiteral("://"));
    if (scheme >= 0)
        host = host.mid(scheme + 3);
    const int slash = host.indexOf(QLatin1Char('/'));
    if (slash >= 0)
        host = host.left(slash);
    // A port is no part of the name that is looked up.
    if (host.startsWith(QLatin1Char('['))) {
        const int close = host.indexOf(QLatin1Char(']'));
        return close > 0 ? host.mid(1, close - 1) : host;
    }
    const int colon = host.indexOf(QLatin1Char(':'));
    if (colon >= 0 && host.indexOf(QLatin1Char(':'), colon + 1) < 0)
        host = host.left(colon);
    return host;
}

int NQSessionMedia::sampleRate(quint32 countNow, quint32 countBefore)
{
    const qint64 bits = qint64(quint32(countNow - countBefore)) * 2 * 8;
    return bits <= kRateFloor ? 0 : Conversions::clampToInt32(bits);
}
