/*
 * Paints a round dial in a unit square, 0 to 1 on both axes, which the painter stretches to the
 * widget's size. Face, scale and labels are rendered into an image that is kept until a setter or
 * a resize drops it; the needle is drawn over it at each paint. setValue() with one argument sets
 * a target and lets a timer pull the shown value towards it like a spring, while setSpeed()
 * converts a rate to a dial value and jumps there. Angles count clockwise in degrees from the
 * dial's bottom.
 */
#include "ui/measure/widgets/NQGaugeView.h"

#include "core/Conversions.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QResizeEvent>
#include <cmath>

namespace {
constexpr double Pi = 3.141592653589793;
// More ticks than any dial can show; bounds the drawing loop for absurd
// division counts.
constexpr int MaxTicks = 10000;
// Text is laid out at this pixel size and scaled down into the unit square.
constexpr double TextLayoutSize = 100.0;

QColor rgba(int r, int g, int b, int a = 255) { return QColor(r, g, b, a); }
QColor orange(double alpha) { return QColor::fromRgbF(1.0f, 0.49f, 0.18f, static_cast<float>(alpha)); }

QPointF offset(const QPointF& p, double dx, double dy) { return QPointF(p.x() + dx, p.y() + dy); }

QRectF inset(const QRectF& r, double w)
{
    return QRectF(r.x() + w, r.y() + w, r.width() - 2 * w, r.height() - 2 * w);
}

// The size of a font in the unit square (its point size, else its pixel
// size).
double unitSizeOf(const QFont& font, double fallback)
{
    // QFont reports -1 for the size kind that is not in use. The number found is read as a share
    // of the dial, so 0.055 means 5.5 % of its height.
    if (font.pointSizeF() > 0)
        return font.pointSizeF();
    if (font.pixelSize() > 0)
        return font.pixelSize();
    return fallback;
}

QFont layoutFont(QFont font)
{
    // Pixel sizes are whole numbers, so a size such as 0.04 cannot be set on the font itself; the
    // painter's scale brings the text down instead.
    font.setPixelSize(static_cast<int>(TextLayoutSize));
    return font;
}

// Width of a text drawn at unitSize in the unit square.
double unitTextWidth(const QFont& font, double unitSize, const QString& text)
{
    // An advance of 240 at the layout size becomes 240 * 0.05 / 100 = 0.12 of the dial's width for
    // a unit size of 0.05.
    return QFontMetricsF(layoutFont(font)).horizontalAdvance(text) * unitSize / TextLayoutSize;
}

double unitTextHeight(const QFont& font, double unitSize)
{
    return QFontMetricsF(layoutFont(font)).height() * unitSize / TextLayoutSize;
}

// Draws text with its top-left corner at topLeft, unitSize high.
void drawUnitText(QPainter& p, const QFont& font, double unitSize, const QPointF& topLeft,
                  const QColor& colour, const QString& text)
{
    if (text.isEmpty())
        return;
    const QFont f = layoutFont(font);
    p.save();
    // The move comes before the scaling, so topLeft is still read in unit coordinates.
    p.translate(topLeft);
    p.scale(unitSize / TextLayoutSize, unitSize / TextLayoutSize);
    p.setFont(f);
    p.setPen(colour);
    // drawText() places the baseline, so the ascent is added to make topLeft the upper edge of the
    // text.
    p.drawText(QPointF(0, QFontMetricsF(f).ascent()), text);
    p.restore();
}

QFont helvetica(bool bold)
{
    QFont f(QStringLiteral("Helvetica"));
    f.setBold(bold);
    return f;
}
} // namespace

NQGaugeView::NQGaugeView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    initialize();
}

NQGaugeView::~NQGaugeView()
{
    m_needleTimer.cancel();
}

