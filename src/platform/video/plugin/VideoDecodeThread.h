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
// Part of the video module (libplenvix-video.so) only.
#pragma once

#include "platform/video/VideoDecoder.h"

#include <QImage>
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class VideoDecodeThread : public VideoDecoder {
public:
    static constexpr qint64 kDefaultBufferBytes = 4 * 1024 * 1024;
    static constexpr int kRebufferMs = 1000;
    static constexpr int kRateIntervalMs = 500;

    VideoDecodeThread(Settings settings, EventFn events, FrameFn frames);
    ~VideoDecodeThread() override;
    VideoDecodeThread(const VideoDecodeThread&) = delete;
    VideoDecodeThread& operator=(const VideoDecodeThread&) = delete;

    void setPlaying(bool playing) override;
    void setWantFrames(bool want) override { m_wantFrames = want; }
    // Ends every read at once and joins the thread.
    void stop() override;

    qint64 positionMs() const override { return m_positionMs; }
    bool isRunning() const override { return m_thread.joinable(); }
    // Pictures converted for the sink so far.
    int framesConverted() const override { return m_framesConverted; }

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
