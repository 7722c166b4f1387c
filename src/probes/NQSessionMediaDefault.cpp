#include "probes/NQSessionMediaDefault.h"

#include <QMediaMetaData>
#include <QVideoSink>
#include <QVideoWidget>
#include <algorithm>

namespace {

qint64 wholeSecondsMs(qint64 ms)
{
    return std::max<qint64>(0, ms) / 1000 * 1000;
}

} // namespace

NQSessionMediaDefault::NQSessionMediaDefault(QObject* parent)
    : NQMediaSessionBase(parent)
{
}

NQSessionMediaDefault::~NQSessionMediaDefault()
{
    ++m_resolveRun;
    stopResolving();
    if (m_player) {
        m_player->disconnect(this);
        m_player->stop();
    }
}

void NQSessionMediaDefault::playStream(const QUrl& url)
{
    m_player = std::make_unique<QMediaPlayer>();
    connect(m_player.get(), &QMediaPlayer::mediaStatusChanged, this, &NQSessionMediaDefault::statusChanged);
    connect(m_player.get(), &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString&) {
        if (error != QMediaPlayer::NoError)
            failurePath();
    });
    // Without a view the pictures go to a sink that shows nothing: the
    // player's clock needs some output to run.
    if (auto* widget = qobject_cast<QVideoWidget*>(screenObject("playerView")))
        m_player->setVideoOutput(widget);
    else
        m_player->setVideoSink(new QVideoSink(m_player.get()));
    m_player->setSource(url);
}

void NQSessionMediaDefault::statusChanged(QMediaPlayer::MediaStatus status)
{
    if (m_ended || !m_player)
        return;
    switch (status) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferedMedia:
        if (!m_prepared)
            prepared(wholeSecondsMs(m_player->duration()));
        else
            m_player->play(); // likely to keep up again
        break;
    case QMediaPlayer::StalledMedia:
        if (m_prepared)
            ++m_cachedCount;
        break;
    case QMediaPlayer::EndOfMedia:
        if (m_prepared)
            moviePlayDidEnd();
        break;
    case QMediaPlayer::InvalidMedia:
        failurePath();
        break;
    default:
        break;
    }
}

void NQSessionMediaDefault::moviePlayDidEnd()
{
    playbackEnded();
}

void NQSessionMediaDefault::startPlayback()
{
    if (m_player)
        m_player->play();
}

void NQSessionMediaDefault::stopPlayer()
{
    if (!m_player)
        return;
    m_player->disconnect(this);
    m_player->stop();
    // This may run inside one of the player's own signals.
    m_player.release()->deleteLater();
}

qint64 NQSessionMediaDefault::playerPosition() const
{
    return m_player ? wholeSecondsMs(m_player->position()) : 0;
}

// "%f" of the bit rates the stream names (bits per second / 8) times its
// duration in seconds.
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
