// The root object of the video module (libplenvix-video.so): makes FFmpeg
// decoding workers for VideoPlayer in the application.
#pragma once

#include "platform/video/VideoDecoder.h"

#include <QObject>

class VideoModule : public QObject, public VideoDecoderPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PlenvixVideoDecoderPlugin_iid)
    Q_INTERFACES(VideoDecoderPlugin)
public:
    std::unique_ptr<VideoDecoder> createDecoder(VideoDecoder::Settings settings, VideoDecoder::EventFn events,
                                                VideoDecoder::FrameFn frames) override;
};
