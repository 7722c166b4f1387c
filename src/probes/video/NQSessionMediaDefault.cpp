#include "probes/video/NQSessionMediaDefault.h"

#include "engine/NQCannotRun.h"
#include "platform/media/Media.h"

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
    m_player.reset();
}

std::function<QVariantMap()> NQSessionMediaDefault::playerCheck() const
{
    return [] {
        QString error;
        if (Media::available(&error))
            return QVariantMap();
        return NQCannotRun::missingModule(Media::purpose(), error);
    };
}

// Qt Multimedia sets itself up for the thread that first loads it: its
// module is loaded on the main thread, as the other users of the media
// module load it.
bool NQSessionMediaDefault::playerModuleLoaded() const
{
    return true;
}

void NQSessionMediaDefault::playStream(const QUrl& url)
{
    MediaPlayback::Events events;
    events.status = [this](MediaPlayback::Status status) { statusChanged(status); };
    events.error = [this](const QString&) { failurePath(); };
    // Without a view the pictures go to an output that shows nothing: the
    // player's clock needs some output to run.
    m_player = Media::createPlayback(screenObject("playerView"), std::move(events));
    if (!m_player) {
        // No player here (the media module is missing or broken; the module
        // loader logs why and shows it): the run ends as a stream that
        // cannot be opened does, after its start.
        QMetaObject::invokeMethod(this, [this] { failurePath(); }, Qt::QueuedConnection);
        return;
    }
    m_player->setSource(url);
}

void NQSessionMediaDefault::statusChanged(MediaPlayback::Status status)
{
    if (m_ended || !m_player)
        return;
    switch (status) {
    case MediaPlayback::Status::Loaded:
    case MediaPlayback::Status::Buffered:
        if (!m_prepared)
            prepared(wholeSecondsMs(m_player->durationMs()));
        else
            m_player->play(); // likely to keep up again
        break;
    case MediaPlayback::Status::Stalled:
        if (m_prepared)
            ++m_cachedCount;
        break;
    case MediaPlayback::Status::EndOfMedia:
        if (m_prepared)
            moviePlayDidEnd();
        break;
    case MediaPlayback::Status::Invalid:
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
    // The player lets go of itself after the current event: this may run
    // inside one of its own.
    m_player.reset();
}

qint64 NQSessionMediaDefault::playerPosition() const
{
    return m_player ? wholeSecondsMs(m_player->positionMs()) : 0;
}

// "%f" of the bit rates the stream names (bits per second / 8) times its
// duration in seconds.
QString NQSessionMediaDefault::videoSize() const
{
    double bytes = 0;
    if (m_player) {
        const double seconds = double(std::max<qint64>(0, m_player->durationMs())) / 1000.0;
        bytes = m_player->namedBitRate() / 8.0 * seconds;
    }
    return QString::asprintf("%f", bytes);
}
