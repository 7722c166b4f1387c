/*
 * Turns design rectangles into widget pixels with one factor, the view's width over 320; a placed
 * child is remembered with its design rectangle and laid out from it again on every resize, so
 * rounding does not add up.
 */
#include "ui/measure/widgets/NQDesignCanvas.h"

#include <QResizeEvent>
#include <QtMath>

NQDesignCanvas::NQDesignCanvas(QWidget* parent)
    : QWidget(parent)
{
}

qreal NQDesignCanvas::scale() const
{
    // Before the view has a width, children get their plain design size.
    return width() > 0 ? width() / DesignWidth : 1.0;
}

void NQDesignCanvas::place(QWidget* child, const QRectF& designRect, qreal fontPixels)
{
    if (!child)
        return;
    if (child->parentWidget() != this)
        child->setParent(this);
    Placement placement{child, designRect, fontPixels};
    m_placements.append(placement);
    layoutChild(placement);
}

void NQDesignCanvas::layoutChild(const Placement& placement) const
{
    // Null once the child has been deleted; its entry stays in the list and is skipped.
    if (!placement.widget)
        return;
    const qreal s = scale();
    const QRectF r = placement.rect;
    placement.widget->setGeometry(QRect(qRound(r.x() * s), qRound(r.y() * s), qRound(r.width() * s),
                                        qRound(r.height() * s)));
    if (placement.fontPixels > 0) {
        QFont font = placement.widget->font();
        // QFont rejects pixel sizes below 1, which small scales would round to.
        font.setPixelSize(qMax(1, qRound(placement.fontPixels * s)));
        placement.widget->setFont(font);
    }
}

void NQDesignCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    for (const Placement& placement : std::as_const(m_placements))
        layoutChild(placement);
}
