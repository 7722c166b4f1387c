/*
 * Runs playback of one stream on a worker thread and lets other threads steer it through a shared
 * block of flags. The thread opens the stream, then loops: read at most one packet, advance the
 * clock, decode the video packets that are due, report, and sleep if nothing was read. Callers
 * only set flags and read atomics, while the libav objects belong to the worker's own state and
 * are freed as the thread leaves. Where both locks are needed, the callback lock is taken before
 * the wait lock.
 */
#include "platform/video/plugin/VideoDecodeThread.h"

#include "platform/video/plugin/ThreadReaper.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <deque>
#include <pthread.h>

namespace {

// Monotonic, so a change of the system time neither cuts a read short nor makes playback jump.
qint64 nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QString errorText(int code)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, buffer, sizeof buffer);
    return QString::fromUtf8(buffer);
}

// Pictures are converted at most this wide (the aspect ratio kept).
constexpr int kMaxPictureWidth = 640;
// A picture this late counts as lagging.
constexpr qint64 kLagMs = 500;

// Copying this copies only the pointer, so exactly one holder frees the packet: the queue while it
// is in there, then present(), or ~Run for what is left over.
struct QueuedPacket {
    AVPacket* packet = nullptr;
    qint64 timeMs = 0;
};

} // namespace

// The flags are atomic so that the loop and the interrupt callback can test them without a lock;
// the mutexes are for sleeping and for the callbacks.
struct VideoDecodeThread::Shared {
    Shared(Settings s, EventFn e, FrameFn f)
        : settings(std::move(s))
        , events(std::move(e))
        , frames(std::move(f))
    {
    }

    const Settings settings;
    // The event and picture functions are called under this lock and only
    // while not stopped; stop() takes them back under it, so none runs
    // once stop() has returned.
    std::mutex callbackMutex;
    EventFn events;
    FrameFn frames;
    // Guards the waits of the thread (with wake).
    std::mutex mutex;
    std::condition_variable wake;
    std::atomic<bool> stop{false};
    std::atomic<bool> playing{false};
    std::atomic<bool> wantFrames{false};
    std::atomic<qint64> positionMs{0};
    std::atomic<qint64> deadlineMs{0}; // of the running read, monotonic ms; 0 none
    // Set by interrupted() and cleared by timed(), so fail() can tell a silent stream from other
    // read errors.
    std::atomic<bool> timedOut{false};
    std::atomic<int> framesConverted{0};
};

// The worker's private state, living on the stack of run(). Its reference to Shared stays good
// because the thread's lambda holds a shared pointer for as long as run() executes.
struct VideoDecodeThread::Run {
    explicit Run(Shared& shared)
        : t(shared)
    {
    }
    ~Run()
    {
        // Also runs after an open() that failed halfway; the libav free functions accept the
        // pointers that are still null.
        for (QueuedPacket& q : queue)
            av_packet_free(&q.packet);
        av_frame_free(&shown);
        av_frame_free(&frame);
        av_packet_free(&packet);
        sws_freeContext(sws);
        avcodec_free_context(&codec);
        avformat_close_input(&fmt);
    }

    void send(VideoDecodeEvent::Type type, qint64 value = 0, const QString& message = {}, const QVariantMap& metadata = {})
    {
        if (t.stop)
            return;
        VideoDecodeEvent event;
        event.type = type;
        event.value = value;
        event.message = message;
        event.metadata = metadata;
        // stop() may have come since the first test, so the flag is tested again under the lock
        // that stop() takes before it sets it from another thread.
        std::lock_guard<std::mutex> lock(t.callbackMutex);
        if (!t.stop && t.events)
            t.events(event);
    }

    static int interrupted(void* self);

    // An error of a read: a time-out is reported as such; a stop is no error.
    void fail(int code, const QString& what)
    {
        if (t.stop)
            return;
        if (t.timedOut)
            send(VideoDecodeEvent::Error, AVERROR(ETIMEDOUT), what + QStringLiteral(": timed out"));
        else
            send(VideoDecodeEvent::Error, code, what + QStringLiteral(": ") + errorText(code));
    }

