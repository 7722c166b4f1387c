/*
 * Drives one QMediaPlayer and hands its status and error signals to the caller's functions, with
 * Qt's status values translated so that the interface needs no Qt Multimedia types. The output is
 * chosen once, in the constructor, before a source can be set. The player has no parent: the
 * destructor releases it, and it can outlive this object for a moment.
 */
#include "platform/media/plugin/QtMediaPlayback.h"

#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QVideoSink>
#include <QVideoWidget>

namespace {

MediaPlayback::Status statusOf(QMediaPlayer::MediaStatus status)
{
    using S = MediaPlayback::Status;
    switch (status) {
    case QMediaPlayer::NoMedia: return S::NoMedia;
    case QMediaPlayer::LoadingMedia: return S::Loading;
    case QMediaPlayer::LoadedMedia: return S::Loaded;
    case QMediaPlayer::StalledMedia: return S::Stalled;
    case QMediaPlayer::BufferingMedia: return S::Buffering;
    case QMediaPlayer::BufferedMedia: return S::Buffered;
    case QMediaPlayer::EndOfMedia: return S::EndOfMedia;
    case QMediaPlayer::InvalidMedia: return S::Invalid;
    }
    // Reached only by a value outside the cases above; having no default lets the compiler warn
    // about a status that is not handled.
    return S::NoMedia;
}

} // namespace

QtMediaPlayback::QtMediaPlayback(QObject* view, Events events)
    : m_events(std::move(events))
    , m_player(new QMediaPlayer)
{
    // The events are copied before they run: this object may be deleted in
    // one of them.
    m_connections[0] = QObject::connect(m_player, &QMediaPlayer::mediaStatusChanged, m_player,
                                        [this](QMediaPlayer::MediaStatus status) {
                                            if (auto fn = m_events.status)
                                                fn(statusOf(status));
                                        });
    m_connections[1] = QObject::connect(m_player, &QMediaPlayer::errorOccurred, m_player,
                                        [this](QMediaPlayer::Error error, const QString& text) {
                                            if (error == QMediaPlayer::NoError)
                                                return;
                                            if (auto fn = m_events.error)
                                                fn(text);
                                        });
    // A null view or an object of another type fails the cast and takes the sink branch; the sink
    // is the player's child and is deleted with it.
    if (auto* widget = qobject_cast<QVideoWidget*>(view))
        m_player->setVideoOutput(widget);
    else
        m_player->setVideoSink(new QVideoSink(m_player));
}

QtMediaPlayback::~QtMediaPlayback()
{
    // The lambdas hold this, and the player lives on until deleteLater takes effect, so the
    // connections must go before stop() can emit a status change.
    for (const QMetaObject::Connection& connection : m_connections)
        QObject::disconnect(connection);
    m_player->stop();
    m_player->deleteLater();
}

void QtMediaPlayback::setSource(const QUrl& url)
{
    m_player->setSource(url);
}

void QtMediaPlayback::play()
{
    m_player->play();
}

void QtMediaPlayback::stop()
{
    m_player->stop();
}

qint64 QtMediaPlayback::durationMs() const
{
    return m_player->duration();
}

qint64 QtMediaPlayback::positionMs() const
{
    return m_player->position();
}

double QtMediaPlayback::namedBitRate() const
{
    const QMediaMetaData meta = m_player->metaData();
    // A missing key gives an invalid QVariant, which converts to 0: video 2000000 with audio
    // 128000 gives 2128000, audio alone gives 128000.
    return meta.value(QMediaMetaData::VideoBitRate).toDouble() + meta.value(QMediaMetaData::AudioBitRate).toDouble();
}
