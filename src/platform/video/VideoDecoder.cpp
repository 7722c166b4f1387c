#include "platform/video/VideoDecoder.h"

#include "platform/foundation/LazyModule.h"

std::unique_ptr<VideoDecoder> VideoDecoder::create(Settings settings, EventFn events, FrameFn frames, QString* error)
{
    auto* plugin = LazyModule::instance<VideoDecoderPlugin>(QString::fromLatin1(kModuleName),
                                                           QStringLiteral("视频解码组件"), error);
    if (!plugin)
        return nullptr;
    return plugin->createDecoder(std::move(settings), std::move(events), std::move(frames));
}

bool VideoDecoder::isLoaded()
{
    return LazyModule::isLoaded(QString::fromLatin1(kModuleName));
}