// Writes the fields directly instead of through the setters, so the rectangles and tick steps are
// derived once, at the end, from a complete set of values.
void NQGaugeView::initialize()
{
    stopNeedleMotion();
    m_showInnerBackground = true;
    m_showInnerRim = false;
    m_innerRimWidth = 0.05;
    m_innerRimBorderWidth = 0.005;
    m_innerBackgroundStyle = 0;
    m_needleWidth = 0.035;
    m_needleHeight = 0.34;
    m_needleScrewRadius = 0.04;
    m_needleStyle = 0;
    m_needleScrewStyle = 0;
    m_scalePosition = 0.025;
    m_scaleStartAngle = 30;
    m_scaleEndAngle = 330;
    m_scaleDivisions = 12;
    m_scaleSubdivisions = 10;
    m_showScaleShadow = true;
    m_scalesubdivisionsaligment = 0;
    m_scaleDivisionsLength = 0.045;
    m_scaleDivisionsWidth = 0.01;
    m_scaleSubdivisionsLength = 0.015;
    m_scaleSubdivisionsWidth = 0.01;
    m_scaleDivisionColor = QColor::fromRgbF(68 / 255.0f, 84 / 255.0f, 105 / 255.0f, 1.0f);
    m_scaleSubDivisionColor = QColor::fromRgbF(217 / 255.0f, 217 / 255.0f, 217 / 255.0f, 1.0f);
    m_scaleFont.reset();
    m_rangeLabelsWidth = 0.05;
    m_value = 0;
    m_minValue = 0;
    m_maxValue = 240;
    m_showRangeLabels = false;
    m_rangeLabelsFontKerning = 1.0;
    m_rangeValues.clear();
    m_rangeColors.clear();
    m_rangeLabels.clear();
    m_unitOfMeasurement = QString(QLatin1String(""));
    m_showUnitOfMeasurement = false;
    m_currentValue = 0;
    m_needleVelocity = 0;
    m_needleAcceleration = 0;
    m_background = QImage();
    m_valueRangeArray = defaultValueRangeArray();
    initDrawingRects();
    initScale();
    update();
}

// The labels are the edges of the bands in calculateDegree(), in the same order: "1M" stands at
// 1024 and "300M" at 307200. Changing one list without the other makes the needle disagree with
// the marks.
QStringList NQGaugeView::defaultValueRangeArray()
{
    return {QStringLiteral("0K"),   QStringLiteral("1M"),   QStringLiteral("5M"),   QStringLiteral("10M"),
            QStringLiteral("20M"),  QStringLiteral("50M"),  QStringLiteral("100M"), QStringLiteral("150M"),
            QStringLiteral("200M"), QStringLiteral("250M"), QStringLiteral("300M")};
}

// --- Setters ---------------------------------------------------------------

void NQGaugeView::rebuild() { invalidateBackground(); }

void NQGaugeView::setShowInnerBackground(bool v) { m_showInnerBackground = v; rebuild(); }
void NQGaugeView::setShowInnerRim(bool v) { m_showInnerRim = v; rebuild(); }
void NQGaugeView::setInnerRimWidth(double v) { m_innerRimWidth = v; rebuild(); }
void NQGaugeView::setInnerRimBorderWidth(double v) { m_innerRimBorderWidth = v; }
void NQGaugeView::setInnerRimBordeWidth(double v) { m_innerRimBorderWidth = v; rebuild(); }
void NQGaugeView::setInnerBackgroundStyle(int v) { m_innerBackgroundStyle = v; rebuild(); }

// The needle's setters just repaint, because the needle is not part of the cached image.
void NQGaugeView::setNeedleWidth(double v) { m_needleWidth = v; update(); }
void NQGaugeView::setNeedleHeight(double v) { m_needleHeight = v; update(); }
void NQGaugeView::setNeedleScrewRadius(double v) { m_needleScrewRadius = v; update(); }
void NQGaugeView::setNeedleStyle(int v) { m_needleStyle = v; update(); }
void NQGaugeView::setNeedleScrewStyle(int v) { m_needleScrewStyle = v; update(); }

void NQGaugeView::setScalePosition(double v) { m_scalePosition = v; rebuild(); }
void NQGaugeView::setScaleStartAngle(double v) { m_scaleStartAngle = v; rebuild(); }
void NQGaugeView::setScaleEndAngle(double v) { m_scaleEndAngle = v; rebuild(); }
void NQGaugeView::setScaleDivisions(double v) { m_scaleDivisions = v; rebuild(); }
void NQGaugeView::setScaleSubdivisions(double v) { m_scaleSubdivisions = v; rebuild(); }
void NQGaugeView::setShowScaleShadow(bool v) { m_showScaleShadow = v; rebuild(); }
void NQGaugeView::setScalesubdivisionsaligment(int v) { m_scalesubdivisionsaligment = v; rebuild(); }
void NQGaugeView::setScaleDivisionsLength(double v) { m_scaleDivisionsLength = v; rebuild(); }
void NQGaugeView::setScaleDivisionsWidth(double v) { m_scaleDivisionsWidth = v; rebuild(); }
void NQGaugeView::setScaleSubdivisionsLength(double v) { m_scaleSubdivisionsLength = v; rebuild(); }
void NQGaugeView::setScaleSubdivisionsWidth(double v) { m_scaleSubdivisionsWidth = v; rebuild(); }
void NQGaugeView::setScaleDivisionColor(const QColor& v) { m_scaleDivisionColor = v; rebuild(); }
void NQGaugeView::setScaleSubDivisionColor(const QColor& v) { m_scaleSubDivisionColor = v; rebuild(); }
void NQGaugeView::setScaleFont(const QFont& font) { m_scaleFont = font; rebuild(); }

