/*
 * Keeps a white canvas fitted to the viewport: every resize of the view ends in fitCanvas(), which
 * works out the scale from the width and then the height from the scale.
 */
#include "ui/measure/NQDesignScrollView.h"

#include "ui/measure/NQDesignCanvas.h"

#include <QResizeEvent>
#include <QScrollBar>
#include <QtMath>

NQDesignScrollView::NQDesignScrollView(qreal designHeight, QWidget* parent)
    : QScrollArea(parent)
    , m_designHeight(designHeight)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The canvas is sized by fitCanvas() alone; a resizable widget would be sized by the scroll
    // area too.
    setWidgetResizable(false);
    m_canvas = new NQDesignCanvas;
    m_canvas->setAutoFillBackground(true);
    QPalette palette = m_canvas->palette();
    palette.setColor(QPalette::Window, Qt::white);
    m_canvas->setPalette(palette);
    // The canvas is made without a parent; the scroll area takes ownership here.
    setWidget(m_canvas);
    palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setAutoFillBackground(true);
}

void NQDesignScrollView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    fitCanvas();
}

void NQDesignScrollView::fitCanvas()
{
    // The width follows the window; the height is the design height at that
    // scale, or the whole window when that is taller.
    const int width = viewport()->width();
    // With a design height of 568, a viewport 480 wide gives scale 1.5 and a canvas at least 852
    // tall.
    const qreal scale = width / NQDesignCanvas::DesignWidth;
    const int height = qMax(viewport()->height(), qCeil(m_designHeight * scale));
    if (m_canvas->size() != QSize(width, height))
        m_canvas->resize(width, height);
}
