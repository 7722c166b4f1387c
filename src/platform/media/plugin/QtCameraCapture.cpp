/*
 * Ties a QCamera, a QImageCapture and a preview widget together in one QMediaCaptureSession and
 * turns the capture's signals into the caller's two functions. After start(), isReadyForCapture()
 * tells when capture() can be asked; the picture or the failure comes back through the connections
 * made in the constructor.
 */
#include "platform/media/plugin/QtCameraCapture.h"

#include <QCamera>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoWidget>

QtCameraCapture::QtCameraCapture(QWidget* previewParent, Events events)
    : m_events(std::move(events))
    , m_preview(new QVideoWidget(previewParent))
    , m_camera(std::make_unique<QCamera>(QMediaDevices::defaultVideoInput()))
    , m_capture(std::make_unique<QImageCapture>())
    , m_session(std::make_unique<QMediaCaptureSession>())
{
    m_session->setCamera(m_camera.get());
    m_session->setImageCapture(m_capture.get());
    m_session->setVideoOutput(m_preview.data());
    // The events are copied before they run: this object may be deleted in
    // one of them.
    m_connections[0] = QObject::connect(m_capture.get(), &QImageCapture::imageCaptured, m_capture.get(),
                                        [this](int, const QImage& image) {
                                            // An unset function tests false, and the picture is
                                            // then dropped.
                                            if (auto captured = m_events.captured)
                                                captured(image);
                                        });
    m_connections[1] = QObject::connect(m_capture.get(), &QImageCapture::errorOccurred, m_capture.get(),
                                        [this](int, QImageCapture::Error, const QString&) {
                                            if (auto failed = m_events.failed)
                                                failed();
                                        });
}

QtCameraCapture::~QtCameraCapture()
{
    // Cut first, so that nothing emitted while the camera stops can reach a half destroyed object
    // through the captured this.
    for (const QMetaObject::Connection& connection : m_connections)
        QObject::disconnect(connection);
    m_camera->stop();
    // The session lets go of the camera, the capture and the preview first.
    m_session.reset();
}

QWidget* QtCameraCapture::preview() const
{
    // The widget belongs to previewParent, which may delete it before this object goes; the
    // QPointer then turns null and so does the result.
    return m_preview.data();
}

void QtCameraCapture::start()
{
    m_camera->start();
}

void QtCameraCapture::stop()
{
    m_camera->stop();
}

bool QtCameraCapture::isReadyForCapture() const
{
    return m_capture->isReadyForCapture();
}

void QtCameraCapture::capture()
{
    m_capture->capture();
}
