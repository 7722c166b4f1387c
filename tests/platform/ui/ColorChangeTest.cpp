// Colour strings and derived colours for page scripts and canvases.
#include "platform/ui/ColorChange.h"

#include <gtest/gtest.h>

namespace {

struct ColorCase {
    QColor color;
    const char* web;
    const char* canvas;
};

TEST(ColorChangeTest, WebAndCanvasStringsOfColours)
{
    // Each row gives one colour in both forms. The canvas form carries alpha with six decimals:
    // 0x40 is 64, and 64 / 255 prints as 0.250980, while the hex form of that same row ends after
    // blue.
    const ColorCase cases[] = {
        {QColor::fromRgbF(1, 0, 0, 1), "#FF0000", "rgba(255,0,0,1.000000)"},
        {QColor::fromRgbF(0.5f, 0, 0, 1), "#7F0000", "rgba(127,0,0,1.000000)"}, // 127.5 truncated
        {QColor(0x0a, 0xbc, 0xde), "#0ABCDE", "rgba(10,188,222,1.000000)"},     // upper-case, two digits
        {QColor(Qt::black), "#000000", "rgba(0,0,0,1.000000)"},
        {QColor(Qt::white), "#FFFFFF", "rgba(255,255,255,1.000000)"},
        {QColor(Qt::lightGray), "#C0C0C0", "rgba(192,192,192,1.000000)"},
        {QColor(0x80, 0x80, 0x80, 0x40), "#808080", "rgba(128,128,128,0.250980)"}, // alpha not in the hex form
        {QColor::fromHsvF(0, 1, 1), "#FF0000", "rgba(255,0,0,1.000000)"},             // any colour model reads as RGB
        {QColor::fromCmykF(0, 0, 0, 1), "#000000", "rgba(0,0,0,1.000000)"},
        {QColor(), "#000000", "rgba(0,0,0,0.000000)"}, // invalid: transparent black
        {QColor(QStringLiteral("not a colour")), "#000000", "rgba(0,0,0,0.000000)"},
    };
    // The trace prints the hex string, which several rows share, so tell rows such as the three
    // red or black ones apart by the canvas value in the failure.
    for (const ColorCase& c : cases) {
        SCOPED_TRACE(c.web);
        EXPECT_EQ(ColorChange::webColorString(c.color), QLatin1String(c.web));
        EXPECT_EQ(ColorChange::canvasColorString(c.color), QLatin1String(c.canvas));
    }
}

TEST(ColorChangeTest, ComponentsAreReadAsFourFloats)
{
    // The slots run red, green, blue, alpha, each from 0 to 1, so alpha is read from index 3.
    const auto grey = ColorChange::getRGB(QColor(0x80, 0x80, 0x80, 0x40));
    EXPECT_NEAR(grey[0], 128 / 255.0, 1e-4);
    EXPECT_NEAR(grey[3], 64 / 255.0, 1e-4);
    // Two reads do not share storage.
    const auto red = ColorChange::getRGB(Qt::red);
    const auto blue = ColorChange::getRGB(Qt::blue);
    // red is checked only after blue has been read: a shared buffer would by now hold blue's 0 in
    // its first slot.
    EXPECT_FLOAT_EQ(red[0], 1.0f);
    EXPECT_FLOAT_EQ(blue[0], 0.0f);
}

TEST(ColorChangeTest, LightenDarkenAndMix)
{
    // Lightening adds 1 / 6.18, about 0.1618, to black's components and leaves alpha alone; white
    // has no room left and stays at 1.
    const QColor lighter = ColorChange::lighten(Qt::black);
    EXPECT_NEAR(lighter.redF(), 1 / 6.18, 1e-4);
    EXPECT_NEAR(lighter.blueF(), 1 / 6.18, 1e-4);
    EXPECT_NEAR(lighter.alphaF(), 1.0, 1e-4);
    EXPECT_NEAR(ColorChange::lighten(Qt::white).redF(), 1.0, 1e-4);

    const QColor darker = ColorChange::darken(QColor::fromRgbF(1, 1, 1, 0.5f));
    EXPECT_NEAR(darker.greenF(), 0.618, 1e-4);
    EXPECT_NEAR(darker.alphaF(), 0.5, 1e-4);

    // Every component, alpha included, is the plain mean: (0 + 1) / 2 = 0.5. The white is fully
    // transparent, so weighting by alpha would give red 0 instead.
    const QColor mixed = ColorChange::mix(Qt::black, QColor::fromRgbF(1, 1, 1, 0));
    EXPECT_NEAR(mixed.redF(), 0.5, 1e-4);
    EXPECT_NEAR(mixed.alphaF(), 0.5, 1e-4);
}

} // namespace