    // Runs one blocking libav call under the read time-out.
    template <class Fn>
    int timed(Fn fn)
    {
        t.timedOut = false;
        // The position before the call is the mark against which interrupted() detects new data;
        // -1 stands for no I/O context yet.
        lastIoPosition = fmt && fmt->pb ? fmt->pb->pos : -1;
        // At least 1 ms, so a setting of 0 or less still gives a deadline ahead of now. It is
        // cleared after the call, because 0 means that no time limit applies.
        t.deadlineMs = nowMs() + std::max(1, t.settings.ioTimeoutMs);
        const int result = fn();
        t.deadlineMs = 0;
        return result;
    }

    bool open();
    void loop();
    qint64 timeOf(const AVPacket* p, bool end) const;
    void present(qint64 positionMs);
    void deliver(AVFrame* picture);

    Shared& t;
    AVFormatContext* fmt = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* sws = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* shown = nullptr;
    std::deque<QueuedPacket> queue;
    // Sum of the packet sizes in queue: loop() adds on push and present() subtracts on pop.
    // Reading pauses while it is at or above the budget.
    qint64 queuedBytes = 0;
    qint64 startMs = 0;
    int videoIndex = -1;
    qint64 lastLagEvent = 0;
    int64_t lastIoPosition = -1; // stream position at the last look of the interrupt callback
};

VideoDecodeThread::VideoDecodeThread(Settings settings, EventFn events, FrameFn frames)
    : m_shared(std::make_shared<Shared>(std::move(settings), std::move(events), std::move(frames)))
{
    // The lambda captures the shared pointer and not this, so the thread can outlive the object.
    // Events may arrive before the constructor has returned.
    m_thread = std::thread([shared = m_shared] { run(shared); });
}

VideoDecodeThread::~VideoDecodeThread()
{
    stop();
}

void VideoDecodeThread::setPlaying(bool playing)
{
    {
        // The lock keeps the change from falling between the thread's test of its wait condition
        // and its going to sleep, where the wake-up would be lost.
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->playing = playing;
    }
    m_shared->wake.notify_all();
}

void VideoDecodeThread::setWantFrames(bool want)
{
    // Needs no wake-up: present() reads it after decoding. Decoding goes on without a sink, since
    // later pictures can depend on earlier ones.
    m_shared->wantFrames = want;
}

qint64 VideoDecodeThread::positionMs() const
{
    // The value from the latest round of loop(), so it stands still while a read blocks.
    return m_shared->positionMs;
}

int VideoDecodeThread::framesConverted() const
{
    return m_shared->framesConverted;
}

void VideoDecodeThread::stop()
{
    // The callables are swapped into these locals and so destroyed after the locks are released;
    // whatever their captures do on destruction cannot run under callbackMutex.
    EventFn events;
    FrameFn frames;
    // From one of the thread's own functions (which hold the lock) the
    // flag alone is set: the function that runs keeps its callable.
    const bool onThread = m_thread.get_id() == std::this_thread::get_id();
    {
        // Locking waits for a callback that is running to finish. A callback that calls stop()
        // already holds this non-recursive mutex and would deadlock, hence the deferred lock.
        std::unique_lock<std::mutex> callbacks(m_shared->callbackMutex, std::defer_lock);
        if (!onThread)
            callbacks.lock();
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            m_shared->stop = true;
        }
        if (!onThread) {
            events.swap(m_shared->events);
            frames.swap(m_shared->frames);
        }
    }
    m_shared->wake.notify_all();
    // The thread ends at its next look at the flag (its waits wake now; a
    // network read within libavformat's poll step); it is joined off this
    // thread.
    ThreadReaper::adopt(std::move(m_thread));
}

int VideoDecodeThread::Run::interrupted(void* self)
{
    // libavformat calls this repeatedly during blocking operations, and a non-zero answer aborts
    // them. With a time-out of 5000, a read begun at 1000 has the deadline 6000; bytes seen at
    // 4000 move it to 9000, and silence beyond that sets timedOut.
    auto* run = static_cast<Run*>(self);
    Shared& t = run->t;
    if (t.stop)
        return 1;
    const qint64 deadline = t.deadlineMs;
    if (deadline == 0)
        return 0;
    const qint64 now = nowMs();
    // Data arriving moves the deadline on: the time-out is for a stream
    // that gives nothing, not for a slow one.
    const int64_t position = run->fmt && run->fmt->pb ? run->fmt->pb->pos : -1;
    if (position != run->lastIoPosition) {
        run->lastIoPosition = position;
        t.deadlineMs = now + std::max(1, t.settings.ioTimeoutMs);
        return 0;
    }
    if (now > deadline) {
        t.timedOut = true;
        return 1;
    }
    return 0;
}