void NQGaugeView::setScaleFont(const QString& family, double unitSize, int weight)
{
    // The point size carries a unit-square size here, which unitSizeOf() reads back when the
    // labels are drawn.
    QFont font(family);
    if (unitSize > 0)
        font.setPointSizeF(unitSize);
    font.setWeight(static_cast<QFont::Weight>(weight));
    setScaleFont(font);
}

void NQGaugeView::clearScaleFont() { m_scaleFont.reset(); rebuild(); }

void NQGaugeView::setRangeLabelsWidth(double v) { m_rangeLabelsWidth = v; rebuild(); }
// A new limit moves the marks and the needle's angle but leaves m_value alone; clamping happens in
// setValue().
void NQGaugeView::setMinValue(double v) { m_minValue = v; rebuild(); }
void NQGaugeView::setMaxValue(double v) { m_maxValue = v; rebuild(); }
void NQGaugeView::setShowRangeLabels(bool v) { m_showRangeLabels = v; rebuild(); }
void NQGaugeView::setRangeLabelsFontKerning(double v) { m_rangeLabelsFontKerning = v; rebuild(); }
void NQGaugeView::setRangeValues(const QList<double>& v) { m_rangeValues = v; rebuild(); }
void NQGaugeView::setRangeColors(const QList<QColor>& v) { m_rangeColors = v; rebuild(); }
void NQGaugeView::setRangeLabels(const QStringList& v) { m_rangeLabels = v; rebuild(); }
void NQGaugeView::setUnitOfMeasurement(const QString& v) { m_unitOfMeasurement = v; rebuild(); }
void NQGaugeView::setShowUnitOfMeasurement(bool v) { m_showUnitOfMeasurement = v; rebuild(); }
void NQGaugeView::setValueRangeArray(const QStringList& v) { m_valueRangeArray = v; }

// Drops the image and derives the geometry at once, but leaves the rendering to the next paint. A
// run of setters such as applyRateDialStyle() therefore costs one rendering, not one per call.
void NQGaugeView::invalidateBackground()
{
    m_background = QImage();
    initDrawingRects();
    initScale();
    update();
}

// --- Value and needle motion -------------------------------------------------

void NQGaugeView::setValue(double v)
{
    // NaN compares false with both limits, so it would pass the clamping below and could then
    // never equal the shown value, which is what ends the motion.
    if (std::isnan(v))
        v = m_minValue;
    if (v > m_maxValue)
        v = m_maxValue;
    else if (v < m_minValue)
        v = m_minValue;
    m_value = v;
    // A new target starts the needle from rest, even when it was still moving towards the last
    // one.
    m_needleVelocity = 0;
    m_needleAcceleration = 0;
    if (m_currentValue != m_value)
        startNeedleMotion();
    else
        stopNeedleMotion();
    update();
}

// Moves the needle at once, whatever the flag says. setValue() does the clamping but may start the
// timer, so the motion has to be stopped after it; the repaint it asked for comes later and
// already sees the new position.
void NQGaugeView::setValue(double v, bool /*animated*/)
{
    setValue(v);
    m_currentValue = m_value;
    stopNeedleMotion();
}

// Sets up the dial that calculateDegree() computes for: values 0 to 100, ten divisions of 10, one
// for each band of rates. Ten divisions of five steps over 270 degrees put the ticks 5.4 degrees
// apart.
void NQGaugeView::applyRateDialStyle()
{
    setMinValue(0);
    setMaxValue(100);
    setScaleDivisions(10);
    setScaleSubdivisions(5);
    setScaleStartAngle(45);
    setScaleEndAngle(315);
    setInnerBackgroundStyle(1);
    setShowScaleShadow(false);
    setScaleFont(QStringLiteral("AvenirNext-UltraLight"), 0.055);
    setScalesubdivisionsaligment(1);
    setScaleSubdivisionsWidth(0.002);
    setScaleSubdivisionsLength(0.03);
    setScaleDivisionsWidth(0.004);
    setScaleDivisionsLength(0.05);
    setNeedleStyle(1);
    setNeedleWidth(0.012);
    setNeedleHeight(0.4);
    setNeedleScrewStyle(1);
    setNeedleScrewRadius(0.05);
}

void NQGaugeView::setSpeed(float kbps, bool animated)
{
    setValue(calculateDegree(kbps), animated);
}

