// The value view's display types: rate, peak, byte count, plain number,
// milliseconds and redraw-only, at their unit boundaries.
#include "ui/measure/widgets/NQInfoView.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <vector>

namespace {
// Checks what a value view's two labels read after setValue is called with a value and a display
// type. The helper shown() copies both label texts, so a test can compare value and unit as one
// state. The boundary table builds a new view for each row, which makes "0" and "bps" the known
// starting point. The sequence tests keep one view across calls instead, because the unit and the
// peak carry over from one value to the next.
struct Shown {
    QString value;
    QString unit;
};

Shown shown(const NQInfoView& v) { return {v.valueLabel()->text(), v.unitLabel()->text()}; }
} // namespace

TEST(InfoViewTest, StartsAtZeroBps)
{
    NQInfoView v;
    EXPECT_EQ(v.valueLabel()->text(), "0");
    EXPECT_EQ(v.unitLabel()->text(), "bps");
    EXPECT_DOUBLE_EQ(v.maxSpeed(), 0);
    v.setTitle(QStringLiteral("下载平均速率"));
    EXPECT_EQ(v.titleLabel()->text(), "下载平均速率");
}

TEST(InfoViewTest, FormatsEachDisplayTypeAtItsBoundaries)
{
    // The unit is chosen before the number is rounded. For a rate, 131071 bytes are 1048568 bits,
    // still under 1048576, so the text is 1048568 / 1024 = 1023.99 Kbps. For a byte count, 1048575
    // / 1024 is 1023.999, which two decimals round up to 1024.00 while the unit stays KB.
    struct Case {
        int type;
        double value;
        const char* text;
        const char* unit;
    } cases[] = {
        // Rates from bytes per second, shown in bits per second.
        {0, 0, "0", "bps"},
        {0, 127, "1016", "bps"},
        {0, 128, "1.00", "Kbps"},
        {0, 131071, "1023.99", "Kbps"},
        {0, 131072, "1.00", "Mbps"},
        {0, 1310720, "10.00", "Mbps"},
        {3, 127, "1016", "bps"},
        {3, 128, "1.00", "Kbps"},
        {3, 131072, "1.00", "Mbps"},
        // Any other type, negative ones too, is a rate.
        {-1, 128, "1.00", "Kbps"},
        {7, 127, "1016", "bps"},
        {1000, 131072, "1.00", "Mbps"},
        // Byte counts.
        {4, 0, "0", "B"},
        {4, 1023, "1023", "B"},
        {4, 1024, "1.00", "KB"},
        {4, 1048575, "1024.00", "KB"},
        {4, 1048576, "1.00", "MB"},
        // Plain number: the unit stays as it was ("bps" at creation).
        {5, 12.6, "13", "bps"},
        {5, 0, "0", "bps"},
        // Milliseconds.
        {6, 35.4, "35", "ms"},
        {6, 0, "0", "ms"},
        // Redraw only: nothing changes.
        {2, 99999, "0", "bps"},
    };
    for (const Case& c : cases) {
        // Types 5 and 2 leave the unit alone, so a view shared between rows would show them the
        // unit of the row before, such as MB, instead of "bps".
        NQInfoView v;
        v.setValue(c.value, c.type);
        const Shown s = shown(v);
        EXPECT_EQ(s.value, c.text) << "type " << c.type << " value " << c.value;
        EXPECT_EQ(s.unit, c.unit) << "type " << c.type << " value " << c.value;
    }
}

TEST(InfoViewTest, PlainNumberAndRedrawKeepTheUnitOfTheLastValue)
{
    NQInfoView v;
    v.setValue(20, 6);
    v.setValue(12.4, 5);
    EXPECT_EQ(shown(v).value, "12");
    EXPECT_EQ(shown(v).unit, "ms");
    // Type 2 ignores its value: 5000 must appear nowhere, and both labels keep what the two calls
    // before left.
    v.setValue(5000, 2);
    EXPECT_EQ(shown(v).value, "12");
    EXPECT_EQ(shown(v).unit, "ms");
}

TEST(InfoViewTest, PeakRateOnlyRises)
{
    struct Step {
        double value;
        const char* text;
        const char* unit;
        // Values go in as bytes per second, but maxSpeed() reports bits: 200 gives 200 * 8 = 1600,
        // shown as 1600 / 1024 = 1.56 Kbps.
        double peakBits;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"lower then higher", {{100, "800", "bps", 800}, {50, "800", "bps", 800}, {200, "1.56", "Kbps", 1600}}},
        {"equal keeps", {{128, "1.00", "Kbps", 1024}, {128, "1.00", "Kbps", 1024}, {127, "1.00", "Kbps", 1024}}},
        {"zero while zero", {{0, "0", "bps", 0}, {0, "0", "bps", 0}, {1, "8", "bps", 8}}},
        {"to megabits", {{131072, "1.00", "Mbps", 1048576}, {1, "1.00", "Mbps", 1048576}}},
    };
    for (const Case& c : cases) {
        // The view lives for the whole case, since the peak is kept inside it and each step
        // depends on the steps before.
        NQInfoView v;
        for (const Step& s : c.steps) {
            v.setValue(s.value, 1);
            EXPECT_EQ(shown(v).value, s.text) << c.name << " " << s.value;
            EXPECT_EQ(shown(v).unit, s.unit) << c.name << " " << s.value;
            EXPECT_DOUBLE_EQ(v.maxSpeed(), s.peakBits) << c.name << " " << s.value;
        }
    }
    // The current-rate types leave the peak alone.
    NQInfoView v;
    // This sets the peak to 800 bits. The next two calls are far higher (8000 and 800000 bits) and
    // overwrite the labels, so the last call, only 80 bits, reads 800 again only if neither of
    // them raised the peak.
    v.setValue(100, 1);
    v.setValue(1000, 3);
    v.setValue(100000, 0);
    v.setValue(10, 1);
    EXPECT_EQ(shown(v).value, "800");
}

TEST(InfoViewTest, RendersOffscreen)
{
    NQInfoView v;
    v.resize(100, 50);
    v.setTitle(QStringLiteral("上传峰值速率"));
    v.setValue(131072, 0);
    QImage image(v.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels. Clearing it to transparent lets the loop below count any
    // pixel with alpha above 0 as painted.
    image.fill(Qt::transparent);
    v.render(&image);
    int painted = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            painted += qAlpha(image.pixel(x, y)) != 0;
    EXPECT_GT(painted, 0);
}
