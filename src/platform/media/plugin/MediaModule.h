// The root object of the media module (libplenvix-media.so): sounds, the
// camera and the system's player over Qt Multimedia, for Media in the
// application.
#pragma once

#include "platform/media/MediaPlugin.h"

#include <QObject>

class MediaModule : public QObject, public MediaPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PlenvixMediaPlugin_iid)
    Q_INTERFACES(MediaPlugin)
public:
    void playSound(QObject* owner, const QUrl& source, int loopCount) override;
    bool hasCamera() override;
    std::unique_ptr<CameraCapture> createCameraCapture(QWidget* previewParent, CameraCapture::Events events) override;
    std::unique_ptr<MediaPlayback> createPlayback(QObject* view, MediaPlayback::Events events) override;
    QWidget* createVideoView(QWidget* parent) override;
};
