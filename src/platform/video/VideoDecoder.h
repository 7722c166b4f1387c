// The video decoder as VideoPlayer sees it: a worker that opens one stream,
// reads it ahead, keeps the playback clock and hands due pictures to a sink.
// It lives in a module loaded on first use (libplenvix-video.so, over
// FFmpeg; see LazyModule), so a run that plays no video never maps FFmpeg.
// VideoDecoder::create() loads the module; the worker starts at once.
//
// Events go to the event function on the worker thread; the player moves
// them to its own thread. Deleting the decoder stops the worker: neither
// waits for it; it ends at its next look at the stop (within libavformat's
// poll step when it waits on the network), calls neither function after
// stop() has returned, and is joined off the caller's thread; the module
// joins any worker still ending when it goes (at the program's exit).
#pragma once

#include <QImage>
#include <QString>
#include <QVariantMap>
#include <QtPlugin>
#include <functional>
#include <memory>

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

class VideoDecoder {
public:
    struct Settings {
        QString url;
        QString headers;        // header lines, each ending in CR LF
        qint64 bufferBytes = 0; // read-ahead budget; 0: the default
        int ioTimeoutMs = 15000;
    };
    using EventFn = std::function<void(const VideoDecodeEvent&)>;
    using FrameFn = std::function<void(const QImage&)>;

    static constexpr const char* kModuleName = "plenvix-video";

    // Loads the module (once) and starts a worker; null with *error set
    // when the module cannot be loaded (also shown in an alert).
    static std::unique_ptr<VideoDecoder> create(Settings settings, EventFn events, FrameFn frames,
                                                QString* error = nullptr);
    // True once the module is loaded in this process.
    static bool isLoaded();
    // Loads the module (once) without an alert: a caller that tells the
    // tester itself asks this first. False with *error set when missing.
    static bool available(QString* error = nullptr);
    // What the module is for, in the words of the alerts.
    static QString purpose() { return QStringLiteral("视频解码组件"); }

    virtual ~VideoDecoder() = default;
    virtual void setPlaying(bool playing) = 0;
    virtual void setWantFrames(bool want) = 0;
    // Tells the worker to end and returns at once (see above).
    virtual void stop() = 0;
    virtual qint64 positionMs() const = 0;
    virtual bool isRunning() const = 0;
    // Pictures converted for the sink so far.
    virtual int framesConverted() const = 0;
};

// The interface of the module's root object.
class VideoDecoderPlugin {
public:
    virtual ~VideoDecoderPlugin() = default;
    virtual std::unique_ptr<VideoDecoder> createDecoder(VideoDecoder::Settings settings, VideoDecoder::EventFn events,
                                                        VideoDecoder::FrameFn frames) = 0;
};

#define PlenvixVideoDecoderPlugin_iid "org.plenvix.VideoDecoderPlugin/1"
Q_DECLARE_INTERFACE(VideoDecoderPlugin, PlenvixVideoDecoderPlugin_iid)