void VideoDecodeThread::run(const std::shared_ptr<Shared>& shared)
{
    pthread_setname_np(pthread_self(), "video-decode");
    static std::once_flag networkInit;
    std::call_once(networkInit, [] { avformat_network_init(); });

    // Destroyed when run() returns, which frees all libav objects on this thread. After a failed
    // open or read the thread ends by itself, but m_thread stays joinable until stop() hands it
    // over.
    Run run(*shared);
    if (run.open())
        run.loop();
}

bool VideoDecodeThread::Run::open()
{
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    shown = av_frame_alloc();
    fmt = avformat_alloc_context();
    if (!packet || !frame || !shown || !fmt) {
        send(VideoDecodeEvent::Error, AVERROR(ENOMEM), QStringLiteral("out of memory"));
        return false;
    }
    // Must be set before the open, so that connecting can already be stopped or timed out.
    fmt->interrupt_callback.callback = &Run::interrupted;
    fmt->interrupt_callback.opaque = this;

    const QByteArray url = t.settings.url.toUtf8();
    AVDictionary* options = nullptr;
    if (!t.settings.headers.isEmpty())
        av_dict_set(&options, "headers", t.settings.headers.toUtf8().constData(), 0);
    // Only network protocols for a network address; a local file only when
    // the address names one.
    av_dict_set(&options, "protocol_whitelist",
                url.startsWith("file:") ? "file,crypto" : "http,https,tcp,tls,crypto", 0);
    const int opened = timed([&] { return avformat_open_input(&fmt, url.constData(), nullptr, &options); });
    // Frees the entries that the open did not consume and left in the dictionary.
    av_dict_free(&options);
    if (opened < 0) {
        fmt = nullptr; // freed by the failed open
        fail(opened, QStringLiteral("open"));
        return false;
    }
    const int found = timed([&] { return avformat_find_stream_info(fmt, nullptr); });
    if (found < 0) {
        fail(found, QStringLiteral("stream info"));
        return false;
    }
    // start_time is in microseconds: 1400000 gives 1400 ms. timeOf() subtracts it, so positions
    // begin at 0 even if the stream's timestamps do not.
    startMs = fmt->start_time != AV_NOPTS_VALUE ? fmt->start_time / 1000 : 0;

    const AVCodec* decoder = nullptr;
    videoIndex = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (videoIndex >= 0 && decoder) {
        codec = avcodec_alloc_context3(decoder);
        if (!codec || avcodec_parameters_to_context(codec, fmt->streams[videoIndex]->codecpar) < 0
            || avcodec_open2(codec, decoder, nullptr) < 0) {
            send(VideoDecodeEvent::Error, AVERROR_DECODER_NOT_FOUND, QStringLiteral("video decoder could not be opened"));
            return false;
        }
    } else {
        videoIndex = -1; // a stream without pictures still plays (and is timed)
    }

    QVariantMap metadata;
    // Size in bytes; it is negative when the source cannot tell, and then no length is reported.
    const qint64 length = fmt->pb ? avio_size(fmt->pb) : -1;
    if (length > 0)
        metadata.insert(QStringLiteral("length"), length);
    metadata.insert(QStringLiteral("format"), QString::fromLatin1(fmt->iformat->name));
    if (codec) {
        metadata.insert(QStringLiteral("width"), codec->width);
        metadata.insert(QStringLiteral("height"), codec->height);
    }
    const AVDictionaryEntry* tag = nullptr;
    // The empty key with this flag matches each tag in turn. Keys already present win, so a tag
    // named "width" cannot replace the decoder's value.
    while ((tag = av_dict_get(fmt->metadata, "", tag, AV_DICT_IGNORE_SUFFIX)))
        if (!metadata.contains(QString::fromUtf8(tag->key)))
            metadata.insert(QString::fromUtf8(tag->key), QString::fromUtf8(tag->value));
    // Microseconds to milliseconds: 12345678 becomes 12345. An unknown duration is reported as 0.
    const qint64 durationMs = fmt->duration != AV_NOPTS_VALUE ? std::max<qint64>(0, fmt->duration / 1000) : 0;
    send(VideoDecodeEvent::Prepared, durationMs, {}, metadata);
    return true;
}

