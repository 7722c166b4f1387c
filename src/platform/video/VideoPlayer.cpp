#include "platform/video/VideoPlayer.h"

#include "platform/video/VideoDecoder.h"
#include "platform/video/VideoView.h"

#include <QMetaObject>
#include <QWidget>

VideoPlayer::VideoPlayer(QObject* parent)
    : QObject(parent)
    , m_framePending(std::make_shared<std::atomic<bool>>(false))
{
}

VideoPlayer::~VideoPlayer()
{
    stopThread();
}

void VideoPlayer::setupPlayerWithCarrierView(QWidget* carrier, VideoPlayerDelegate* delegate)
{
    m_view = VideoView::forCarrier(carrier);
    m_delegate = delegate;
    if (m_thread)
        m_thread->setWantFrames(!m_view.isNull());
}

void VideoPlayer::unSetupPlayer()
{
    reset();
    m_view.clear();
    m_delegate = nullptr;
}

void VideoPlayer::setDataSource(const QUrl& url, const QString& headers)
{
    m_url = url;
    m_headers = headers;
}

void VideoPlayer::prepareAsync()
{
    stopThread();
    const int run = ++m_run;
    m_duration = 0;
    m_metadata.clear();
    m_state = State::Preparing;
    if (m_delegate)
        m_delegate->mediaPlayerManagerPreference(this);
    if (m_delegate && m_run == run)
        m_delegate->mediaPlayerPlayerPreference(this);
    if (m_run != run || m_state != State::Preparing)
        return; // a preference handler reset the player

    if (m_url.isEmpty() || !m_url.isValid()) {
        VideoDecodeEvent event;
        event.type = VideoDecodeEvent::Error;
        event.value = -22; // AVERROR(EINVAL)
        event.message = QStringLiteral("no data source");
        QMetaObject::invokeMethod(this, [this, run, event] { handle(run, event); }, Qt::QueuedConnection);
        return;
    }

    VideoDecoder::Settings settings;
    settings.url = m_url.toString(QUrl::FullyEncoded);
    settings.headers = m_headers;
    settings.bufferBytes = m_bufferSize;
    settings.ioTimeoutMs = m_ioTimeoutMs;
    QPointer<VideoPlayer> self(this);
    auto pending = m_framePending;
    pending->store(false);
    auto events = [self, run](const VideoDecodeEvent& event) {
        QMetaObject::invokeMethod(self.data(), [self, run, event] {
            if (self)
                self->handle(run, event);
        }, Qt::QueuedConnection);
    };
    // One picture in flight at most: a picture made while the previous one
    // has not been shown replaces nothing and is dropped.
    auto frames = [self, run, pending](const QImage& image) {
        if (pending->exchange(true))
            return;
        QMetaObject::invokeMethod(self.data(), [self, run, pending, image] {
            pending->store(false);
            if (self && self->m_run == run && self->m_view)
                self->m_view->setImage(image);
        }, Qt::QueuedConnection);
    };
    QString error;
    m_thread = VideoDecoder::create(settings, events, frames, &error);
    if (!m_thread) {
        // No decoder here (its module is missing or broken): the run ends
        // with an error, as a stream that cannot be opened does.
        VideoDecodeEvent event;
        event.type = VideoDecodeEvent::Error;
        event.value = -38; // AVERROR(ENOSYS)
        event.message = error;
        QMetaObject::invokeMethod(this, [this, run, event] { handle(run, event); }, Qt::QueuedConnection);
        return;
    }
    m_thread->setWantFrames(!m_view.isNull());
}

void VideoPlayer::handle(int run, const VideoDecodeEvent& event)
{
    if (run != m_run)
        return;
    switch (event.type) {
    case VideoDecodeEvent::Prepared:
        m_duration = event.value;
        m_metadata = event.metadata;
        m_state = State::Prepared;
        if (m_delegate)
            m_delegate->mediaPlayerDidPrepared(this);
        break;
    case VideoDecodeEvent::BufferingStart:
        if (m_delegate)
            m_delegate->mediaPlayerBufferingStart(this);
        break;
    case VideoDecodeEvent::BufferingUpdate:
        if (m_delegate)
            m_delegate->mediaPlayerBufferingUpdate(this, int(event.value));
        break;
    case VideoDecodeEvent::BufferingEnd:
        if (m_delegate)
            m_delegate->mediaPlayerBufferingEnd(this);
        break;
    case VideoDecodeEvent::DownloadRate:
        if (m_delegate)
            m_delegate->mediaPlayerDownloadRate(this, int(event.value));
        break;
    case VideoDecodeEvent::TrackLagging:
        if (m_delegate)
            m_delegate->mediaPlayerVideoTrackLagging(this);
        break;
    case VideoDecodeEvent::Complete:
        m_state = State::Completed;
        if (m_delegate)
            m_delegate->mediaPlayerPlaybackComplete(this);
        break;
    case VideoDecodeEvent::Error:
        // The run is over: its thread ends by itself; it is let go here so
        // that nothing of it reaches this player after the error.
        stopThread();
        m_state = State::Error;
        if (m_delegate)
            m_delegate->mediaPlayerError(this, int(event.value), event.message);
        break;
    }
}

void VideoPlayer::start()
{
    if (!m_thread || (m_state != State::Prepared && m_state != State::Paused))
        return;
    m_state = State::Playing;
    m_thread->setPlaying(true);
}

void VideoPlayer::pause()
{
    if (!m_thread || m_state != State::Playing)
        return;
    m_state = State::Paused;
    m_thread->setPlaying(false);
}

void VideoPlayer::reset()
{
    stopThread();
    ++m_run;
    m_state = State::Idle;
    m_url.clear();
    m_headers.clear();
    m_duration = 0;
    m_metadata.clear();
    if (m_view)
        m_view->clear();
}

void VideoPlayer::stopThread()
{
    if (m_thread) {
        m_thread->stop();
        m_thread.reset();
    }
}

qint64 VideoPlayer::getCurrentPosition() const
{
    return m_thread ? m_thread->positionMs() : 0;
}

bool VideoPlayer::hasDecodingThread() const
{
    return m_thread && m_thread->isRunning();
}

int VideoPlayer::framesConverted() const
{
    return m_thread ? m_thread->framesConverted() : 0;
}
