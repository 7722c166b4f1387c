/*
 * Builds the Qt Multimedia objects behind the MediaPlugin interface, so that callers hold only
 * interface pointers and plain widgets. Camera and playback objects pass to the caller by
 * unique_ptr, while sounds and video views belong to their Qt parent.
 */
#include "platform/media/plugin/MediaModule.h"

#include "platform/media/plugin/QtCameraCapture.h"
#include "platform/media/plugin/QtMediaPlayback.h"

#include <QCameraDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QVideoWidget>

void MediaModule::playSound(QObject* owner, const QUrl& source, int loopCount)
{
    auto* effect = new QSoundEffect(owner);
    effect->setSource(source);
    effect->setLoopCount(loopCount);
    QObject::connect(effect, &QSoundEffect::playingChanged, effect, [effect] {
        // playingChanged also fires when playing starts, so only the change to stopped deletes the
        // effect; deleteLater, because this runs inside the effect's own signal.
        if (!effect->isPlaying())
            effect->deleteLater();
    });
    effect->play();
}

bool MediaModule::hasCamera()
{
    return !QMediaDevices::videoInputs().isEmpty();
}

std::unique_ptr<CameraCapture> MediaModule::createCameraCapture(QWidget* previewParent, CameraCapture::Events events)
{
    return std::make_unique<QtCameraCapture>(previewParent, std::move(events));
}

std::unique_ptr<MediaPlayback> MediaModule::createPlayback(QObject* view, MediaPlayback::Events events)
{
    return std::make_unique<QtMediaPlayback>(view, std::move(events));
}

QWidget* MediaModule::createVideoView(QWidget* parent)
{
    return new QVideoWidget(parent);
}