qint64 VideoDecodeThread::Run::timeOf(const AVPacket* p, bool end) const
{
    const AVStream* stream = fmt->streams[p->stream_index];
    const int64_t ts = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
    if (ts == AV_NOPTS_VALUE)
        return -1;
    // With a time base of 1/90000 and startMs 1400, timestamp 270000 is 3000 ms and so 1600; a
    // duration of 3000 units adds 33 ms for the end.
    int64_t ms = av_rescale_q(ts, stream->time_base, AVRational{1, 1000}) - startMs;
    if (end && p->duration > 0)
        ms += av_rescale_q(p->duration, stream->time_base, AVRational{1, 1000});
    // Clamped at 0, which leaves -1 free to mean that the packet has no timestamp.
    return std::max<int64_t>(0, ms);
}

void VideoDecodeThread::Run::loop()
{
    const qint64 budget = t.settings.bufferBytes > 0 ? t.settings.bufferBytes : kDefaultBufferBytes;
    bool eof = false;
    bool stalled = false;
    bool completed = false;
    bool clockRunning = false;
    qint64 clockBase = 0;  // position when the clock last started
    qint64 clockStart = 0; // wall time then
    qint64 position = 0;
    qint64 bufferedEnd = 0; // media time read so far
    int lastProgress = -1;
    qint64 rateStart = nowMs();
    // Starts at the bytes already consumed by open(), so they do not inflate the first rate.
    qint64 rateBytes = fmt->pb ? avio_tell(fmt->pb) : 0;

    while (!t.stop) {
        bool didRead = false;
        // One packet per round keeps the clock and the pictures moving while the buffer fills. The
        // test comes before the read, so the last packet may exceed the budget.
        if (!eof && queuedBytes < budget) {
            const int read = timed([&] { return av_read_frame(fmt, packet); });
            if (t.stop)
                break;
            if (read == AVERROR_EOF) {
                eof = true;
                send(VideoDecodeEvent::BufferingEnd);
            } else if (read < 0) {
                fail(read, QStringLiteral("read"));
                return;
            } else {
                didRead = true;
                // Taken before the packet is moved into the queue, which blanks it. Packets of the
                // other streams are dropped but still extend bufferedEnd.
                const qint64 end = timeOf(packet, true);
                if (end >= 0)
                    bufferedEnd = std::max(bufferedEnd, end);
                if (packet->stream_index == videoIndex) {
                    QueuedPacket queued;
                    queued.packet = av_packet_alloc();
                    av_packet_move_ref(queued.packet, packet);
                    const qint64 start = timeOf(queued.packet, false);
                    // A packet without a timestamp becomes due at the end of what has been read so
                    // far.
                    queued.timeMs = start >= 0 ? start : bufferedEnd;
                    queuedBytes += queued.packet->size;
                    queue.push_back(queued);
                } else {
                    av_packet_unref(packet);
                }
            }
        }

        const qint64 now = nowMs();
        // One snapshot serves the whole round and the wait below, so a change made meanwhile ends
        // that wait at once.
        const bool playing = t.playing;
        if (playing && !clockRunning && !stalled && !completed) {
            clockRunning = true;
            // Resuming goes on from the held position: paused at 3000 and restarted at clock time
            // 90000, it stands at 3500 when the time is 90500.
            clockBase = position;
            clockStart = now;
        } else if (!playing && clockRunning) {
            clockRunning = false;
        }
        if (clockRunning)
            position = clockBase + (now - clockStart);
        if (eof)
            position = std::min(position, bufferedEnd);
        if (clockRunning && !eof && position > bufferedEnd) {
            // Caught up with what was read: wait for data.
            position = bufferedEnd;
            clockRunning = false;
            stalled = true;
            lastProgress = 0;
            send(VideoDecodeEvent::BufferingStart);
            send(VideoDecodeEvent::BufferingUpdate, 0);
        }
        if (stalled) {
            const qint64 ahead = bufferedEnd - position;
            int progress = int(std::clamp<qint64>(ahead * 100 / kRebufferMs, 0, 100));
            // Nothing more would be read in either case, so waiting for a full second ahead could
            // never end. Otherwise 450 ms ahead reports 45.
            if (eof || queuedBytes >= budget)
                progress = 100;
            if (progress != lastProgress) {
                lastProgress = progress;
                send(VideoDecodeEvent::BufferingUpdate, progress);
            }
            // The clock itself starts again in the next round, at the test above.
            if (progress >= 100)
                stalled = false;
        }
        t.positionMs = position;

        present(position);

        // The end is reported only while the clock runs, so pausing just before it holds Complete
        // back; media without any timed length completes even when paused.
        if (eof && !completed && queue.empty() && position >= bufferedEnd && (clockRunning || bufferedEnd == 0)) {
            completed = true;
            clockRunning = false;
            send(VideoDecodeEvent::Complete);
        }

        if (now - rateStart >= kRateIntervalMs) {
            const qint64 bytes = fmt->pb ? avio_tell(fmt->pb) : 0;
            // KiB per second: 262144 bytes in 500 ms give 512. A stream position that moved back
            // counts as 0.
            send(VideoDecodeEvent::DownloadRate, std::max<qint64>(0, bytes - rateBytes) * 1000 / 1024 / (now - rateStart));
            rateBytes = bytes;
            rateStart = now;
        }

        if (!didRead) {
            std::unique_lock<std::mutex> lock(t.mutex);
            if (completed) {
                // Only stop() ends this wait; setPlaying() wakes the thread, but the condition
                // stays false.
                t.wake.wait(lock, [this] { return t.stop.load(); });
            } else {
                qint64 waitMs = 10;
                if (clockRunning && !queue.empty())
                    waitMs = std::clamp<qint64>(queue.front().timeMs - position, 1, 10);
                t.wake.wait_for(lock, std::chrono::milliseconds(waitMs),
                                  [this, playing] { return t.stop.load() || t.playing.load() != playing; });
            }
        }
    }
}

