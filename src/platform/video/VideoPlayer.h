// The video player component: plays one stream address (with extra HTTP
// header lines) over FFmpeg into a VideoView and reports to its delegate on
// the main thread (see VideoPlayerDelegate for the events).
//
// Use: setupPlayerWithCarrierView(carrier, delegate); setDataSource(url,
// headers); prepareAsync(); start() once prepared; pause(); reset() stops
// the decoding thread and forgets the data source, after which no event or
// picture of that run is delivered; unSetupPlayer() also lets go of the
// view and the delegate. The destructor resets. No call waits on the
// network or the disk: a stopped decoding thread leaves its network read
// and is joined off the caller's thread (see VideoDecoder).
//
// Options of other players' builds that mean nothing here (decoding-scheme
// hint and its automatic switch, video quality) are accepted and ignored.
// The buffer size is the read-ahead budget in bytes; the I/O time-out ends
// a prepare or read that gets no data for that long with an error.
// Pictures are converted only while a view is attached. The decoder is
// loaded at the first prepareAsync() (see VideoDecoder); without it the
// run ends in an error that says why.
#pragma once

#include "platform/video/VideoPlayerDelegate.h"
#include "platform/video/VideoView.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <atomic>
#include <memory>

class QWidget;
class VideoDecoder;
struct VideoDecodeEvent;

class VideoPlayer : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Preparing, Prepared, Playing, Paused, Completed, Error };

    explicit VideoPlayer(QObject* parent = nullptr);
    ~VideoPlayer() override;

    // The carrier is the widget that shows the pictures (a VideoView, or
    // any widget, into which a VideoView is put); null draws nothing.
    // The delegate is not owned.
    void setupPlayerWithCarrierView(QWidget* carrier, VideoPlayerDelegate* delegate);
    // reset(), then no view and no delegate.
    void unSetupPlayer();

    void setDataSource(const QUrl& url, const QString& headers = {});
    // Asks the delegate for its preferences, then opens the stream on the
    // decoding thread; prepared or error follows. Without a data source the
    // error follows at once (on the next turn of the event loop).
    void prepareAsync();
    void start();
    void pause();
    // Stops the decoding thread (at once: it winds down off this thread);
    // back to Idle without a source.
    void reset();

    bool isPlaying() const { return m_state == State::Playing; }
    State state() const { return m_state; }
    // Milliseconds; 0 before prepared or when the stream names none.
    qint64 getDuration() const { return m_duration; }
    qint64 getCurrentPosition() const;
    // What the stream says of itself: "length" (bytes, when known),
    // "format", "width", "height" and the container's tags.
    QVariantMap getMetadata() const { return m_metadata; }
    // True while a decoding thread works for this player (not yet stopped).
    bool hasDecodingThread() const;
    // Pictures converted for the view by the current run.
    int framesConverted() const;
    VideoView* view() const { return m_view.data(); }
    VideoPlayerDelegate* delegate() const { return m_delegate; }
    QUrl dataSource() const { return m_url; }
    QString headers() const { return m_headers; }

    // Options.
    void setDecodingSchemeHint(int hint) { m_decodingSchemeHint = hint; }
    int decodingSchemeHint() const { return m_decodingSchemeHint; }
    void setAutoSwitchDecodingScheme(bool on) { m_autoSwitch = on; }
    bool autoSwitchDecodingScheme() const { return m_autoSwitch; }
    void setVideoQuality(int quality) { m_videoQuality = quality; }
    int videoQuality() const { return m_videoQuality; }
    void setBufferSize(qint64 bytes) { m_bufferSize = bytes; }
    qint64 bufferSize() const { return m_bufferSize; }
    void setIoTimeoutMs(int ms) { m_ioTimeoutMs = ms; }
    int ioTimeoutMs() const { return m_ioTimeoutMs; }

private:
    void handle(int run, const VideoDecodeEvent& event);
    void stopThread();

    QPointer<VideoView> m_view;
    VideoPlayerDelegate* m_delegate = nullptr;
    QUrl m_url;
    QString m_headers;
    State m_state = State::Idle;
    qint64 m_duration = 0;
    QVariantMap m_metadata;
    std::unique_ptr<VideoDecoder> m_thread;
    // Counts runs; events of an earlier run are dropped.
    int m_run = 0;
    std::shared_ptr<std::atomic<bool>> m_framePending;
    int m_decodingSchemeHint = 0;
    bool m_autoSwitch = true;
    int m_videoQuality = 0;
    qint64 m_bufferSize = 0;
    int m_ioTimeoutMs = 15000;
};
