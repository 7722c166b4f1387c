#include "probes/NQSessionMediaDefault.h"

#include "config/NQMediaConfig.h"
#include "core/Conversions.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "probes/NQNetSpeed.h"
#include "probes/NQSessionMedia.h"
#include "probes/NQVideoUrlParserRequest.h"
#include "reports/NQReportMediaRate.h"

#include <QMediaMetaData>
#include <QPointer>
#include <QUrl>
#include <QVideoSink>
#include <QVideoWidget>
#include <algorithm>

namespace {

const NQMediaConfig* mediaRow(const NQConfigRow& row)
{
    return dynamic_cast<const NQMediaConfig*>(row.get());
}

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

quint32 receivedCounter()
{
    return quint32(quint64(NQNetSpeed::getReceivedDataCounters()));
}

qint64 wholeSecondsMs(qint64 ms)
{
    return std::max<qint64>(0, ms) / 1000 * 1000;
}

} // namespace

NQSessionMediaDefault::NQSessionMediaDefault(QObject* parent)
    : NQSessionClass(parent)
{
}

NQSessionMediaDefault::~NQSessionMediaDefault()
{
    ++m_run;
    stopResolving();
    if (m_player) {
        m_player->disconnect(this);
        m_player->stop();
    }
}

void NQSessionMediaDefault::runSession(NQConfigRow config)
{
    NQSessionClass::runSession(config);
    m_ended = false;
    m_resolving = true;
    const int run = ++m_run;
    const NQMediaConfig* row = mediaRow(config);
    m_urlDesName = config ? config->DesName() : QString();
    m_resolveGuard = ReceiverTimer::singleShot(this, kResolveGuardMs, [this, run] {
        if (run != m_run || !m_resolving)
            return;
        m_resolving = false;
        stopResolving();
        failurePath();
    });
    // The resolver is kept until it has answered, so that it does answer.
    m_request = std::make_unique<NQVideoUrlParserRequest>();
    QPointer<NQSessionMediaDefault> self(this);
    auto answered = std::make_shared<bool>(false);
    m_request->getRealVideoUrl(row ? row->Dest() : QString(), [self, run, answered](const QString& address) {
        if (*answered || !self || self->m_run != run || !self->m_resolving)
            return;
        *answered = true;
        self->m_resolving = false;
        self->m_resolveGuard.cancel();
        self->stopResolving();
        self->resolved(address);
    });
}

void NQSessionMediaDefault::stopResolving()
{
    if (m_request) {
        m_request->cancel();
        m_request.release()->deleteLater();
    }
}

void NQSessionMediaDefault::resolved(const QString& address)
{
    const NQMediaConfig* row = mediaRow(sessionConfig());
    m_urlDest = address;
    m_urlDesName = row ? row->DesName() : QString();
    m_playDuration = Conversions::leadingInt(row ? row->Duration() : QString());
    m_goCall = ReceiverTimer::singleShot(this, NQSessionMedia::kGoDelayMs, [this] { go(); });
    const int timeoutSeconds = row && row->Timeout() > 0 ? row->Timeout() : 30;
    m_mTimeOutTimer = ReceiverTimer::singleShot(this, timeoutSeconds * 1000, [this] { timeOutAction(); });
}

void NQSessionMediaDefault::go()
{
    if (m_ended)
        return;
    const QVariantMap start = startDictionary();
    m_sessionInit.start();
    m_playDurationCounts = 0;
    m_rateCount = 0;
    m_cachedCount = 0;
    m_maxRate = 0;
    m_ready = false;
    setSpinner(true);
    const QUrl url(m_urlDest, QUrl::StrictMode);
    if (m_urlDest.isEmpty() || !url.isValid() || url.scheme().isEmpty()) {
        failurePath();
        return;
    }
    m_player = std::make_unique<QMediaPlayer>();
    connect(m_player.get(), &QMediaPlayer::mediaStatusChanged, this, &NQSessionMediaDefault::statusChanged);
    connect(m_player.get(), &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString&) {
        if (error != QMediaPlayer::NoError)
            failurePath();
    });
    // Without a view the pictures go to a sink that shows nothing: the
    // player's clock needs some output to run.
    if (auto* widget = qobject_cast<QVideoWidget*>(screenObject(controller(), "playerView")))
        m_player->setVideoOutput(widget);
    else
        m_player->setVideoSink(new QVideoSink(m_player.get()));
    m_player->setSource(url);
    sendSessionStart(start);
}

void NQSessionMediaDefault::statusChanged(QMediaPlayer::MediaStatus status)
{
    if (m_ended || !m_player)
        return;
    switch (status) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferedMedia:
        if (!m_ready)
            ready();
        else
            m_player->play(); // likely to keep up again
        break;
    case QMediaPlayer::StalledMedia:
        if (m_ready)
            ++m_cachedCount;
        break;
    case QMediaPlayer::EndOfMedia:
        if (m_ready)
            moviePlayDidEnd();
        break;
    case QMediaPlayer::InvalidMedia:
        failurePath();
        break;
    default:
        break;
    }
}