// Gives the share of the band from lo to hi that x has covered, as 0 to 10. Because x at or above
// hi is caught first, a band of no width does not divide by zero.
float NQGaugeView::getDegreeSegment(float x, float lo, float hi)
{
    if (x < lo)
        return 0.0f;
    if (x >= hi)
        return 10.0f;
    return 10.0f * (x - lo) / (hi - lo);
}

float NQGaugeView::calculateDegree(float rate)
{
    if (std::isnan(rate))
        return 0.0f;
    // The dial stops just short of the "50M" mark.
    const float x = rate > MaxDialRate ? MaxDialRate : rate;
    // Bands of unequal width get an equal 10 units on the dial, which spreads out the low rates. A
    // rate of 3072 fills the first band (10) and half of the second (10 * 2048 / 4096 = 5), so the
    // result is 15. Each band has to begin where the one before ends, or the needle would skip or
    // stall; negative rates add nothing and give 0.
    static constexpr float Bands[][2] = {
        {0, 1024},          {1024, 5120},       {5120, 10240},      {10240, 20480},
        {20480, 51200},     {51200, 102400},    {102400, 153600},   {153600, 204800},
        {204800, 256000},   {256000, 307200},
    };
    float sum = 0.0f;
    for (const auto& band : Bands)
        sum += getDegreeSegment(x, band[0], band[1]);
    return sum;
}

void NQGaugeView::startNeedleMotion()
{
    // The step after a new value starts the clock again (its dt is the
    // time since the value was set).
    m_needleClock.restart();
    // A running timer is kept; the restarted clock and the new target are enough to redirect it.
    if (m_needleTimer.isActive())
        return;
    m_needleTimer = ReceiverTimer::repeating(this, NeedleStepIntervalMs, [this] { onNeedleTimer(); });
}

// Also runs inside the timer's own callback, when stepNeedle() finds that the needle has arrived.
void NQGaugeView::stopNeedleMotion()
{
    m_needleTimer.cancel();
    m_needleTimer = ReceiverTimer();
}

void NQGaugeView::onNeedleTimer()
{
    // The step uses the measured time in seconds, not the nominal interval, so the needle covers
    // the right distance when the timer fires late.
    const double dt = m_needleClock.isValid() ? m_needleClock.nsecsElapsed() / 1e9 : 0.0;
    m_needleClock.restart();
    stepNeedle(dt);
}

// Advances the needle by dt seconds and returns true once it rests on the value.
bool NQGaugeView::stepNeedle(double dt)
{
    if (m_currentValue == m_value) {
        stopNeedleMotion();
        return true;
    }
    // The negated test also catches NaN. A step of 0 leaves the needle where it is, but the
    // arrival test still runs.
    if (!(dt > 0) || !std::isfinite(dt))
        dt = 0;
    const double before = m_value - m_currentValue;
    // A spring towards the value: the new acceleration, the old velocity.
    m_needleAcceleration = 5 * (m_value - m_currentValue);
    // The position moves before the velocity changes. From rest at 0 towards 50 with dt 0.1, the
    // first step moves nothing and sets the velocity to 250 * 0.1 * 2 = 50; the second moves the
    // needle to 5.
    m_currentValue += m_needleVelocity * dt;
    m_needleVelocity += m_needleAcceleration * dt * 2;
    const double after = m_value - m_currentValue;

    const double range = std::fabs(m_maxValue - m_minValue);
    // Arrived when close enough, and also when this step carried the needle
    // onto or past the value: the undamped spring would otherwise swing
    // past it with growing amplitude whenever the steps come slowly.
    const bool crossed = (before > 0 && after <= 0) || (before < 0 && after >= 0);
    // Close enough is 1 % of the range, so 1 on a dial from 0 to 100. A position that is no longer
    // finite also counts as arrived and is replaced by the value.
    const bool arrived = std::fabs(after) < range * 0.01 || crossed || !std::isfinite(m_currentValue);
    if (arrived) {
        // The exact copy matters: setValue() and the next step compare the two with == to tell
        // whether the needle is at rest.
        m_currentValue = m_value;
        m_needleVelocity = 0;
        m_needleAcceleration = 0;
        stopNeedleMotion();
    }
    update();
    return arrived;
}

// --- Layout and scale ------------------------------------------------------

