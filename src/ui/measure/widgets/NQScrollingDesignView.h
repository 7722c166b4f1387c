// The view of a live screen whose last part is a list: a design canvas
// (320-point design, scaled with the width) in a ScrollView of the screen
// layer. The canvas is as high as the window, but never lower than the
// design height it needs, so in a short window the screen scrolls; the list
// (the fill child) stretches from its design top to the bottom edge and
// scrolls its own rows.
#pragma once

#include "platform/ui/ScrollView.h"

#include <QPointer>
#include <QRectF>

class NQDesignCanvas;

class NQScrollingDesignView : public ScrollView {
    Q_OBJECT
public:
    explicit NQScrollingDesignView(qreal minimumDesignHeight, QWidget* parent = nullptr);

    NQDesignCanvas* canvas() const { return m_canvas; }
    // The child that takes the rest of the height below designTop.
    void setFillChild(QWidget* child, qreal designX, qreal designTop, qreal designWidth,
                      qreal designBottomMargin = 0);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();

    NQDesignCanvas* m_canvas;
    QPointer<QWidget> m_fill;
    QRectF m_fillRect; // x, top, width, bottom margin (as height)
};
