// The first camera through a Qt Multimedia capture session: its preview in
// a video widget and still pictures taken on demand.
#pragma once

#include "platform/media/MediaPlugin.h"

#include <QMetaObject>
#include <QPointer>

class QCamera;
class QImageCapture;
class QMediaCaptureSession;
class QVideoWidget;

class QtCameraCapture : public CameraCapture {
public:
    QtCameraCapture(QWidget* previewParent, Events events);
    ~QtCameraCapture() override;

    QWidget* preview() const override;
    void start() override;
    void stop() override;
    bool isReadyForCapture() const override;
    void capture() override;

private:
    Events m_events;
    QPointer<QVideoWidget> m_preview;
    std::unique_ptr<QCamera> m_camera;
    std::unique_ptr<QImageCapture> m_capture;
    std::unique_ptr<QMediaCaptureSession> m_session;
    QMetaObject::Connection m_connections[2];
};
