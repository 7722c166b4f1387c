// The drawn value panels: their layouts, and the average and peak panels'
// texts.
#include "ui/measure/widgets/NQAvgSpeedInfoPanel.h"
#include "ui/measure/widgets/NQInfoPanelView.h"
#include "ui/measure/widgets/NQMaxSpeedInfoPanel.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>

namespace {
// Opaque white is left out along with transparent pixels. This render uses Qt's default flags,
// which include the widget's background, so a panel that shows only white counts as 0.
int paintedPixels(QWidget& w)
{
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    w.render(&image);
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgba(255, 255, 255, 255) && qAlpha(image.pixel(x, y)) != 0)
                ++n;
    return n;
}
} // namespace

TEST(InfoPanelViewTest, LeftAlignedLayout)
{
    NQInfoPanelView panel;
    panel.setAlign(0);
    panel.setValueText(QStringLiteral("12.50"));
    panel.setUnitText(QStringLiteral("Mbps"));
    panel.setTitleText(QStringLiteral("平均速率"));
    // Expected positions are measured with the panel's own fonts, so the test does not depend on
    // which fonts are installed.
    const QFontMetricsF vm(NQInfoPanelView::valueFont());
    const QFontMetricsF um(NQInfoPanelView::unitFont());
    // The origins are top-left corners of the texts, not baselines, which is why heights are added
    // to y below.
    const auto o = panel.textOrigins(100);
    ASSERT_TRUE(o.valid);
    EXPECT_EQ(o.value, QPointF(0, 0));
    EXPECT_DOUBLE_EQ(o.unit.x(), vm.horizontalAdvance(QStringLiteral("12.50")) + 6);
    // The unit's bottom is 3 points above the value's bottom.
    EXPECT_DOUBLE_EQ(o.unit.y() + um.height(), vm.height() - 3);
    EXPECT_EQ(o.title, QPointF(0, vm.height()));

    // With no unit the caption still sits directly under the value.
    panel.setUnitText(QString());
    // The caption's position depends on the value's height alone, so removing the unit must not
    // move it.
    EXPECT_EQ(panel.textOrigins(100).title, QPointF(0, vm.height()));
}

TEST(InfoPanelViewTest, CentredLayoutsAndTheOneThatDrawsNothing)
{
    NQInfoPanelView panel;
    panel.setValueText(QStringLiteral("800"));
    panel.setUnitText(QStringLiteral("bps"));
    panel.setTitleText(QStringLiteral("峰值速率"));
    const QFontMetricsF vm(NQInfoPanelView::valueFont());
    const QFontMetricsF um(NQInfoPanelView::unitFont());
    const QFontMetricsF tm(NQInfoPanelView::titleFont());
    const double vw = vm.horizontalAdvance(QStringLiteral("800"));
    const double uw = um.horizontalAdvance(QStringLiteral("bps"));
    const double tw = tm.horizontalAdvance(QStringLiteral("峰值速率"));

    // Alignments 1 and 2 are expected to give the same layout, so only the first is compared with
    // numbers.
    panel.setAlign(1);
    const auto one = panel.textOrigins(150);
    panel.setAlign(2);
    const auto two = panel.textOrigins(150);
    ASSERT_TRUE(one.valid);
    EXPECT_EQ(one.value, two.value);
    EXPECT_EQ(one.unit, two.unit);
    EXPECT_EQ(one.title, two.title);
    // Value and unit with a 4-point gap are centred; the caption under them.
    EXPECT_DOUBLE_EQ(one.value.x(), 75 - (vw + uw + 4) / 2);
    // All three are centred on 75, half the width of 150. With a value 40 wide and a unit 20 wide,
    // the pair would start at 75 - 64 / 2 = 43 and the unit at 87.
    EXPECT_DOUBLE_EQ(one.value.y(), 1);
    EXPECT_DOUBLE_EQ(one.unit.x(), one.value.x() + vw + 4);
    EXPECT_DOUBLE_EQ(one.title.x(), 75 - tw / 2);
    EXPECT_DOUBLE_EQ(one.title.y(), vm.height() + 3);

    // Values other than 0, 1 and 2 give no valid origins, and the panel then paints nothing
    // although its texts are set.
    for (int align : {3, -1, 42}) {
        panel.setAlign(align);
        EXPECT_FALSE(panel.textOrigins(150).valid) << align;
        // The panel needs a real size, or the count of 0 would hold for an empty image.
        panel.resize(150, 45);
        EXPECT_EQ(paintedPixels(panel), 0) << align;
    }
}

