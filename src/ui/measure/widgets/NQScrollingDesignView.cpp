/*
 * Keeps one optional child stretched over the rest of the canvas. Setting that child and resizing
 * the view both end in relayout(), which fits the content first and then converts the stored
 * design measures to pixels.
 */
#include "ui/measure/widgets/NQScrollingDesignView.h"

#include "ui/measure/widgets/NQDesignCanvas.h"

#include <QResizeEvent>

NQScrollingDesignView::NQScrollingDesignView(qreal minimumDesignHeight, QWidget* parent)
    : ScrollView(parent)
    , m_canvas(new NQDesignCanvas)
{
    m_canvas->setAutoFillBackground(true);
    QPalette palette = m_canvas->palette();
    palette.setColor(QPalette::Window, Qt::white);
    m_canvas->setPalette(palette);
    setWidget(m_canvas);
    setAutoFillBackground(true);
    setPalette(palette);
    setDesignContentHeight(minimumDesignHeight);
}

void NQScrollingDesignView::setFillChild(QWidget* child, qreal designX, qreal designTop, qreal designWidth,
                                         qreal designBottomMargin)
{
    if (child && child->parentWidget() != m_canvas)
        child->setParent(m_canvas);
    m_fill = child;
    // The rectangle's height holds the bottom margin, not a height; relayout() reads it that way.
    m_fillRect = QRectF(designX, designTop, designWidth, designBottomMargin);
    relayout();
}

void NQScrollingDesignView::resizeEvent(QResizeEvent* event)
{
    ScrollView::resizeEvent(event);
    relayout();
}

void NQScrollingDesignView::relayout()
{
    // Runs before the canvas's scale and height are read, so the child is placed by the fitted
    // size.
    fitContent();
    if (!m_fill)
        return;
    const qreal scale = m_canvas->scale();
    const int top = qRound(m_fillRect.y() * scale);
    // With scale 1.5, top 100, margin 10 and a canvas 600 high, the child runs from 150 to 585. If
    // the top lies below the bottom, its height becomes 0.
    const int bottom = m_canvas->height() - qRound(m_fillRect.height() * scale);
    m_fill->setGeometry(qRound(m_fillRect.x() * scale), top, qRound(m_fillRect.width() * scale), qMax(0, bottom - top));
}