void VideoDecodeThread::Run::present(qint64 positionMs)
{
    bool decoded = false;
    bool lagging = false;
    // Decodes every due packet but keeps only the newest picture, so after a delay playback
    // catches up without showing the ones in between.
    while (!queue.empty() && queue.front().timeMs <= positionMs && !t.stop) {
        QueuedPacket queued = queue.front();
        queue.pop_front();
        queuedBytes -= queued.packet->size;
        if (positionMs - queued.timeMs > kLagMs)
            lagging = true;
        if (codec && avcodec_send_packet(codec, queued.packet) >= 0) {
            while (avcodec_receive_frame(codec, frame) == 0) {
                decoded = true;
                // av_frame_move_ref() expects an empty target; without this the previous picture's
                // buffers would leak.
                av_frame_unref(shown);
                av_frame_move_ref(shown, frame);
            }
        }
        av_packet_free(&queued.packet);
    }
    if (decoded && t.wantFrames)
        deliver(shown);
    const qint64 now = nowMs();
    // At most one lag event a second, however many packets are late.
    if (lagging && now - lastLagEvent >= 1000) {
        lastLagEvent = now;
        send(VideoDecodeEvent::TrackLagging);
    }
}

void VideoDecodeThread::Run::deliver(AVFrame* picture)
{
    if (t.stop || picture->width <= 0 || picture->height <= 0)
        return;
    int width = std::min(picture->width, kMaxPictureWidth);
    // 1920x1080 becomes 640x360, and smaller pictures are not enlarged. The 64-bit product cannot
    // overflow, and a very flat picture keeps one row.
    int height = std::max(1, int(qint64(picture->height) * width / picture->width));
    // Reuses the context while sizes and format are unchanged and replaces it when the stream
    // switches them.
    sws = sws_getCachedContext(sws, picture->width, picture->height, AVPixelFormat(picture->format), width, height,
                               AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws)
        return;
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return;
    // RGB32 is packed into a single plane, so the other three stay empty.
    uint8_t* destination[4] = {image.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(sws, picture->data, picture->linesize, 0, picture->height, destination, strides);
    ++t.framesConverted;
    // Taken only after the conversion, so stop() never waits for the scaling, just for the sink.
    std::lock_guard<std::mutex> lock(t.callbackMutex);
    if (!t.stop && t.frames)
        t.frames(image);
}
