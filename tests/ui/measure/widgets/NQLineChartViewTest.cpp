// The line chart: what it stores for the values it gets (offset and lift),
// how many it keeps for its width, the vertical scale and the grid labels,
// the curve's points, and the drawing itself.
#include "ui/measure/widgets/NQLineChartView.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace {

struct ChartCase {
    const char* name;
    int offset;
    QList<double> added;
    qreal height;
    QList<double> stored;
    double scale;
    QStringList labels;
};

} // namespace

TEST(LineChart, StoredValuesScaleAndLabels)
{
    const QList<ChartCase> cases = {
        {"empty list: the maximum falls back to 100", 0, {}, 120, {}, 0.9, {"111", "88", "66", "44", "22", "0"}},
        {"two signals on the monitor's offset", -140, {-95, -90}, 120, {57, 62}, 90.0 / 62,
         {"-72", "-85", "-99", "-113", "-127", "-140"}},
        {"delays of the ping screen", 0, {35, 0, 48}, 60, {47, 12, 60}, 1.5, {"66", "53", "40"}},
        {"stored values between -1 and 1 cut to 0", 0, {-12.5, -11.2, -12.9}, 40, {-0.5, 0.8, -0.9}, 0.9,
         {"111", "88"}},
        {"a stored value below 0 counts by its size", -140, {-160}, 20, {-8}, 90.0 / 8, {"-132"}},
        {"grid lines below 100 points read below the offset", 0, {78}, 140, {90}, 1.0,
         {"100", "80", "60", "40", "20", "0", "-20"}},
        {"a fraction is cut before the maximum", 0, {77.9}, 20, {89.9}, 90.0 / 89, {"98"}},
    };
    for (const ChartCase& c : cases) {
        SCOPED_TRACE(c.name);
        NQLineChartView chart;
        chart.resize(290, int(c.height));
        chart.setValueOffset(c.offset);
        for (double v : c.added)
            chart.addValue(v);
        ASSERT_EQ(chart.dataArray().size(), c.stored.size());
        for (qsizetype i = 0; i < c.stored.size(); ++i)
            EXPECT_NEAR(chart.dataArray().at(i), c.stored.at(i), 1e-9);
        EXPECT_NEAR(chart.drawScale(), c.scale, 1e-12);
        EXPECT_EQ(chart.gridLabels(c.height), c.labels);
    }
}

TEST(LineChart, KeepsTheValuesItsWidthHolds)
{
    struct Case {
        int width;
        int added;
        int kept;
    };
    for (const Case& c : {Case{290, 59, 59}, Case{290, 75, 59}, Case{293, 80, 59}, Case{5, 10, 2}, Case{0, 10, 1},
                          Case{0, 1, 1}, Case{100, 3, 3}}) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << ", " << c.added << " values");
        NQLineChartView chart;
        chart.resize(c.width, 120);
        for (int i = 0; i < c.added; ++i)
            chart.addValue(i);
        ASSERT_EQ(chart.dataArray().size(), c.kept);
        EXPECT_EQ(NQLineChartView::capacityForWidth(c.width), c.width / 5 + 1);
        // The oldest values went first: the newest is always the last added.
        EXPECT_DOUBLE_EQ(chart.dataArray().last(), c.added - 1 + 12.0);
        EXPECT_DOUBLE_EQ(chart.dataArray().first(), c.added - c.kept + 12.0);
    }

    // A full chart of width 290: the curve ends at the right edge.
    NQLineChartView chart;
    chart.resize(290, 120);
    for (int i = 0; i < 100; ++i)
        chart.addValue(10);
    EXPECT_DOUBLE_EQ(chart.curvePath(120).currentPosition().x(), 290.0);
}