TEST(InfoPanelViewTest, AverageAndPeakPanelsShowRatesInBitsPerSecond)
{
    NQAvgSpeedInfoPanel avg;
    EXPECT_EQ(avg.valueText(), "0");
    EXPECT_EQ(avg.unitText(), "bps");
    EXPECT_EQ(avg.titleText(), "平均速率");
    EXPECT_EQ(avg.align(), 0);
    // Rates come in as bytes and are shown as bits, with units in steps of 1024. 127 * 8 = 1016
    // stays in bps without decimals, 128 * 8 = 1024 becomes 1.00 Kbps, and 131072 * 8 = 1024 *
    // 1024 becomes 1.00 Mbps. The last case shows that the average panel follows a falling rate.
    struct Case {
        double bytes;
        const char* text;
        const char* unit;
    } cases[] = {{0, "0", "bps"}, {127, "1016", "bps"}, {128, "1.00", "Kbps"}, {131072, "1.00", "Mbps"}, {100, "800", "bps"}};
    for (const Case& c : cases) {
        avg.setSpeed(c.bytes);
        EXPECT_EQ(avg.valueText(), c.text) << c.bytes;
        EXPECT_EQ(avg.unitText(), c.unit) << c.bytes;
    }

    NQMaxSpeedInfoPanel peak;
    EXPECT_EQ(peak.titleText(), "峰值速率");
    EXPECT_DOUBLE_EQ(peak.maxSpeed(), 0);
    // The peak panel changes only for a higher rate: 50 leaves the 800 of the step before. 200 * 8
    // = 1600 bits is 1.5625 Kbps, shown as 1.56.
    struct Step {
        double bytes;
        const char* text;
        const char* unit;
    } steps[] = {{100, "800", "bps"}, {50, "800", "bps"}, {200, "1.56", "Kbps"}, {200, "1.56", "Kbps"}};
    for (const Step& s : steps) {
        peak.setSpeed(s.bytes);
        EXPECT_EQ(peak.valueText(), s.text) << s.bytes;
        EXPECT_EQ(peak.unitText(), s.unit) << s.bytes;
    }
    // The peak is kept in bits, so 200 bytes read back as 1600.
    EXPECT_DOUBLE_EQ(peak.maxSpeed(), 1600);

    // clear() forgets the peak but leaves the text; the next rate, however
    // small, is the new peak.
    peak.clear();
    EXPECT_DOUBLE_EQ(peak.maxSpeed(), 0);
    EXPECT_EQ(peak.valueText(), "1.56");
    // 10 * 8 = 80 is far below the old 1600 and is shown only because the peak was reset to 0.
    peak.setSpeed(10);
    EXPECT_EQ(peak.valueText(), "80");
    EXPECT_EQ(peak.unitText(), "bps");
}

TEST(InfoPanelViewTest, PanelsRenderOffscreen)
{
    NQAvgSpeedInfoPanel avg;
    avg.resize(120, 45);
    avg.setSpeed(131072);
    EXPECT_GT(paintedPixels(avg), 0);

    NQMaxSpeedInfoPanel peak;
    peak.resize(120, 45);
    // The average panel above draws left-aligned, so centring this one covers the other drawn
    // layout.
    peak.setAlign(1);
    peak.setSpeed(300);
    EXPECT_GT(paintedPixels(peak), 0);
}
