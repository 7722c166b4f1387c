/*
 * Scrolls a canvas that is as wide as the viewport and at least the scaled minimum height, and
 * stretches one child down to a fixed margin above the canvas bottom. Setting the child and
 * resizing the view both go through relayout(), so the child follows each change of size.
 */
#include "ui/measure/NQScrollingDesignView.h"

#include "ui/measure/NQDesignCanvas.h"

#include <QResizeEvent>
#include <QScrollBar>

NQScrollingDesignView::NQScrollingDesignView(qreal minimumDesignHeight, QWidget* parent)
    : QScrollArea(parent)
    , m_canvas(new NQDesignCanvas)
    , m_minimumDesignHeight(minimumDesignHeight)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(false);
    m_canvas->setAutoFillBackground(true);
    QPalette palette = m_canvas->palette();
    palette.setColor(QPalette::Window, Qt::white);
    m_canvas->setPalette(palette);
    setWidget(m_canvas);
    setAutoFillBackground(true);
    setPalette(palette);
}

void NQScrollingDesignView::setFillChild(QWidget* child, qreal designX, qreal designTop, qreal designWidth,
                                         qreal designBottomMargin)
{
    if (child && child->parentWidget() != m_canvas)
        child->setParent(m_canvas);
    m_fill = child;
    // The rectangle's height field holds the bottom margin, not a height; relayout() reads it that
    // way.
    m_fillRect = QRectF(designX, designTop, designWidth, designBottomMargin);
    relayout();
}

void NQScrollingDesignView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    relayout();
}

void NQScrollingDesignView::relayout()
{
    const int width = viewport()->width();
    if (width <= 0)
        return;
    const qreal scale = width / NQDesignCanvas::DesignWidth;
    const int height = qMax(viewport()->height(), qRound(m_minimumDesignHeight * scale));
    m_canvas->resize(width, height);
    if (m_fill) {
        const int top = qRound(m_fillRect.y() * scale);
        // At scale 1.5 on a canvas 900 tall, a design top of 100 and a margin of 40 give top 150
        // and bottom 840, so the child is 690 tall.
        const int bottom = height - qRound(m_fillRect.height() * scale);
        // On a short canvas the margin can end above the top; the height then stays at zero.
        m_fill->setGeometry(qRound(m_fillRect.x() * scale), top, qRound(m_fillRect.width() * scale),
                            qMax(0, bottom - top));
    }
}
