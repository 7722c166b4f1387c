/*
 * Plays a video row's stream through VideoPlayer and passes the player's events on to the
 * measuring done by the base. Once the stream address is known, its length is asked first, and
 * only that answer plans the play, so a run passes through two asynchronous steps under one run
 * number. The base then opens the player and hands it the address; its ready event leads through
 * prepared() back to startPlayback(). Completion and errors go to the base's ending paths, which
 * stop and drop the player, so a later run opens a fresh one.
 */
#include "probes/video/NQSessionMedia.h"

#include "config/NQMediaConfig.h"
#include "core/Conversions.h"
#include "core/HeaderText.h"
#include "engine/NQCannotRun.h"
#include "platform/video/VideoDecoder.h"
#include "platform/video/VideoPlayer.h"
#include "probes/page/NQCurlClass.h"
#include "probes/video/NQFileInfo.h"

#include <QWidget>
#include <algorithm>

NQSessionMedia::NQSessionMedia(QObject* parent)
    : NQMediaSessionBase(parent)
{
}

NQSessionMedia::~NQSessionMedia()
{
    // Raised while this object is still whole: a late size answer then fails its run check. The
    // base destructor no longer reaches this class's stopResolving(), so the size request is
    // cancelled here.
    ++m_resolveRun;
    stopResolving();
    if (m_mMPayer)
        m_mMPayer->unSetupPlayer();
}

// The stream's size is asked once its address is known; the play is planned
// on the answer.
void NQSessionMedia::resolved(const QString& address)
{
    // m_resolving stays true during the size request, so the base's 90 s guard covers both steps
    // together.
    const int run = m_resolveRun;
    QPointer<NQSessionMedia> self(this);
    auto answered = std::make_shared<bool>(false);
    startSizeProbe(address, [self, run, address, answered](const QString& contentLength) {
        if (*answered || !self || self->m_resolveRun != run || !self->m_resolving)
            return;
        *answered = true;
        // The probe is answering: it is not cancelled, it deletes itself.
        self->m_sizeProbe.clear();
        // This calls stopResolving() of this class, which would cancel a probe still held; hence
        // the pointer is cleared first.
        self->endResolving();
        const NQMediaConfig* row = self->mediaConfig();
        self->m_cacheFinished = false;
        self->m_urlDesLength = contentLength;
        self->m_UAcomment = row ? row->UAcomment() : QString();
        self->schedulePlay(address);
    });
}

// The stream's "Content-Length", or nothing (failure, no such header).
void NQSessionMedia::startSizeProbe(const QString& address, Answer answer)
{
    if (m_sizeStep) {
        m_sizeStep(address, std::move(answer));
        return;
    }
    // A failed request answers with empty text, so an unknown length does not prevent the play.
    m_sizeProbe = NQFileInfo::getFileZiseWithURL(
        address, [answer](const std::optional<QString>& length) { answer(length.value_or(QString())); }, this);
}

void NQSessionMedia::stopResolving()
{
    NQMediaSessionBase::stopResolving();
    if (m_sizeProbe)
        m_sizeProbe->cancel();
    m_sizeProbe.clear();
}

std::function<QVariantMap()> NQSessionMedia::playerCheck() const
{
    // Captures nothing of the session, as the check may run on another thread.
    return [] {
        QString error;
        if (VideoDecoder::available(&error))
            return QVariantMap();
        return NQCannotRun::missingModule(VideoDecoder::purpose(), error);
    };
}

bool NQSessionMedia::playerModuleLoaded() const
{
    return VideoDecoder::isLoaded();
}

void NQSessionMedia::openPlayer()
{
    if (!m_mMPayer) {
        m_mMPayer = std::make_unique<VideoPlayer>();
        m_mMPayer->setupPlayerWithCarrierView(playerView(), this);
    }
}

void NQSessionMedia::playStream(const QUrl& url)
{
    quicklyPlayMovie(url);
}

void NQSessionMedia::quicklyPlayMovie(const QUrl& url, const QString&, qint64)
{
    if (m_UAcomment.isEmpty())
        m_UAcomment = QString::fromLatin1(NQCurlClass::DefaultComment);
    if (!m_mMPayer)
        return;
    // The base restarts its clock just before this, so the connect delay spans source, preparation
    // and the ready event.
    m_mMPayer->setDataSource(url, userAgentHeader(m_UAcomment));
    m_mMPayer->prepareAsync();
}

void NQSessionMedia::startPlayback()
{
    if (m_mMPayer)
        m_mMPayer->start();
}

void NQSessionMedia::stopPlayer()
{
    if (!m_mMPayer)
        return;
    m_mMPayer->pause();
    // Stops and joins the decoding thread; nothing of this run is delivered
    // afterwards.
    m_mMPayer->unSetupPlayer();
    // This may run inside one of the player's own events: it is deleted once
    // that event is over.
    m_mMPayer.release()->deleteLater();
}

qint64 NQSessionMedia::playerPosition() const
{
    return m_mMPayer ? m_mMPayer->getCurrentPosition() : 0;
}

// Empty once the player is dropped, so the end snapshot has to be taken before stopPlayer().
QString NQSessionMedia::videoSize() const
{
    const QVariant length = m_mMPayer ? m_mMPayer->getMetadata().value(QStringLiteral("length")) : QVariant();
    return length.isValid() ? length.toString() : QString();
}

void NQSessionMedia::addPreparedFields(QVariantMap& info) const
{
    info.insert(QStringLiteral("CacheFinished"), QString::number(m_cacheFinished ? 1 : 0));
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
    prepared(player->getDuration());
}

void NQSessionMedia::mediaPlayerBufferingStart(VideoPlayer*) {}

void NQSessionMedia::mediaPlayerBufferingUpdate(VideoPlayer*, int progress)
{
    // Counts updates, not stalls: two updates in a row with progress 0 add 2.
    if (progress < 1)
        ++m_cachedCount;
}

void NQSessionMedia::mediaPlayerBufferingEnd(VideoPlayer*)
{
    // Stays set through later stalls; only the next run's size answer resets it.
    m_cacheFinished = true;
    setSpinner(false);
}

void NQSessionMedia::mediaPlayerDownloadRate(VideoPlayer*, int) {}

void NQSessionMedia::mediaPlayerVideoTrackLagging(VideoPlayer*) {}

void NQSessionMedia::mediaPlayerPlaybackComplete(VideoPlayer*)
{
    playbackEnded();
}

void NQSessionMedia::mediaPlayerError(VideoPlayer*, int, const QString&)
{
    // The first error ends the run; failurePath() ignores further ones because m_ended is set by
    // then.
    failurePath();
}

QWidget* NQSessionMedia::playerView() const
{
    return qobject_cast<QWidget*>(screenObject("playerView"));
}

QString NQSessionMedia::userAgentHeader(const QString& comment)
{
    // The comment never carries a line end into the header lines.
    const QString clean = HeaderText::withoutControls(comment);
    // Checked after the cleaning: a comment of control characters alone also falls back to the
    // default.
    const QString c = clean.isEmpty() ? QString::fromLatin1(NQCurlClass::DefaultComment) : clean;
    return QStringLiteral("User-Agent: plenvix/1.0 (%1)\r\n").arg(c);
}

qint64 NQSessionMedia::bufferSizeFor(const QString& contentLength)
{
    // A parsed length of -5 gives 0, and one above kMaxBufferSize gives kMaxBufferSize.
    return std::clamp<qint64>(Conversions::leadingInt64(contentLength), 0, kMaxBufferSize);
}
