// Taking a photograph: a screen presented modally that shows the camera
// (the first video input, through the media module: see Media) with a
// shutter and a cancel button, or, where no camera is found or a picture
// file is wanted, a file chooser. Without the media module no camera is
// found (and an alert says why).
// The delegate gets the picture (info key OriginalImage holds a QImage as
// stored, ImageOrientation how it must be turned to stand upright) or the
// cancel, and dismisses the picker; without a delegate the picker
// dismisses itself. A picture file keeps its stored pixels; its recorded
// orientation (Exif) travels as ImageOrientation.
#pragma once

#include "platform/media/MediaPlugin.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WeakDelegate.h"

#include <QImage>
#include <QVariantMap>

class ImagePickerController;
class QFileDialog;

class ImagePickerControllerDelegate {
public:
    virtual ~ImagePickerControllerDelegate() = default;
    virtual void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController* picker,
                                                                   const QVariantMap& info) {}
    virtual void imagePickerControllerDidCancel(ImagePickerController* picker) {}
};

class ImagePickerController : public ViewController {
    Q_OBJECT
public:
    enum class SourceType { PhotoLibrary, Camera };
    static const QString OriginalImage;    // "OriginalImage"
    static const QString ImageOrientation; // "ImageOrientation", an int of Orientation
    // How the stored pixels are turned against the upright picture (the
    // Exif orientations 1, 3, 8, 6, 2, 4, 5, 7 in this order).
    enum class Orientation { Up, Down, Left, Right, UpMirrored, DownMirrored, LeftMirrored, RightMirrored };
    // The stored pixels drawn upright.
    static QImage uprightImage(const QImage& image, Orientation orientation);

    ImagePickerController();
    ~ImagePickerController() override;

    static bool isSourceTypeAvailable(SourceType type);

    SourceType sourceType() const { return m_sourceType; }
    void setSourceType(SourceType type) { m_sourceType = type; }
    // Whether this picker shows the camera (else the file chooser).
    bool usesCamera() const;
    void setDelegate(ImagePickerControllerDelegate* delegate) { m_delegate = delegate; }

    // What choosing a picture file does; false when it is no picture.
    bool pickImageFile(const QString& path);
    // What the shutter does with a captured picture.
    void finishWithImage(const QImage& image, Orientation orientation = Orientation::Up);
    void cancel();

protected:
    void loadView() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    void buildCameraView(QWidget* view);
    void buildChooserView(QWidget* view);
    void openChooser();

    SourceType m_sourceType = SourceType::PhotoLibrary;
    WeakDelegate<ImagePickerControllerDelegate> m_delegate;
    std::unique_ptr<CameraCapture> m_camera;
    QPointer<QFileDialog> m_chooser;
    bool m_finished = false;
};
