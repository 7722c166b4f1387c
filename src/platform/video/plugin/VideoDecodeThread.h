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
// any read at the next look when the thread is stopped (libavformat looks
// at least every 100 ms while it waits on the network).
//
// stop() and the destructor return at once: they tell the thread to end,
// take back the event and picture functions (none is called after stop()
// has returned) and hand the thread to the module's reaper, which joins it
// off the caller's thread. What the thread works with is shared with it,
// so nothing it touches is freed under it; the module joins the threads
// still ending when it goes, within a bound (ThreadReaper): a thread inside
// the system's name lookup (libavformat's, which nothing can cut) is left
// to end with the process.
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
#include <memory>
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
    void setWantFrames(bool want) override;
    // Ends every read at the next look and lets the thread wind down off
    // the caller's thread; returns at once.
    void stop() override;

    qint64 positionMs() const override;
    bool isRunning() const override { return m_thread.joinable(); }
    // Pictures converted for the sink so far.
    int framesConverted() const override;

private:
    // What the thread and this object share (kept alive by both).
    struct Shared;
    struct Run;
    static void run(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};
