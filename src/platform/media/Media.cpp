/*
 * Forwards requests for sounds, the camera and the player to the module's root object, fetched
 * through LazyModule at the moment of the call. No state is held here: a null answer from plugin()
 * becomes the caller's false or null, so callers check the result rather than prepare anything
 * first.
 */
#include "platform/media/Media.h"

#include "platform/foundation/LazyModule.h"

MediaPlugin* Media::plugin(QString* error)
{
    return LazyModule::instance<MediaPlugin>(QString::fromLatin1(kModuleName), purpose(), error);
}

bool Media::playSound(QObject* owner, const QUrl& source, int loopCount, QString* error)
{
    MediaPlugin* media = plugin(error);
    if (!media)
        return false;
    // True means that the module took the request; a file that later fails to play does not change
    // this result.
    media->playSound(owner, source, loopCount);
    return true;
}

bool Media::hasCamera(QString* error)
{
    MediaPlugin* media = plugin(error);
    return media && media->hasCamera();
}

std::unique_ptr<CameraCapture> Media::createCameraCapture(QWidget* previewParent, CameraCapture::Events events,
                                                          QString* error)
{
    MediaPlugin* media = plugin(error);
    return media ? media->createCameraCapture(previewParent, std::move(events)) : nullptr;
}

std::unique_ptr<MediaPlayback> Media::createPlayback(QObject* view, MediaPlayback::Events events, QString* error)
{
    MediaPlugin* media = plugin(error);
    return media ? media->createPlayback(view, std::move(events)) : nullptr;
}

QWidget* Media::createVideoView(QWidget* parent, QString* error)
{
    MediaPlugin* media = plugin(error);
    return media ? media->createVideoView(parent) : nullptr;
}

bool Media::isLoaded()
{
    return LazyModule::isLoaded(QString::fromLatin1(kModuleName));
}

bool Media::available(QString* error)
{
    // Goes around plugin(), whose default failure mode would put up the alert.
    return LazyModule::instance<MediaPlugin>(QString::fromLatin1(kModuleName), purpose(), error,
                                             LazyModule::OnFailure::LogOnly)
           != nullptr;
}
