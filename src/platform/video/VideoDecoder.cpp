#include "platform/video/VideoDecoder.h"

#include "platform/foundation/LazyModule.h"

std::unique_ptr<VideoDecoder> VideoDecoder::create(Settings settings, EventFn events, FrameFn frames, QString* error)
{
    auto* plugin = LazyModule::instance<VideoDecoderPlugin>(QString::fromLatin1(kModuleName), purpose(), error);
    if (!plugin)
        return nullptr;
    return plugin->createDecoder(std::move(settings), std::move(events), std::move(frames));
}

bool VideoDecoder::isLoaded()
{
    return LazyModule::isLoaded(QString::fromLatin1(kModuleName));
}

bool VideoDecoder::available(QString* error)
{
    return LazyModule::instance<VideoDecoderPlugin>(QString::fromLatin1(kModuleName), purpose(), error,
                                                    LazyModule::OnFailure::LogOnly)
           != nullptr;
}