void NQGaugeView::initDrawingRects()
{
    m_center = QPointF(0.5, 0.5);
    m_fullRect = QRectF(0, 0, 1, 1);
    // A hidden rim takes no room. Its widths are overwritten with 0, not merely ignored, so they
    // have to be set after setShowInnerRim(true).
    if (!m_showInnerRim) {
        m_innerRimBorderWidth = 0;
        m_innerRimWidth = 0;
    }
    // The rectangles are nested from the outside in, each cut from one computed before it, so this
    // order must hold. With no rim and no range labels, a scale position of 0.025 puts the outer
    // ends of the ticks 0.025 below the top edge.
    m_innerRimRect = m_fullRect;
    m_innerRimBorderRect = inset(m_innerRimRect, m_innerRimBorderWidth);
    m_faceRect = inset(m_innerRimRect, m_innerRimWidth);
    m_rangeLabelsRect = m_showRangeLabels ? inset(m_faceRect, m_rangeLabelsWidth) : m_faceRect;
    m_scaleRect = inset(m_rangeLabelsRect, m_scalePosition);
}

void NQGaugeView::initScale()
{
    const double ticks = m_scaleDivisions * m_scaleSubdivisions;
    // With 12 divisions of 10 steps, a range of 240 gives 20 per division, and 300 degrees give
    // 2.5 per tick.
    m_divisionValue = m_scaleDivisions != 0 ? (m_maxValue - m_minValue) / m_scaleDivisions : 0;
    m_subdivisionAngle = ticks != 0 ? (m_scaleEndAngle - m_scaleStartAngle) / ticks : 0;
    // Infinite limits or counts end up as 0, a case that isMajorTick() handles separately.
    if (!std::isfinite(m_divisionValue))
        m_divisionValue = 0;
    if (!std::isfinite(m_subdivisionAngle))
        m_subdivisionAngle = 0;
}

int NQGaugeView::tickCount() const
{
    // One tick more than there are steps, so that the scale also has a mark at its end angle: 10 *
    // 5 + 1 = 51.
    const double n = m_scaleDivisions * m_scaleSubdivisions + 1;
    // Written as a negation so that NaN is turned away together with negative counts.
    if (!(n >= 0))
        return 0;
    // The limit is applied before the conversion, since converting a double too large for int is
    // undefined.
    return n > MaxTicks ? MaxTicks : static_cast<int>(n);
}

double NQGaugeView::valueForTick(int tick) const
{
    if (m_scaleSubdivisions == 0)
        return m_minValue;
    // On the rate dial, tick 7 stands for 7 * (10 / 5) + 0 = 14.
    return tick * (m_divisionValue / m_scaleSubdivisions) + m_minValue;
}

bool NQGaugeView::isMajorTick(int tick) const
{
    const int division = Conversions::clampToInt32(m_divisionValue);
    // A division of 0 would make the remainder at the end divide by zero.
    if (division == 0) {
        // A range smaller than one per division: every subdivision-th tick
        // is a major one.
        const int subdivisions = Conversions::clampToInt32(m_scaleSubdivisions);
        return subdivisions <= 0 || tick % subdivisions == 0;
    }
    // The test works on whole numbers: on the rate dial tick 5 has the value 10 and is major,
    // while tick 7 has 14, leaves 4 and is minor.
    const int v = Conversions::clampToInt32(valueForTick(tick));
    return v % division == 0;
}

QString NQGaugeView::labelForTick(int tick) const
{
    // The 5 is fixed and matches the subdivisions set in applyRateDialStyle(): tick 5 gets entry
    // 1, "1M", and tick 50 gets entry 10, "300M".
    const int index = tick / 5;
    // The tick itself is tested because -3 / 5 is 0 in C++, so the index would not reveal a small
    // negative tick.
    if (tick < 0 || index >= m_valueRangeArray.size())
        return QString(QLatin1String(""));
    return m_valueRangeArray.at(index);
}

// Tells how far a minor tick is moved inwards against a major one: 0 lines up their outer ends, 1
// centres it and 2 lines up the inner ends. Lengths of 0.05 and 0.03 give 0.01 when centred.
double NQGaugeView::minorTickOffset() const
{
    switch (m_scalesubdivisionsaligment) {
    case 1:
        return (m_scaleDivisionsLength - m_scaleSubdivisionsLength) / 2;
    case 2:
        return m_scaleDivisionsLength - m_scaleSubdivisionsLength;
    default:
        return 0;
    }
}

double NQGaugeView::needleAngle() const
{
    const double range = m_maxValue - m_minValue;
    if (range == 0)
        return m_scaleStartAngle;
    // Uses the moving value, not the target. A value of 50 on a dial from 0 to 100 and 45 to 315
    // degrees gives 180, the top.
    return (m_currentValue - m_minValue) / range * (m_scaleEndAngle - m_scaleStartAngle) + m_scaleStartAngle;
}

