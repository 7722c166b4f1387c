/*
 * Gives the application a VideoDecodeThread behind the VideoDecoder interface; its worker thread
 * has already been started when the pointer is returned.
 */
#include "platform/video/plugin/VideoModule.h"

#include "platform/video/plugin/VideoDecodeThread.h"

std::unique_ptr<VideoDecoder> VideoModule::createDecoder(VideoDecoder::Settings settings, VideoDecoder::EventFn events,
                                                         VideoDecoder::FrameFn frames)
{
    return std::make_unique<VideoDecodeThread>(std::move(settings), std::move(events), std::move(frames));
}
