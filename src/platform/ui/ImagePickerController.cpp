#include "platform/ui/ImagePickerController.h"

#include "platform/media/Media.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QImageReader>
#include <QTransform>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

const QString ImagePickerController::OriginalImage = QStringLiteral("OriginalImage");
const QString ImagePickerController::ImageOrientation = QStringLiteral("ImageOrientation");

namespace {
QPushButton* makeButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; background: rgba(255,255,255,40); border: 1px solid white; border-radius: 6px;"
        " min-height: 36px; padding: 0 18px; font-size: 16px; }"
        "QPushButton:pressed { background: rgba(255,255,255,90); }"));
    return button;
}
} // namespace

ImagePickerController::ImagePickerController() = default;

ImagePickerController::~ImagePickerController()
{
    if (m_camera)
        m_camera->stop();
}

bool ImagePickerController::isSourceTypeAvailable(SourceType type)
{
    if (type == SourceType::PhotoLibrary)
        return true;
    return Media::hasCamera();
}

bool ImagePickerController::usesCamera() const
{
    return m_sourceType == SourceType::Camera && isSourceTypeAvailable(SourceType::Camera);
}

void ImagePickerController::loadView()
{
    auto* view = new QWidget;
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::white);
    view->setPalette(palette);
    if (usesCamera())
        buildCameraView(view);
    else
        buildChooserView(view);
    setView(view);
}

void ImagePickerController::buildCameraView(QWidget* view)
{
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 12);
    auto* buttons = new QHBoxLayout;
    auto* cancel = makeButton(QStringLiteral("取消"), view);
    auto* shutter = makeButton(QStringLiteral("拍照"), view);
    buttons->addSpacing(12);
    buttons->addWidget(cancel);
    buttons->addStretch();
    buttons->addWidget(shutter);
    buttons->addSpacing(12);

    QPointer<QPushButton> shutterButton = shutter;
    CameraCapture::Events events;
    events.captured = [this](const QImage& image) { finishWithImage(image); };
    events.failed = [shutterButton] {
        if (shutterButton)
            shutterButton->setEnabled(true);
    };
    m_camera = Media::createCameraCapture(view, std::move(events));
    if (m_camera)
        layout->addWidget(m_camera->preview(), 1);
    else
        layout->addStretch(1);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &ImagePickerController::cancel);
    connect(shutter, &QPushButton::clicked, this, [this, shutter] {
        if (m_camera && m_camera->isReadyForCapture()) {
            shutter->setEnabled(false);
            m_camera->capture();
        }
    });
}

void ImagePickerController::buildChooserView(QWidget* view)
{
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(24, 24, 24, 24);
    auto* note = new QLabel(m_sourceType == SourceType::Camera ? QStringLiteral("没有找到摄像头，请选择一张图片。")
                                                               : QStringLiteral("请选择一张图片。"),
                            view);
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignCenter);
    auto* choose = makeButton(QStringLiteral("选择图片"), view);
    auto* cancel = makeButton(QStringLiteral("取消"), view);
    layout->addStretch();
    layout->addWidget(note);
    layout->addSpacing(16);
    layout->addWidget(choose);
    layout->addWidget(cancel);
    layout->addStretch();
    connect(choose, &QPushButton::clicked, this, &ImagePickerController::openChooser);
    connect(cancel, &QPushButton::clicked, this, &ImagePickerController::cancel);
}

void ImagePickerController::openChooser()
{
    if (m_chooser)
        return;
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    m_chooser = new QFileDialog(view(), QStringLiteral("选择图片"),
                                QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                                QStringLiteral("图片 (%1)").arg(patterns.join(QLatin1Char(' '))));
    m_chooser->setAttribute(Qt::WA_DeleteOnClose);
    m_chooser->setFileMode(QFileDialog::ExistingFile);
    connect(m_chooser, &QFileDialog::fileSelected, this, [this](const QString& path) { pickImageFile(path); });
    m_chooser->open();
}

namespace {
ImagePickerController::Orientation orientationOf(QImageIOHandler::Transformations t)
{
    using O = ImagePickerController::Orientation;
    switch (int(t)) {
    case QImageIOHandler::TransformationRotate180: return O::Down;
    case QImageIOHandler::TransformationRotate270: return O::Left;
    case QImageIOHandler::TransformationRotate90: return O::Right;
    case QImageIOHandler::TransformationMirror: return O::UpMirrored;
    case QImageIOHandler::TransformationFlip: return O::DownMirrored;
    case QImageIOHandler::TransformationMirrorAndRotate90: return O::RightMirrored;
    case QImageIOHandler::TransformationFlipAndRotate90: return O::LeftMirrored;
    default: return O::Up;
    }
}
} // namespace

QImage ImagePickerController::uprightImage(const QImage& image, Orientation orientation)
{
    QTransform turn;
    bool mirror = false;
    switch (orientation) {
    case Orientation::Up: return image;
    case Orientation::Down: turn.rotate(180); break;
    case Orientation::Left: turn.rotate(270); break;
    case Orientation::Right: turn.rotate(90); break;
    case Orientation::UpMirrored: mirror = true; break;
    case Orientation::DownMirrored: turn.rotate(180); mirror = true; break;
    case Orientation::LeftMirrored: turn.rotate(270); mirror = true; break;
    case Orientation::RightMirrored: turn.rotate(90); mirror = true; break;
    }
    QImage upright = mirror ? image.mirrored(true, false) : image;
    if (!turn.isIdentity())
        upright = upright.transformed(turn);
    return upright;
}

bool ImagePickerController::pickImageFile(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(false);
    const QImage image = reader.read();
    if (image.isNull())
        return false;
    finishWithImage(image, orientationOf(reader.transformation()));
    return true;
}

void ImagePickerController::viewDidAppear(bool)
{
    if (m_camera)
        m_camera->start();
}

void ImagePickerController::viewWillDisappear(bool)
{
    if (m_camera)
        m_camera->stop();
}

void ImagePickerController::finishWithImage(const QImage& image, Orientation orientation)
{
    if (m_finished)
        return;
    m_finished = true;
    if (auto* delegate = m_delegate.get())
        delegate->imagePickerControllerDidFinishPickingMediaWithInfo(
            this, {{OriginalImage, image}, {ImageOrientation, int(orientation)}});
    else
        dismissViewControllerAnimated(true);
}

void ImagePickerController::cancel()
{
    if (m_finished)
        return;
    m_finished = true;
    if (auto* delegate = m_delegate.get())
        delegate->imagePickerControllerDidCancel(this);
    else
        dismissViewControllerAnimated(true);
}
