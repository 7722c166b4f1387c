/*
 * New values are stored shifted by the offset and the lift, and everything drawn is derived from
 * that list again at each paint. Adding, clearing or changing a setting only alters the fields and
 * calls update(); painting then enters through drawContent() and drawRect(), which ask
 * gridLabels() and curvePath() for their parts. Both of these take their scale from drawScale(),
 * so one large value changes the curve and the labels together. The offset takes part twice,
 * subtracted on storing and added back in the labels, so it should be set before the first value
 * is added.
 */
#include "ui/measure/widgets/NQLineChartView.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>
#include <cstdlib>

namespace {

QFont labelFont()
{
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(8);
    return font;
}

// The system's grey and light grey.
const QColor GridColor = QColor::fromRgbF(0.5f, 0.5f, 0.5f);
const QColor LabelColor = QColor::fromRgbF(2.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f);

// Draws a text with its top-left corner at the point.
void drawTextAt(QPainter& painter, const QPointF& topLeft, const QString& text)
{
    // drawText() takes the baseline as its position, so the ascent is added to turn a top edge
    // into a baseline. The painter's font must be set before this is called.
    const QFontMetricsF metrics(painter.font());
    painter.drawText(QPointF(topLeft.x(), topLeft.y() + metrics.ascent()), text);
}

} // namespace

NQLineChartView::NQLineChartView(QWidget* parent)
    : NQBorderView(parent)
{
    // The border stays; the chart itself is drawn on a clear background.
    setBackgroundColor(Qt::transparent);
}

QColor NQLineChartView::curveColor()
{
    return QColor::fromRgbF(1.0f, 0.49f, 0.18f, 1.0f);
}

// Width 100 gives 21 values, because both ends of the 20 steps carry one; width 12 gives 3. A
// negative width counts as room for one value.
int NQLineChartView::capacityForWidth(qreal width)
{
    return width < 0 ? 1 : int(std::floor(float(width) / float(ValueStep))) + 1;
}

void NQLineChartView::addValue(double value)
{
    const float count = float(m_dataArray.size());
    const float width = float(this->width());
    // Tested before appending: at width 100 the limit is 20, so a list of 21 loses one value and
    // is back at 21 after the append. An empty list never passes the test, as the width is not
    // negative.
    if (count > width / float(ValueStep))
        m_dataArray.removeFirst();
    m_dataArray.append(value - m_valueOffset + StoredLift);
    update();
}

void NQLineChartView::removeAll()
{
    m_dataArray.clear();
    update();
}

void NQLineChartView::setTitleText(const QString& text)
{
    m_titleText = text;
    update();
}

// Values already stored keep the offset they were added with, while the labels use the new one
// from the next paint on.
void NQLineChartView::setValueOffset(int offset)
{
    m_valueOffset = offset;
    update();
}

// Stored values 42 and -60.7 give a maximum of 60 and a scale of 1.5. Values between -1 and 1 all
// cut to 0, and the fallback then avoids a division by zero and gives 0.9.
double NQLineChartView::drawScale() const
{
    long long maximum = 0;
    for (double value : m_dataArray) {
        // Cut towards zero first, then the magnitude.
        const long long whole = std::llabs(static_cast<long long>(std::trunc(value)));
        maximum = std::max(maximum, whole);
    }
    if (maximum == 0)
        maximum = EmptyMaximum;
    return ScaleHeight / double(maximum);
}

QStringList NQLineChartView::gridLabels(qreal height) const
{
    const double scale = drawScale();
    QStringList labels;
    // The quotient is cut to a whole number before the offset is added. With scale 1.5 and offset
    // 0 the labels run 66, 53, 40, 26, 13, 0, and turn negative below y = 100. A line exactly at
    // the height gets no label.
    for (qreal y = 0; y < height; y += GridStep)
        labels << QString::number(static_cast<long long>((100.0 - double(y)) / scale) + m_valueOffset);
    return labels;
}

QPainterPath NQLineChartView::curvePath(qreal height) const
{
    QPainterPath path;
    if (m_dataArray.isEmpty())
        return path;
    const double scale = drawScale();
    qreal x = 0;
    qreal previousY = height - m_dataArray.first() * scale;
    path.moveTo(x, previousY);
    for (qsizetype i = 1; i < m_dataArray.size(); ++i) {
        const qreal y = height - m_dataArray.at(i) * scale;
        // Each control point has the height of its neighbouring value, so the curve is level at
        // every value and never leaves the range between two neighbours. For height 100, scale 1.5
        // and values 60 and 30 it runs from (0, 10) to (5, 55) with controls (3, 10) and (2, 55).
        path.cubicTo(QPointF(x + 3, previousY), QPointF(x + 2, y), QPointF(x + ValueStep, y));
        x += ValueStep;
        previousY = y;
    }
    return path;
}

void NQLineChartView::drawRect(QPainter& painter, const QRectF& area) const
{
    const qreal w = area.width();
    const qreal h = area.height();
    painter.save();
    painter.translate(area.topLeft());
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Set before the metrics are made, so that the widths used for right-aligning and centring
    // belong to the font that is drawn.
    painter.setFont(labelFont());
    const QFontMetricsF metrics(painter.font());

    QPen grid(GridColor, 0.4);
    grid.setDashPattern({1.0 / 0.4, 1.0 / 0.4}); // 1 point on, 1 off, in units of the line width
    grid.setDashOffset(0);

    // Horizontal grid lines with their labels on both sides.
    const QStringList labels = gridLabels(h);
    int line = 0;
    // The steps must match those in gridLabels(), since the label is found by line number. The pen
    // is set twice per round because text is drawn with the pen too.
    for (qreal y = 0; y < h; y += GridStep, ++line) {
        painter.setPen(grid);
        painter.drawLine(QPointF(0, y), QPointF(w, y));
        const QString label = labels.value(line);
        painter.setPen(LabelColor);
        drawTextAt(painter, QPointF(2.0, y + 0.005), label);
        drawTextAt(painter, QPointF(w - 2.0 - metrics.horizontalAdvance(label), y + 0.005), label);
    }
    // Vertical grid lines.
    painter.setPen(grid);
    for (qreal x = 0; x < w; x += GridStep)
        painter.drawLine(QPointF(x, 0), QPointF(x, h));

    // The title, centred at the top.
    painter.setPen(curveColor());
    drawTextAt(painter, QPointF(w / 2 - metrics.horizontalAdvance(m_titleText) / 2, 0.5), m_titleText);

    // The curve.
    const QPainterPath path = curvePath(h);
    // Qt also calls a path empty when it holds only a starting point, so a single stored value
    // draws no curve.
    if (!path.isEmpty()) {
        QPen pen(curveColor(), 2.0);
        pen.setStyle(Qt::SolidLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
    painter.restore();
}

void NQLineChartView::drawContent(QPainter& painter, const QRectF& area)
{
    drawRect(painter, area);
}
