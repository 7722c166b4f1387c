#include "TestSupport.h"
#include "WaitFor.h"

#include "app/MainStoryboard.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QRawFont>
#include <QTemporaryDir>

namespace {
// The dark pixels of a text as drawn in the interface's font.
QImage renderText(const QString& text)
{
    QLabel label(text);
    label.setFont(QApplication::font());
    label.adjustSize();
    QImage image(label.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    label.render(&image);
    return image;
}
int darkPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qGray(image.pixel(x, y)) < 128;
    return count;
}
} // namespace

// The interface font draws Chinese: real, distinct glyphs rather than one
// missing-glyph box for every character.
TEST(Screenshot, InterfaceFontRendersChinese)
{
    Appearance::apply(*qApp);
    const QRawFont raw = QRawFont::fromFont(QApplication::font());
    EXPECT_TRUE(raw.supportsCharacter(QChar(0x6D4B))) << raw.familyName().toStdString(); // 测
    const QImage a = renderText(QStringLiteral("测"));
    const QImage b = renderText(QStringLiteral("试"));
    EXPECT_GT(darkPixels(a), 20);
    EXPECT_NE(a, b);
}

// The screenshot command renders the root screen offscreen to a PNG of
// twice the design size; an unknown screen is an error with a message.
TEST(Screenshot, CommandRendersTheRootScreen)
{
    // A folder of this process's own: the whole-executable run renders the
    // same screen at the same time.
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const QString path = out.filePath(QStringLiteral("root-screen.png"));
    QByteArray output;
    ASSERT_EQ(plenvix::test::runCommand(plenvix::test::appExecutable(), {"--screenshot", MainStoryboard::RootIdentifier, path}, 60000,
                                        &output),
              0)
        << output.toStdString();
    const QImage image(path);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(Window::DesignWidth * 2, Window::DesignHeight * 2));
    // The navigation bar carries the Chinese title: dark text on its light ground.
    EXPECT_GT(darkPixels(image.copy(0, 0, image.width(), 88)), 200);

    EXPECT_EQ(plenvix::test::runCommand(plenvix::test::appExecutable(), {"--screenshot", "NoSuchScreen", path + ".x"}, 60000, &output), 2);
    EXPECT_TRUE(output.contains("NoSuchScreen"));
}

// PLENVIX_SCREENSHOT_SIZE renders in a window of that size (a shorter one
// than the design, to see a screen scroll); a value that is no size is an
// error that names the variable, and no file is written.
TEST(Screenshot, WindowSizeFromTheEnvironment)
{
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    struct Case {
        const char* value;
        int exitCode;
        QSize pixels; // twice the window, for a rendered picture
    };
    for (const Case& c : {Case{"320x480", 0, QSize(640, 960)}, Case{"320", 2, QSize()}, Case{"320x99999", 2, QSize()},
                          Case{"100x480", 2, QSize()}, Case{"axb", 2, QSize()}}) {
        SCOPED_TRACE(c.value);
        const QString path = out.filePath(QStringLiteral("sized-%1.png").arg(QString::fromLatin1(c.value)));
        QByteArray output;
        EXPECT_EQ(plenvix::test::runCommand(QStringLiteral("env"),
                                            {QStringLiteral("PLENVIX_SCREENSHOT_SIZE=%1").arg(QString::fromLatin1(c.value)),
                                             plenvix::test::appExecutable(), "--screenshot",
                                             MainStoryboard::RootIdentifier, path},
                                            60000, &output),
                  c.exitCode)
            << output.toStdString();
        if (c.exitCode == 0) {
            EXPECT_EQ(QImage(path).size(), c.pixels);
        } else {
            EXPECT_TRUE(output.contains("PLENVIX_SCREENSHOT_SIZE")) << output.toStdString();
            EXPECT_FALSE(QFile::exists(path));
        }
    }
}

// The test helper grabs any widget to a PNG under the build folder.
TEST(Screenshot, TestHelperSavesAWidget)
{
    Appearance::apply(*qApp);
    auto root = MainStoryboard::registerScreens().instantiateViewControllerWithIdentifier(MainStoryboard::RootIdentifier);
    Window window;
    window.setRootViewController(root);
    window.makeKeyAndVisible();
    plenvix::test::spin(100);
    const QString path = plenvix::test::saveScreenshot(&window, "root-in-test");
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(QImage(path).size(), QSize(640, 1136));
}