// The range values are rising upper limits, exclusive except for the last. With 30, 60 and 100,
// the value 30 takes the second colour, 100 the third, and 101 gets an invalid colour, for which
// drawScale() uses its own.
QColor NQGaugeView::rangeColorForValue(double v) const
{
    const qsizetype n = m_rangeValues.size();
    auto colourAt = [this](qsizetype i) { return i < m_rangeColors.size() ? m_rangeColors.at(i) : QColor(); };
    for (qsizetype i = 0; i + 1 < n; ++i) {
        if (v < m_rangeValues.at(i))
            return colourAt(i);
    }
    if (n > 0 && v <= m_rangeValues.at(n - 1))
        return colourAt(n - 1);
    return QColor();
}

// --- Drawing ---------------------------------------------------------------

void NQGaugeView::rotateContext(QPainter& p, const QPointF& from, double degrees)
{
    // Turns what is drawn afterwards around the given point, clockwise for positive degrees.
    // Repeated calls add up until the painter is restored.
    p.translate(from);
    p.rotate(degrees);
    p.translate(-from);
}

void NQGaugeView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_background = QImage(); // rendered for the old size
}

void NQGaugeView::paintEvent(QPaintEvent*)
{
    const double w = width();
    const double h = height();
    if (w <= 0 || h <= 0)
        return;
    if (m_background.isNull()) {
        // The image has as many pixels as the screen uses for the widget, while the ratio set on
        // it lets the painter go on working in widget units; text and ticks stay sharp on dense
        // screens.
        const qreal dpr = devicePixelRatioF();
        QImage image(QSize(qCeil(w * dpr), qCeil(h * dpr)), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        QPainter bp(&image);
        bp.setRenderHint(QPainter::Antialiasing);
        bp.setRenderHint(QPainter::TextAntialiasing);
        bp.scale(w, h);
        drawGauge(bp);
        // The painter is ended before the assignment, so that the image is shared rather than
        // copied while still being painted on.
        bp.end();
        m_background = image;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The image is in widget units, so it is drawn before the painter is scaled to the unit square
    // for the needle.
    p.drawImage(QPointF(0, 0), m_background);
    p.scale(w, h);
    drawNeedle(p);
}

void NQGaugeView::drawGauge(QPainter& p)
{
    // The face's clip stays in force for the rest of the background.
    drawRim(p);
    if (m_showInnerBackground)
        drawFace(p);
    if (m_showUnitOfMeasurement)
        drawText(p);
    drawScale(p);
    if (m_showRangeLabels)
        drawRangeLabels(p);
}

void NQGaugeView::drawRim(QPainter&)
{
    // The rim only narrows the face; it is not drawn.
}

void NQGaugeView::drawFace(QPainter& p)
{
    // This style is a plain disc of radius 0.24 around the centre. It sets no clip and does not
    // depend on the face rectangle.
    if (m_innerBackgroundStyle == 1) {
        p.setPen(Qt::NoPen);
        p.setBrush(orange(0.8));
        p.drawEllipse(QRectF(m_center.x() - 0.24, m_center.y() - 0.24, 0.48, 0.48));
        return;
    }
    if (m_innerBackgroundStyle != 0)
        return;

    QPainterPath face;
    face.addEllipse(m_faceRect);
    // The clip cuts the square fills below to the round face.
    p.setClipPath(face, Qt::IntersectClip);
    const double radius = m_faceRect.width() / 2;

    QRadialGradient base(m_center, radius);
    base.setColorAt(0.35, rgba(96, 96, 96));
    base.setColorAt(0.96, rgba(68, 68, 68));
    base.setColorAt(0.99, rgba(32, 32, 32));
    p.fillRect(m_fullRect, base);

    // The second gradient is translucent, so the grey one beneath shows through its tint.
    QRadialGradient tint(m_center, radius);
    tint.setColorAt(0.6, rgba(40, 96, 170, 60));
    tint.setColorAt(0.85, rgba(15, 34, 98, 80));
    tint.setColorAt(0.96, rgba(0, 0, 0, 120));
    tint.setColorAt(0.99, rgba(0, 0, 0, 140));
    p.fillRect(m_fullRect, tint);

    QPen rim(rgba(81, 84, 89, 160));
    // Pen widths are in unit coordinates too, so lines grow with the dial.
    rim.setWidthF(0.005);
    p.setPen(rim);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(m_faceRect);
}

void NQGaugeView::drawText(QPainter& p)
{
    const QFont font = helvetica(false);
    const double size = 0.04;
    const double w = unitTextWidth(font, size, m_unitOfMeasurement);
    drawUnitText(p, font, size, QPointF(0.5 - w / 2, 0.6), Qt::white, m_unitOfMeasurement);
}

void NQGaugeView::drawScale(QPainter& p)
{
    p.save();
    // The painter is turned under a fixed vertical line at x = 0.5 instead of computing the ends
    // of each tick; the extra 180 takes the start from the top to the bottom.
    rotateContext(p, m_center, m_scaleStartAngle + 180);
    const bool useRanges = !m_rangeValues.isEmpty() && !m_rangeColors.isEmpty();
    const QFont labelFont = m_scaleFont.value_or(helvetica(true));
    const double labelSize = m_scaleFont ? unitSizeOf(*m_scaleFont, 0.05) : 0.05;
    const double top = m_scaleRect.top();
    const double minorOffset = minorTickOffset();

    const int ticks = tickCount();
    for (int i = 0; i < ticks; ++i) {
        const double v = valueForTick(i);
        QColor rangeColour = useRanges ? rangeColorForValue(v) : QColor();
        if (isMajorTick(i)) {
            const QColor colour = rangeColour.isValid() ? rangeColour : m_scaleDivisionColor;
            QPen pen(colour);
            pen.setWidthF(m_scaleDivisionsWidth);
            // Qt's default square cap would lengthen the tick by half the pen's width at both
            // ends.
            pen.setCapStyle(Qt::FlatCap);
            p.setPen(pen);
            p.drawLine(QPointF(0.5, top), QPointF(0.5, top + m_scaleDivisionsLength));
            const QString label = labelForTick(i);
            if (!label.isEmpty()) {
                const double w = unitTextWidth(labelFont, labelSize, label);
                // The label is centred under the inner end of its tick and turns with the scale,
                // so it stands upright at the top of the dial.
                drawUnitText(p, labelFont, labelSize, QPointF(0.5 - w / 2, top + m_scaleDivisionsLength + 0.005),
                             colour, label);
            }
        } else {
            const QColor colour = rangeColour.isValid() ? rangeColour : m_scaleSubDivisionColor;
            QPen pen(colour);
            pen.setWidthF(m_scaleSubdivisionsWidth);
            pen.setCapStyle(Qt::FlatCap);
            p.setPen(pen);
            p.drawLine(QPointF(0.5, top + minorOffset),
                       QPointF(0.5, top + m_scaleSubdivisionsLength + minorOffset));
        }
        // Runs for major and minor ticks alike, since the turns made so far are what places the
        // next tick.
        rotateContext(p, m_center, m_subdivisionAngle);
    }
    p.restore();
}

void NQGaugeView::drawRangeLabels(QPainter& p)
{
    p.save();
    // Qt's arcs start at three o'clock, so 90 degrees more, not 180, bring their zero to the
    // bottom.
    rotateContext(p, m_center, m_scaleStartAngle + 90);
    const double range = m_maxValue - m_minValue;
    const double span = m_scaleEndAngle - m_scaleStartAngle;
    // The shortest list decides, so an entry lacking a value, colour or label is left out.
    const qsizetype n = std::min({m_rangeValues.size(), m_rangeColors.size(), m_rangeLabels.size()});
    double previous = 0;
    for (qsizetype i = 0; i < n && range != 0; ++i) {
        const double angle = (m_rangeValues.at(i) - m_minValue) / range * span;
        // The pen is centred on this radius, so half of the band's width lies on either side of
        // it.
        const double radius = m_rangeLabelsRect.width() / 2 + 0.01;
        QPainterPath arc;
        const QRectF box(m_center.x() - radius, m_center.y() - radius, 2 * radius, 2 * radius);
        // Qt's angles run counter-clockwise on screen; the scale's clockwise.
        arc.arcMoveTo(box, -previous);
        arc.arcTo(box, -previous, -(angle - previous));
        QPen pen(m_rangeColors.at(i));
        pen.setWidthF(m_rangeLabelsWidth);
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(arc);
        drawStringAtContext(p, m_rangeLabels.at(i), m_center, m_rangeLabelsRect.width() / 2 + 0.008, previous,
                            angle);
        // The next band begins where this one ended, which requires rising range values.
        previous = angle;
    }
    p.restore();
}

void NQGaugeView::drawStringAtContext(QPainter& p, const QString& text, const QPointF& c, double radius,
                                      double startAngle, double endAngle)
{
    if (text.isEmpty() || radius <= 0)
        return;
    const QFont font = m_scaleFont.value_or(helvetica(false));
    const double size = m_scaleFont ? unitSizeOf(*m_scaleFont, 0.05) : 0.05;
    // A length along the circle as an angle in degrees.
    auto angleOf = [&](double length) { return length / radius * m_rangeLabelsFontKerning * 180.0 / Pi; };

    double textLength = 0;
    // The letters are measured singly because they are also drawn singly; the width of the whole
    // text could differ through kerning.
    for (const QChar ch : text)
        textLength += unitTextWidth(font, size, QString(ch));
    const double letterHeight = unitTextHeight(font, size);

    p.save();
    // Centres the text in its band: if the band spans 135 degrees and the text takes 35, it starts
    // 50 degrees in.
    rotateContext(p, c, startAngle + ((endAngle - startAngle) - angleOf(textLength)) / 2);
    double running = 0;
    for (const QChar ch : text) {
        const QString letter(ch);
        const double w = unitTextWidth(font, size, letter);
        // Half the letter's width goes before its position and half after, so that the angle
        // points to its middle.
        running += w / 2;
        const double a = angleOf(running);
        const double r = radius - letterHeight / 2;
        const QPointF at(c.x() + r * std::cos(a * Pi / 180), c.y() + r * std::sin(a * Pi / 180));
        p.save();
        p.translate(at);
        // At angle 0 the letter sits at three o'clock; a quarter turn makes its top face outwards.
        p.rotate(a + 90);
        drawUnitText(p, font, size, QPointF(-w / 2, -letterHeight / 2), Qt::white, letter);
        p.restore();
        running += w / 2;
    }
    p.restore();
}

void NQGaugeView::drawNeedle(QPainter& p)
{
    p.save();
    // The needle is built pointing up, which is 180 degrees in the dial's own count.
    rotateContext(p, m_center, needleAngle() + 180);
    const QPointF c = m_center;
    const QPointF tip = offset(c, 0, -m_needleHeight);
    if (m_needleStyle == 0) {
        p.setPen(Qt::NoPen);
        // The two halves share the edge from the centre to the tip, and their different reds make
        // it look like a ridge.
        const QPointF left[] = {c, offset(c, -m_needleWidth, 0), tip};
        p.setBrush(rgba(176, 10, 19));
        p.drawPolygon(left, 3);
        const QPointF right[] = {c, offset(c, m_needleWidth, 0), tip};
        p.setBrush(rgba(252, 18, 30));
        p.drawPolygon(right, 3);
    } else if (m_needleStyle == 1) {
        const QPointF needle[] = {offset(c, -m_needleWidth, 0), offset(c, m_needleWidth, 0), tip};
        // Its shadow: a faint copy slightly up and to the left.
        p.translate(-0.008, -0.008);
        QPen shadowPen(rgba(0, 0, 0, 20));
        shadowPen.setWidthF(0.004);
        p.setPen(shadowPen);
        p.setBrush(rgba(0, 0, 0, 40));
        p.drawPolygon(needle, 3);
        // Takes the shadow's shift back, so that the needle itself turns around the dial's centre.
        p.translate(0.008, 0.008);
        QPen pen(orange(1.0));
        pen.setWidthF(0.004);
        p.setPen(pen);
        p.setBrush(orange(1.0));
        p.drawPolygon(needle, 3);
    }
    // Drawn last to cover the foot of the needle; it is drawn whatever the needle style is.
    drawNeedleScrew(p);
    p.restore();
}

void NQGaugeView::drawNeedleScrew(QPainter& p)
{
    const double r = m_needleScrewRadius;
    const QRectF circle(m_center.x() - r, m_center.y() - r, 2 * r, 2 * r);
    if (m_needleScrewStyle == 0) {
        // The clip must end before the outline is drawn, or the outer half of its stroke would be
        // cut off.
        p.save();
        QPainterPath path;
        path.addEllipse(circle);
        p.setClipPath(path, Qt::IntersectClip);
        // The gradient is twice as wide as the screw, so just its inner half shows: the grey rises
        // from 171 near the centre to about 215 at the edge.
        QRadialGradient g(m_center, 2 * r);
        g.setColorAt(0.05, rgba(171, 171, 171));
        g.setColorAt(0.9, rgba(255, 255, 255));
        g.setColorAt(1.0, rgba(171, 171, 171));
        p.fillRect(circle, g);
        p.restore();
        QPen pen(rgba(81, 84, 89, 100));
        pen.setWidthF(0.005);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(circle);
    } else if (m_needleScrewStyle == 1) {
        p.setPen(Qt::NoPen);
        p.setBrush(rgba(68, 84, 105));
        p.drawEllipse(circle);
    }
}