void NQSessionMediaDefault::ready()
{
    m_ready = true;
    m_mTimeOutTimer.cancel();
    m_conndelay = double(m_sessionInit.nsecsElapsed()) / 1e6;
    m_mDuration = wholeSecondsMs(m_player->duration());
    m_player->play();
    setSpinner(false);
    m_dataCounts = receivedCounter();
    m_startDataCounts = m_dataCounts;
    m_mSyncSeekTimer = ReceiverTimer::repeating(this, NQSessionMedia::kTickMs, [this] { syncUIStatus(); });
    sendSessionInfo(preparedDictionary());
}

void NQSessionMediaDefault::syncUIStatus()
{
    if (!m_player || m_ended)
        return;
    const quint32 now = receivedCounter();
    m_currentRate = NQSessionMedia::sampleRate(now, m_dataCounts);
    if (m_currentRate > 0)
        ++m_playDurationCounts;
    m_dataCounts = now;
    m_rateCount += m_currentRate;
    m_maxRate = std::max(m_maxRate, m_currentRate);
    m_mCurPostion = wholeSecondsMs(m_player->position());
    const QVariantMap info = tickDictionary();
    if (m_mCurPostion >= qint64(m_playDuration) * 1000) {
        quicklyStopMovie();
        m_finishCall = ReceiverTimer::singleShot(this, NQSessionMedia::kFinishDelayMs, [this, info] { finishMediaPlay(info); });
    }
    sendSessionInfo(info);
}

void NQSessionMediaDefault::moviePlayDidEnd()
{
    m_mSyncSeekTimer.cancel();
    m_mCurPostion = wholeSecondsMs(m_player->position());
    const QVariantMap info = tickDictionary();
    sendSessionInfo(info);
    quicklyStopMovie();
    m_finishCall = ReceiverTimer::singleShot(this, NQSessionMedia::kFinishDelayMs, [this, info] { finishMediaPlay(info); });
}

void NQSessionMediaDefault::timeOutAction()
{
    failurePath();
}

void NQSessionMediaDefault::failurePath()
{
    if (m_ended)
        return;
    const QVariantMap info{{QStringLiteral("DesName"), m_urlDesName}};
    quicklyStopMovie();
    sendSessionError(info);
    saveResult(info);
}

void NQSessionMediaDefault::finishMediaPlay(const QVariantMap& info)
{
    if (m_ended)
        return;
    onSessionFinish();
    saveResult(info);
}

void NQSessionMediaDefault::saveResult(const QVariantMap& info)
{
    if (m_ended)
        return;
    m_ended = true;
    auto report = NQSessionMedia::makeReport(*this, m_urlDest, info);
    report->commit();
    sendSessionFinish({{QStringLiteral("report"), QVariant::fromValue(report)}});
}

void NQSessionMediaDefault::quicklyStopMovie()
{
    if (m_player) {
        m_player->disconnect(this);
        m_player->stop();
        // This may run inside one of the player's own signals.
        m_player.release()->deleteLater();
    }
    m_mSyncSeekTimer.cancel();
    m_mTimeOutTimer.cancel();
    m_mDuration = 0;
    m_mCurPostion = 0;
    m_playDurationCounts = 0;
    m_rateCount = 0;
    m_cachedCount = 0;
    setSpinner(false);
}

void NQSessionMediaDefault::cancelSession()
{
    m_ended = true;
    m_resolving = false;
    ++m_run;
    stopResolving();
    m_resolveGuard.cancel();
    m_goCall.cancel();
    m_finishCall.cancel();
    quicklyStopMovie();
    sendSessionCancel();
}

void NQSessionMediaDefault::setSpinner(bool on)
{
    auto* spinner = qobject_cast<ActivityIndicatorView*>(screenObject(controller(), "waitingActivityIndicator"));
    if (!spinner)
        return;
    if (on)
        spinner->startAnimating();
    else
        spinner->stopAnimating();
}

QVariantMap NQSessionMediaDefault::startDictionary() const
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

QVariantMap NQSessionMediaDefault::preparedDictionary() const
{
    return {
        {QStringLiteral("DesName"), m_urlDesName},
        {QStringLiteral("rate"), QStringLiteral("0")},
        {QStringLiteral("avgRate"), QStringLiteral("0")},
        {QStringLiteral("connDelay"), QString::asprintf("%.0f", m_conndelay)},
        {QStringLiteral("prossValue"), QStringLiteral("0")},
        {QStringLiteral("startLabel"), NQSessionMedia::timeToHumanString(quint64(m_mCurPostion))},
        {QStringLiteral("endLabel"), NQSessionMedia::timeToHumanString(quint64(m_mDuration))},
        {QStringLiteral("cachedCount"), QString::number(m_cachedCount)},
    };
}

QVariantMap NQSessionMediaDefault::tickDictionary() const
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

QString NQSessionMediaDefault::videoSize() const
{
    double bytes = 0;
    if (m_player) {
        const QMediaMetaData meta = m_player->metaData();
        const double seconds = double(std::max<qint64>(0, m_player->duration())) / 1000.0;
        const double bitRate = meta.value(QMediaMetaData::VideoBitRate).toDouble()
                               + meta.value(QMediaMetaData::AudioBitRate).toDouble();
        bytes = bitRate / 8.0 * seconds;
    }
    return QString::asprintf("%f", bytes);
}
