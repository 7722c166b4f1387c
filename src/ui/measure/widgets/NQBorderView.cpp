/*
 * Paints a widget in a fixed order of background, subclass content and border, with drawContent()
 * as the step a subclass overrides.
 */
#include "ui/measure/widgets/NQBorderView.h"

#include <QPainter>

NQBorderView::NQBorderView(QWidget* parent)
    : QWidget(parent)
    , m_background(QColor::fromRgbF(0.97f, 0.97f, 0.97f, 1.0f))
{
}

QColor NQBorderView::borderColor()
{
    // The system's light grey: two thirds white.
    return QColor::fromRgbF(2.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f);
}

void NQBorderView::setBackgroundColor(const QColor& color)
{
    m_background = color;
    update();
}

void NQBorderView::drawContent(QPainter&, const QRectF&) {}

void NQBorderView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF area = rect();
    if (m_background.alpha() > 0)
        painter.fillRect(area, m_background);
    // Saving and restoring keeps a clip or transform set by the subclass from affecting the
    // border.
    painter.save();
    drawContent(painter, area);
    painter.restore();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(borderColor(), BorderWidth));
    // A pen is centred on its path, so the rectangle moves in by 0.25 on each side to keep the 0.5
    // stroke inside the widget.
    const qreal half = BorderWidth / 2;
    painter.drawRect(area.adjusted(half, half, -half, -half));
}
