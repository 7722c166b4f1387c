// The worker of a VideoPlayer: one thread that opens the stream with
// libavformat (HTTP headers passed along), reads packets ahead of playback
// up to a byte budget, keeps the playback clock, decodes the video track
// with libavcodec and hands due pictures to a sink (only while one is
// wanted, so nothing is converted without a view).
//
// The clock runs while playing and stands still while paused or while it
// has caught up with what was read (a stall: it moves on once a second of
// media lies ahead or the stream has been read to its end). Every blocking
// read has a time-out through libavformat's interrupt callback: it fails
// when no data has arrived for the I/O time-out; the callback also ends
// any read at once when the thread is stopped. stop() and the
// destructor join the thread.
//
// Events go to the event function on the worker thread; the player moves
// them to its own thread.
#pragma once

#include <QImage>
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

struct VideoDecodeEvent {
    enum Type {
        Prepared,        // duration (ms) in value, metadata
        BufferingStart,
        BufferingUpdate, // progress 0..100 in value
        BufferingEnd,    // the stream was read to its end
        DownloadRate,    // kilobytes per second in value
        TrackLagging,
        Complete,
        Error,           // libav error code in value, message
    };
    Type type = Prepared;
    qint64 value = 0;
    QString message;
    QVariantMap metadata;
};

class VideoDecodeThread {
public:
    struct Settings {
        QString url;
        QString headers;        // header lines, each ending in CR LF
        qint64 bufferBytes = 0; // read-ahead budget; 0: the default
        int ioTimeoutMs = 15000;
    };
    using EventFn = std::function<void(const VideoDecodeEvent&)>;
    using FrameFn = std::function<void(const QImage&)>;

    static constexpr qint64 kDefaultBufferBytes = 4 * 1024 * 1024;
    static constexpr int kRebufferMs = 1000;
    static constexpr int kRateIntervalMs = 500;

    VideoDecodeThread(Settings settings, EventFn events, FrameFn frames);
    ~VideoDecodeThread();
    VideoDecodeThread(const VideoDecodeThread&) = delete;
    VideoDecodeThread& operator=(const VideoDecodeThread&) = delete;

    void setPlaying(bool playing);
    void setWantFrames(bool want) { m_wantFrames = want; }
    // Ends every read at once and joins the thread.
    void stop();

    qint64 positionMs() const { return m_positionMs; }
    bool isRunning() const { return m_thread.joinable(); }
    // Pictures converted for the sink so far.
    int framesConverted() const { return m_framesConverted; }

private:
    struct Run;
    friend struct Run;
    void run();
    static int interrupted(void* self);

    Settings m_settings;
    EventFn m_events;
    FrameFn m_frames;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_playing{false};
    std::atomic<bool> m_wantFrames{false};
    std::atomic<qint64> m_positionMs{0};
    std::atomic<qint64> m_deadlineMs{0}; // of the running read, monotonic ms; 0 none
    std::atomic<bool> m_timedOut{false};
    std::atomic<int> m_framesConverted{0};
};
