// The speed gauge: the non-linear rate scale, the layout of the rate
// screens' configuration, the label list bounds, the spring motion of the
// needle (stepped by hand, then by its own timer) and a render.
#include "ui/measure/widgets/NQGaugeView.h"

#include "WaitFor.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPointer>
#include <cmath>
#include <limits>
#include <memory>

namespace {

// The configuration the rate screens apply once, in their order.
void configureAsRateScreen(NQGaugeView& g)
{
    // The values tie together: 10 divisions of 5 subdivisions make 50 steps over the 270 degrees
    // from 45 to 315, so one dial unit turns the needle 2.7 degrees. The layout test relies on
    // these numbers, so a change here moves its expected angles too.
    g.setMinValue(0);
    g.setMaxValue(100);
    g.setScaleDivisions(10);
    g.setScaleSubdivisions(5);
    g.setScaleStartAngle(45);
    g.setScaleEndAngle(315);
    g.setInnerBackgroundStyle(1);
    g.setShowScaleShadow(false);
    g.setScaleFont(QStringLiteral("AvenirNext-UltraLight"), 0.055);
    g.setScalesubdivisionsaligment(1);
    g.setScaleSubdivisionsWidth(0.002);
    g.setScaleSubdivisionsLength(0.03);
    g.setScaleDivisionsWidth(0.004);
    g.setScaleDivisionsLength(0.05);
    g.setNeedleStyle(1);
    g.setNeedleWidth(0.012);
    g.setNeedleHeight(0.4);
    g.setNeedleScrewStyle(1);
    g.setNeedleScrewRadius(0.05);
}

// Pixels that were painted (not fully transparent).
int paintedPixels(const QImage& image)
{
    // Counting alpha rather than colour works because render() starts from a transparent image.
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                ++n;
    return n;
}

QImage render(QWidget& w)
{
    // The image takes the widget's size, so a test has to resize the gauge before it counts
    // pixels.
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised data. Without this fill, leftover bytes would count as
    // painted.
    image.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground keeps Qt from filling the widget's background, so
    // what is counted comes from the gauge's own painting.
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

// The scale is piecewise linear, with 10 dial units per segment and bounds at 0, 1024, 5120,
// 10240, 20480 and 51200. For example, 3072 is halfway from 1024 to 5120 and gives 10 + 5 = 15,
// and 30720 is a third of the way through the last segment and gives 43.33.
TEST(GaugeViewTest, RateToDialValueOverTheNonLinearScale)
{
    // Infinities and NaN are part of the contract: minus infinity and NaN give 0, and plus
    // infinity gives the same end stop as 49152, which is 40 + 10 * 28672 / 30720 = 49.33.
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float rate;
        float dial;
    } cases[] = {
        {-inf, 0},        {-5000, 0},     {-1, 0},          {0, 0},
        {512, 5},         {1023, 9.990234f}, {1024, 10},    {3072, 15},
        {5120, 20},       {7680, 25},     {10240, 30},      {15360, 35},
        {20480, 40},      {30720, 43.333333f},
        // The dial stops short of the "50M" mark: 48M and everything above.
        {49151, 49.333008f}, {49152, 49.333333f}, {49153, 49.333333f}, {51200, 49.333333f},
        {102400, 49.333333f}, {307200, 49.333333f}, {1e9f, 49.333333f}, {inf, 49.333333f},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(NQGaugeView::calculateDegree(c.rate), c.dial, 1e-4) << "rate " << c.rate;
}

// One segment maps lo..hi to 0..10 and clamps outside it. 256 of 1024 gives 2.5, and 3072 in
// 1024..5120 gives 10 * 2048 / 4096 = 5, while 1023.99 lies just below its segment and adds
// nothing.
TEST(GaugeViewTest, DegreeSegmentIsZeroBelowTenAtTheTopAndLinearBetween)
{
    struct Case {
        float x, lo, hi, expected;
    } cases[] = {
        {-1, 0, 1024, 0}, {0, 0, 1024, 0}, {256, 0, 1024, 2.5f}, {1024, 0, 1024, 10},
        {5000, 0, 1024, 10}, {1023.99f, 1024, 5120, 0}, {3072, 1024, 5120, 5},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(NQGaugeView::getDegreeSegment(c.x, c.lo, c.hi), c.expected)
            << c.x << " in " << c.lo << ".." << c.hi;
}

TEST(GaugeViewTest, RateScreenConfigurationGivesTheDialLayout)
{
    NQGaugeView g;
    configureAsRateScreen(g);

    EXPECT_EQ(g.faceRect(), QRectF(0, 0, 1, 1));
    // The geometry is in fractions of the view, not pixels, which is why no resize is needed here.
    // The scale is inset by 0.025 on each side, leaving 0.95.
    const QRectF scale = g.scaleRect();
    EXPECT_NEAR(scale.x(), 0.025, 1e-12);
    EXPECT_NEAR(scale.y(), 0.025, 1e-12);
    EXPECT_NEAR(scale.width(), 0.95, 1e-12);
    EXPECT_NEAR(scale.height(), 0.95, 1e-12);
    EXPECT_DOUBLE_EQ(g.divisionValue(), 10);
    // 270 degrees over 10 * 5 subdivisions is 5.4 degrees per tick step.
    EXPECT_NEAR(g.subdivisionAngle(), 5.4, 1e-12);

    // 50 steps need 51 ticks, since both ends of the scale carry one.
    ASSERT_EQ(g.tickCount(), 51);
    const QStringList labels = NQGaugeView::defaultValueRangeArray();
    ASSERT_EQ(labels.size(), 11);
    int majors = 0;
    for (int i = 0; i < g.tickCount(); ++i) {
        EXPECT_EQ(g.isMajorTick(i), i % 5 == 0) << "tick " << i;
        if (g.isMajorTick(i)) {
            // Each major tick takes the next label, so tick 50 uses entry 10, the last of the 11.
            EXPECT_EQ(g.labelForTick(i), labels.at(i / 5)) << "tick " << i;
            ++majors;
        }
    }
    EXPECT_EQ(majors, 11);
    EXPECT_EQ(g.labelForTick(0), "0K");
    EXPECT_EQ(g.labelForTick(50), "300M");

    // Minor ticks are centred on the major tick length: 0.035 .. 0.065.
    EXPECT_NEAR(scale.top() + g.minorTickOffset(), 0.035, 1e-12);
    // The offset is half the difference of the two lengths, (0.05 - 0.03) / 2 = 0.01. Added to the
    // scale's top at 0.025 it gives 0.035, and the minor length of 0.03 then ends at 0.065.
    EXPECT_NEAR(scale.top() + g.minorTickOffset() + g.scaleSubdivisionsLength(), 0.065, 1e-12);
    // Labels stand 0.08 from the top.
    EXPECT_NEAR(scale.top() + g.scaleDivisionsLength() + 0.005, 0.08, 1e-12);

    // The needle runs from 7:30 (45 degrees from 6 o'clock) through 12
    // o'clock (180) to 4:30 (315).
    struct {
        float kbps;
        double angle;
    } needle[] = {{0, 45}, {1024, 72}, {20480, 153}, {1e9f, 45 + 49.333333 * 2.7}};
    // Angles follow from the dial value: 1024 is dial 10, so 45 + 10 * 2.7 = 72, and 20480 is dial
    // 40, so 45 + 108 = 153. The tolerance is wider than above because the rate scale is computed
    // in float.
    for (const auto& n : needle) {
        g.setSpeed(n.kbps, true);
        EXPECT_NEAR(g.needleAngle(), n.angle, 1e-3) << n.kbps;
    }
    // setValue takes a dial value and skips the rate scale, so it can reach the end angle of 315.
    // Through setSpeed the needle stops at about 178.2 degrees.
    g.setValue(100, false);
    EXPECT_NEAR(g.needleAngle(), 315, 1e-9);
}

TEST(GaugeViewTest, DefaultsAreTheDocumentedOnes)
{
    NQGaugeView g;
    EXPECT_DOUBLE_EQ(g.maxValue(), 240);
    EXPECT_DOUBLE_EQ(g.scaleDivisions(), 12);
    EXPECT_DOUBLE_EQ(g.scaleSubdivisions(), 10);
    EXPECT_DOUBLE_EQ(g.scaleStartAngle(), 30);
    EXPECT_DOUBLE_EQ(g.scaleEndAngle(), 330);
    EXPECT_EQ(g.scaleDivisionColor(), QColor::fromRgbF(68 / 255.0f, 84 / 255.0f, 105 / 255.0f, 1.0f));
    EXPECT_FALSE(g.scaleFont().has_value());
    // Without a rim the rim widths are zeroed and the face fills the view.
    EXPECT_DOUBLE_EQ(g.innerRimWidth(), 0);
    EXPECT_DOUBLE_EQ(g.innerRimBorderWidth(), 0);
    EXPECT_EQ(g.faceRect(), QRectF(0, 0, 1, 1));
    EXPECT_EQ(g.valueRangeArray(), NQGaugeView::defaultValueRangeArray());

    // With the rim shown, its width is taken off both sides of the face: 1 - 2 * 0.05 = 0.9.
    g.setShowInnerRim(true);
    g.setInnerRimWidth(0.05);
    const QRectF face = g.faceRect();
    EXPECT_NEAR(face.x(), 0.05, 1e-12);
    EXPECT_NEAR(face.width(), 0.9, 1e-12);
    // Range labels push the scale further in, so that its left edge ends up at 0.125.
    g.setShowRangeLabels(true);
    EXPECT_NEAR(g.scaleRect().x(), 0.05 + 0.05 + 0.025, 1e-12);
}

TEST(GaugeViewTest, LabelListIsNeverReadPastItsEnd)
{
    // The defaults (12 divisions of 10 over 0..240) ask for labels up to
    // entry 24 of 11; short lists and odd division counts likewise.
    struct Case {
        double divisions, subdivisions, maxValue;
        QStringList labels;
    } cases[] = {
        {12, 10, 240, NQGaugeView::defaultValueRangeArray()},
        {10, 5, 100, {}},
        {10, 5, 100, {QStringLiteral("a"), QStringLiteral("b")}},
        {40, 5, 400, NQGaugeView::defaultValueRangeArray()},
        {3.5, 7, 35, NQGaugeView::defaultValueRangeArray()},
    };
    for (const Case& c : cases) {
        NQGaugeView g;
        // A size is needed for the render at the end of the loop, as it is what the image is made
        // from.
        g.resize(120, 120);
        g.setScaleDivisions(c.divisions);
        g.setScaleSubdivisions(c.subdivisions);
        g.setMaxValue(c.maxValue);
        g.setValueRangeArray(c.labels);
        // The loop starts one before the first tick and runs past the last, so that indexes
        // outside the scale are asked for as well.
        for (int i = -1; i <= g.tickCount() + 10; ++i) {
            const QString label = g.labelForTick(i);
            // The label index is the tick divided by a fixed 5, whatever the number of
            // subdivisions. With 12 divisions of 10, tick 120 therefore asks for entry 24. Integer
            // division turns -1 / 5 into 0, so the check for i >= 0 below is what keeps tick -1
            // from expecting the first label.
            const qsizetype index = i / 5;
            if (i >= 0 && index < c.labels.size())
                EXPECT_EQ(label, c.labels.at(index));
            else
                EXPECT_TRUE(label.isEmpty()) << i;
        }
        // Drawing walks every tick and its label.
        EXPECT_GT(paintedPixels(render(g)), 0) << c.divisions << "x" << c.subdivisions;
    }
}

TEST(GaugeViewTest, DegenerateScalesStillDraw)
{
    // A range smaller than one per division: every subdivision-th tick is
    // major.
    {
        NQGaugeView g;
        g.setMaxValue(5);
        g.setScaleDivisions(10);
        g.setScaleSubdivisions(5);
        EXPECT_DOUBLE_EQ(g.divisionValue(), 0.5);
        // Major ticks are found by counting ticks, so a division worth only 0.5 still gets its
        // major tick.
        for (int i = 0; i < g.tickCount(); ++i)
            EXPECT_EQ(g.isMajorTick(i), i % 5 == 0) << i;
    }
    // No divisions, an empty range, absurd tick counts.
    struct Case {
        double divisions, subdivisions, minValue, maxValue;
    } cases[] = {
        {0, 5, 0, 100}, {10, 0, 0, 100}, {10, 5, 50, 50}, {1e9, 1e9, 0, 100},
        {-3, 5, 0, 100}, {10, 5, 100, 0},
    };
    // Each case would break a plain division or loop: zero divisions or subdivisions, a range of
    // no width such as 50..50, negative or reversed settings, and a product of 1e18 ticks.
    for (const Case& c : cases) {
        NQGaugeView g;
        g.resize(100, 100);
        g.setScaleDivisions(c.divisions);
        g.setScaleSubdivisions(c.subdivisions);
        g.setMinValue(c.minValue);
        g.setMaxValue(c.maxValue);
        EXPECT_TRUE(std::isfinite(g.divisionValue()));
        EXPECT_TRUE(std::isfinite(g.subdivisionAngle()));
        // The cap bounds the work of painting, which walks the ticks one by one.
        EXPECT_LE(g.tickCount(), 10000);
        // 30 lies below the range 50..50, so the angle is checked for a value that does not fit
        // the scale as well.
        g.setValue(30, false);
        EXPECT_TRUE(std::isfinite(g.needleAngle()));
        EXPECT_GT(paintedPixels(render(g)), 0);
    }
}

TEST(GaugeViewTest, ValueSetterClampsAndLeavesTheNeedleToSwing)
{
    NQGaugeView g;
    configureAsRateScreen(g);
    struct Case {
        double in, stored;
    } cases[] = {
        {-10, 0}, {0, 0}, {42.5, 42.5}, {100, 100}, {100.01, 100}, {1e300, 100},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        // Puts the needle back at 0 without a swing, so that no case starts where the last one
        // left off.
        g.setValue(0, false);
        g.setValue(c.in);
        EXPECT_DOUBLE_EQ(g.value(), c.stored) << c.in;
        EXPECT_DOUBLE_EQ(g.currentValue(), 0) << "the setter does not move the needle";
        // The needle stands at 0, so it has to move only if the clamped value is something else.
        // -10 and NaN are both stored as 0 and start no swing.
        EXPECT_EQ(g.isNeedleMoving(), c.stored != 0);
    }
}

TEST(GaugeViewTest, SpeedPutsTheNeedleThereAtOnceWhateverTheFlag)
{
    // The flag makes no difference to setSpeed: 1024 lands on dial 10 with no steps taken, and a
    // negative rate goes back to 0 just as directly.
    for (bool animated : {true, false}) {
        NQGaugeView g;
        configureAsRateScreen(g);
        g.setSpeed(1024, animated);
        EXPECT_FLOAT_EQ(g.value(), 10);
        EXPECT_FLOAT_EQ(g.currentValue(), 10);
        EXPECT_FALSE(g.isNeedleMoving());
        g.setSpeed(-1, animated);
        EXPECT_FLOAT_EQ(g.currentValue(), 0);
    }
}

TEST(GaugeViewTest, SpringMotionConvergesToItsTargetForAnyStepLength)
{
    struct Case {
        double from, to, dt;
    } cases[] = {
        {0, 100, 1.0 / 120}, {0, 100, 1.0 / 60}, {0, 100, 1.0 / 30}, {0, 100, 0.1},
        {0, 100, 0.5},       {0, 100, 10.0},     {0, 50, 1.0 / 60},  {0, 1.5, 1.0 / 60},
        {100, 0, 1.0 / 60},  {100, 0, 0.25},     {70, 20, 0.05},     {0, 0.5, 1.0 / 60},
    };
    for (const Case& c : cases) {
        NQGaugeView g;
        configureAsRateScreen(g);
        // Without animation this sets the needle itself to the start. The next call only sets the
        // target and leaves the needle for stepNeedle to move.
        g.setValue(c.from, false);
        g.setValue(c.to);
        ASSERT_TRUE(g.isNeedleMoving());

        // The first step after setting only starts the clock (and arrives
        // when the target is already within 1% of the range).
        const bool close = std::fabs(c.to - c.from) < 1.0;
        // One percent of the range 0..100 is 1.0, so of these cases only 0 to 0.5 arrives on this
        // step, while 0 to 1.5 still has to swing.
        EXPECT_EQ(g.stepNeedle(0), close);
        if (!close) {
            EXPECT_DOUBLE_EQ(g.currentValue(), c.from);
        }

        // The sign lets the same two checks serve both directions. Falling from 100 to 0, a step
        // from 70 to 60 gives (60 - 70) * -1 = 10, which counts as progress.
        const double direction = c.to > c.from ? 1 : -1;
        double previous = c.from;
        int steps = 0;
        bool arrived = close;
        // The step limit turns a motion that never settles into a failed test instead of a hang.
        while (!arrived && steps < 10000) {
            arrived = g.stepNeedle(c.dt);
            ++steps;
            const double now = g.currentValue();
            // Always towards the target and never past it.
            EXPECT_GE((now - previous) * direction, 0) << "step " << steps;
            // Overshoot is ruled out even for a step of 10 seconds, so a long pause between frames
            // cannot throw the needle past its target.
            EXPECT_LE((now - c.to) * direction, 0) << "step " << steps;
            previous = now;
        }
        EXPECT_TRUE(arrived) << c.from << "->" << c.to << " dt " << c.dt;
        EXPECT_DOUBLE_EQ(g.currentValue(), c.to);
        // Arrival also clears velocity and acceleration, so nothing of this swing is left in the
        // needle's state.
        EXPECT_DOUBLE_EQ(g.needleVelocity(), 0);
        EXPECT_DOUBLE_EQ(g.needleAcceleration(), 0);
        EXPECT_FALSE(g.isNeedleMoving());
        // Coarse steps may arrive almost at once, so a visible swing is required only up to 1/30
        // second per step.
        if (!close && c.dt <= 1.0 / 30) {
            EXPECT_GT(steps, 3) << "a swing, not a jump, at frame rate";
        }
    }
}

TEST(GaugeViewTest, NeedleSnapsOnceWithinOnePercentOfTheRange)
{
    NQGaugeView g;
    configureAsRateScreen(g);
    g.setValue(0, false);
    g.setValue(100);
    const double dt = 1.0 / 60;
    int guard = 0;
    // Step while still farther than 1% away; the first step that gets
    // closer than that arrives exactly.
    while (g.isNeedleMoving() && guard++ < 1000) {
        const bool arrived = g.stepNeedle(dt);
        if (!arrived) {
            // A step that reports no arrival must still be at least 1.0 away, as anything closer
            // has to snap.
            EXPECT_GE(100 - g.currentValue(), 1.0);
        }
    }
    // An exact match is expected because the snap assigns the target. It also fails if the loop
    // ran out of steps.
    EXPECT_DOUBLE_EQ(g.currentValue(), 100);
}

TEST(GaugeViewTest, OwnTimerDrivesTheNeedleHomeAndDiesWithTheView)
{
    // Held by pointer so that the test can destroy the gauge while its needle is moving.
    auto g = std::make_unique<NQGaugeView>();
    configureAsRateScreen(*g);
    g->resize(100, 100);
    g->setValue(80);
    // No stepNeedle call is made here, so the needle can only get home by the gauge's own timer
    // while waitFor waits.
    EXPECT_TRUE(plenvix::test::waitFor([&] { return !g->isNeedleMoving(); }, 20000));
    EXPECT_DOUBLE_EQ(g->currentValue(), 80);

    // Destroyed in mid-swing: no step runs afterwards.
    g->setValue(0);
    // Without a swing in progress, destroying the gauge would prove nothing.
    ASSERT_TRUE(g->isNeedleMoving());
    g.reset();
    // Gives a timer that outlived the gauge the time to fire.
    plenvix::test::spin(100);
}

TEST(GaugeViewTest, OnlyScaleAndFacePropertiesDropTheCachedBackground)
{
    NQGaugeView g;
    configureAsRateScreen(g);
    g.resize(160, 160);
    // The background is cached by painting, so a render has to come before the first check.
    render(g);
    ASSERT_TRUE(g.hasCachedBackground());

    // None of the setters up to the next check may drop the cache, nor may a new speed, so a
    // moving needle does not cause the scale to be drawn again.
    g.setNeedleWidth(0.02);
    g.setNeedleHeight(0.3);
    g.setNeedleScrewRadius(0.03);
    g.setNeedleStyle(0);
    g.setNeedleScrewStyle(0);
    g.setSpeed(2048, true);
    // This setter keeps the cache, while setInnerRimBordeWidth below, one letter shorter, drops
    // it. They are two separate methods and must not be swapped.
    g.setInnerRimBorderWidth(0.01);
    g.setValueRangeArray({QStringLiteral("x")});
    EXPECT_TRUE(g.hasCachedBackground());

    g.setScaleDivisions(8);
    EXPECT_FALSE(g.hasCachedBackground());
    // Fills the cache again. Otherwise the next check would pass on the empty cache left by the
    // previous setter.
    render(g);
    g.setInnerBackgroundStyle(0);
    EXPECT_FALSE(g.hasCachedBackground());
    render(g);
    g.setInnerRimBordeWidth(0.01);
    EXPECT_FALSE(g.hasCachedBackground());
}

// A value takes the first range whose upper bound lies above it, so 10 is already green. The last
// bound is included, so 30 is still blue and 30.1 has no colour.
TEST(GaugeViewTest, RangeColourForValue)
{
    NQGaugeView g;
    g.setRangeValues({10, 20, 30});
    g.setRangeColors({Qt::red, Qt::green, Qt::blue});
    struct Case {
        double v;
        QColor colour;
    } cases[] = {{-5, Qt::red}, {9.9, Qt::red}, {10, Qt::green}, {25, Qt::blue}, {30, Qt::blue}, {30.1, QColor()}};
    for (const Case& c : cases)
        EXPECT_EQ(g.rangeColorForValue(c.v), c.colour) << c.v;

    // Fewer colours than values: no colour rather than a read past the end.
    g.setRangeColors({Qt::red});
    // 15 falls in the second range, which has no colour now, and gives an invalid QColor. The
    // first range keeps its red.
    EXPECT_EQ(g.rangeColorForValue(15), QColor());
    EXPECT_EQ(g.rangeColorForValue(5), QColor(Qt::red));
}

TEST(GaugeViewTest, RendersEveryStyleOffscreen)
{
    NQGaugeView screen;
    configureAsRateScreen(screen);
    screen.resize(220, 220);
    // Dial 40 puts the needle at 153 degrees, towards 12 o'clock, so it stays clear of the pixel
    // sampled at 9 o'clock below.
    screen.setSpeed(20480, true);
    const QImage image = render(screen);
    EXPECT_GT(paintedPixels(image), 220 * 220 / 10);
    // The orange face disc is at the centre (under the needle screw's
    // edge, 0.07 to the left of the centre).
    const QColor face = image.pixelColor(110 - 16, 110);
    // 16 of 220 pixels is 0.073, outside the screw's radius of 0.05. The loose limits accept any
    // strongly red tone with little blue rather than one exact colour.
    EXPECT_GT(face.red(), 200);
    EXPECT_LT(face.blue(), 150);

    // The shaded face, two-tone needle, range arcs with their labels and the
    // unit text.
    NQGaugeView rich;
    rich.resize(200, 200);
    rich.setShowRangeLabels(true);
    // The bounds split the default scale of 0..240 into three equal arcs.
    rich.setRangeValues({80, 160, 240});
    rich.setRangeColors({Qt::green, Qt::yellow, Qt::red});
    rich.setRangeLabels({QStringLiteral("low"), QStringLiteral("mid"), QStringLiteral("high")});
    rich.setUnitOfMeasurement(QStringLiteral("km/h"));
    rich.setShowUnitOfMeasurement(true);
    // Set without animation, so the needle is already at mid-scale when the picture is taken.
    rich.setValue(120, false);
    EXPECT_GT(paintedPixels(render(rich)), 200 * 200 / 2);
}