TEST(LineChart, CurvePointsAndControlPoints)
{
    NQLineChartView chart;
    chart.resize(290, 120);
    chart.setValueOffset(-140);
    chart.addValue(-95);
    chart.addValue(-90);
    const QPainterPath path = chart.curvePath(120);
    const double scale = 90.0 / 62;
    ASSERT_EQ(path.elementCount(), 4); // the start and one cubic segment
    EXPECT_DOUBLE_EQ(path.elementAt(0).x, 0);
    EXPECT_NEAR(path.elementAt(0).y, 120 - 57 * scale, 1e-9);
    EXPECT_DOUBLE_EQ(path.elementAt(1).x, 3); // first control point: previous height
    EXPECT_NEAR(path.elementAt(1).y, 120 - 57 * scale, 1e-9);
    EXPECT_DOUBLE_EQ(path.elementAt(2).x, 2); // second control point: new height
    EXPECT_NEAR(path.elementAt(2).y, 30.0, 1e-9);
    EXPECT_DOUBLE_EQ(path.elementAt(3).x, 5);
    EXPECT_NEAR(path.elementAt(3).y, 30.0, 1e-9);

    // A stored value below 0 lies below the bottom edge.
    NQLineChartView low;
    low.resize(290, 120);
    low.setValueOffset(-140);
    low.addValue(-160);
    EXPECT_GT(low.curvePath(120).elementAt(0).y, 120);
}

TEST(LineChart, RemoveAllKeepsTitleAndGridAndOneValueDrawsNoCurve)
{
    NQLineChartView chart;
    chart.resize(200, 100);
    chart.setTitleText(QStringLiteral("时延 (ms)"));
    for (double v : {30.0, 80.0, 20.0})
        chart.addValue(v);
    chart.removeAll();
    EXPECT_TRUE(chart.dataArray().isEmpty());
    EXPECT_TRUE(chart.curvePath(100).isEmpty());
    EXPECT_EQ(chart.titleText(), "时延 (ms)");
    chart.addValue(50);
    EXPECT_EQ(chart.curvePath(100).elementCount(), 1) << "only the starting point";
}

namespace {

// True when some pixel of the square around the point has the curve's hue.
bool curveNear(const QImage& image, QPoint at, int radius = 2)
{
    const QColor curve = NQLineChartView::curveColor();
    for (int dx = -radius; dx <= radius; ++dx) {
        for (int dy = -radius; dy <= radius; ++dy) {
            const QPoint p = at + QPoint(dx, dy);
            if (!image.rect().contains(p))
                continue;
            const QColor c = image.pixelColor(p);
            if (c.alpha() > 200 && qAbs(c.red() - curve.red()) < 40 && qAbs(c.green() - curve.green()) < 50
                && qAbs(c.blue() - curve.blue()) < 50)
                return true;
        }
    }
    return false;
}

QImage render(NQLineChartView& chart)
{
    QImage image(chart.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    chart.render(&image);
    return image;
}

} // namespace

TEST(LineChart, DrawsTheCurveWhereItsPointsLie)
{
    NQLineChartView chart;
    chart.resize(200, 120);
    chart.setTitleText(QStringLiteral("时延 (ms)"));
    for (double v : {78.0, 78.0, 78.0, 78.0, 33.0, 33.0, 33.0, 33.0})
        chart.addValue(v); // stored 90 and 45: 90 and 45 points above the bottom
    const QImage image = render(chart);
    EXPECT_TRUE(curveNear(image, QPoint(8, 30)));
    EXPECT_TRUE(curveNear(image, QPoint(32, 75)));
    EXPECT_FALSE(curveNear(image, QPoint(8, 75), 1));
    EXPECT_FALSE(curveNear(image, QPoint(100, 75), 1)) << "nothing right of the newest value";

    chart.removeAll();
    const QImage empty = render(chart);
    EXPECT_FALSE(curveNear(empty, QPoint(8, 30)));
    EXPECT_FALSE(curveNear(empty, QPoint(32, 75)));
    // The border stays: a light grey line along the left edge.
    const QColor edge = empty.pixelColor(0, 60);
    EXPECT_LT(edge.red(), 250);
}
