/*
 * Makes a canvas the scroll view's content widget and gives both the same ground colour, so that
 * the area around the canvas matches it.
 */
#include "ui/measure/widgets/NQDesignScrollView.h"

#include "ui/measure/widgets/NQDesignCanvas.h"

NQDesignScrollView::NQDesignScrollView(qreal designHeight, QWidget* parent)
    : ScrollView(parent)
{
    // The canvas comes first because setBackgroundColor() reads its palette.
    m_canvas = new NQDesignCanvas;
    m_canvas->setAutoFillBackground(true);
    setWidget(m_canvas);
    setBackgroundColor(Qt::white);
    setDesignContentHeight(designHeight);
}

void NQDesignScrollView::setBackgroundColor(const QColor& color)
{
    QPalette palette = m_canvas->palette();
    palette.setColor(QPalette::Window, color);
    m_canvas->setPalette(palette);
    palette = this->palette();
    palette.setColor(QPalette::Window, color);
    setPalette(palette);
    setAutoFillBackground(true);
}
