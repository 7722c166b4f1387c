// A picture file's recorded orientation reaches the picker's delegate with
// the stored pixels, and uprightImage() turns those pixels upright.
#include "platform/ui/ImagePickerController.h"

#include <gtest/gtest.h>

#include "ExifJpeg.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

namespace {

// Red, green / blue, yellow quarters from the top left.
QImage quarters(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    const QColor colors[4] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
    // The two comparisons form an index from 0 to 3, the lower half adding 2 and the right half 1.
    // In a 64 x 48 image, (40, 10) gives 0 + 1, green, and (10, 30) gives 2 + 0, blue.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, colors[(y >= height / 2) * 2 + (x >= width / 2)]);
    return image;
}

// The colour nearest to the pixel among the four.
QString quarterAt(const QImage& image, int x, int y)
{
    // JPEG is lossy, so an exact match would be brittle. The summed channel differences tolerate
    // small shifts: (250, 8, 5) is 5 + 8 + 5 = 18 from red and far from the others.
    const QColor c = image.pixelColor(x, y);
    const QList<QPair<QString, QColor>> named = {
        {"red", Qt::red}, {"green", Qt::green}, {"blue", Qt::blue}, {"yellow", Qt::yellow}};
    QString best;
    int bestDistance = INT_MAX;
    for (const auto& [name, color] : named) {
        const int d = qAbs(c.red() - color.red()) + qAbs(c.green() - color.green()) + qAbs(c.blue() - color.blue());
        if (d < bestDistance) {
            bestDistance = d;
            best = name;
        }
    }
    return best;
}

using plenvix::test::jpegWithOrientation;

// Keeps the delivered map for the test to read. It dismisses nothing, as the picker is never
// presented here.
struct Recorder : ImagePickerControllerDelegate {
    QVariantMap info;
    void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController*, const QVariantMap& i) override
    {
        info = i;
    }
};

} // namespace

TEST(ImagePickerOrientation, FileOrientationTravelsWithThePixelsAndTurnsThemUpright)
{
    using O = ImagePickerController::Orientation;
    struct Case {
        int exif;
        O orientation;
        QSize upright;
        const char* topLeft;
        const char* topRight;
    };
    // Values 5 to 8 swap the sides, 64 x 48 becoming 48 x 64. For 6, a quarter turn clockwise
    // brings the lower left blue to the top left and the red to the top right. The two top corners
    // differ in every row, so they are enough to tell the eight cases apart.
    const QList<Case> cases = {
        {1, O::Up, {64, 48}, "red", "green"},
        {3, O::Down, {64, 48}, "yellow", "blue"},
        {6, O::Right, {48, 64}, "blue", "red"},
        {8, O::Left, {48, 64}, "green", "yellow"},
        {2, O::UpMirrored, {64, 48}, "green", "red"},
        {4, O::DownMirrored, {64, 48}, "blue", "yellow"},
        {5, O::LeftMirrored, {48, 64}, "red", "blue"},
        {7, O::RightMirrored, {48, 64}, "yellow", "green"},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exif);
        const QString path = dir.filePath(QStringLiteral("p%1.jpg").arg(c.exif));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(jpegWithOrientation(quarters(64, 48), c.exif));
        // Closing flushes the bytes, so the picker reads a complete file.
        file.close();

        // Fresh for each case, so no earlier result can be read, and declared before the picker
        // that points to it, so it is destroyed later.
        Recorder recorder;
        ImagePickerController picker;
        picker.setDelegate(&recorder);
        ASSERT_TRUE(picker.pickImageFile(path));
        const QImage stored = recorder.info.value(ImagePickerController::OriginalImage).value<QImage>();
        EXPECT_EQ(stored.size(), QSize(64, 48)) << "the pixels as stored";
        EXPECT_EQ(recorder.info.value(ImagePickerController::ImageOrientation).toInt(), int(c.orientation));

        const QImage upright = ImagePickerController::uprightImage(stored, c.orientation);
        EXPECT_EQ(upright.size(), c.upright);
        // Samples lie 4 pixels in from the edges, well inside a quarter: at width 64 the right one
        // is x = 59, at width 48 it is 43.
        EXPECT_EQ(quarterAt(upright, 4, 4), QString::fromLatin1(c.topLeft));
        EXPECT_EQ(quarterAt(upright, upright.width() - 5, 4), QString::fromLatin1(c.topRight));
        // The same as the reader's own upright rendering.
        QImageReader turned(path);
        // The reader ignores the recorded orientation by default, and the setting has to precede
        // read().
        turned.setAutoTransform(true);
        const QImage reference = turned.read();
        EXPECT_EQ(quarterAt(reference, 4, 4), quarterAt(upright, 4, 4));
        EXPECT_EQ(quarterAt(reference, reference.width() - 5, 4), quarterAt(upright, upright.width() - 5, 4));
    }
}
