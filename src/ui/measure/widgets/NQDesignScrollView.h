// The view of a screen laid out on the 320-point phone design with a design
// height: its canvas (NQDesignCanvas) fills the width and is at least the
// design height tall, scaled with the width; in a window shorter than that
// the canvas scrolls (a ScrollView of the screen layer).
#pragma once

#include "platform/ui/ScrollView.h"

class NQDesignCanvas;

class NQDesignScrollView : public ScrollView {
    Q_OBJECT
public:
    explicit NQDesignScrollView(qreal designHeight, QWidget* parent = nullptr);

    NQDesignCanvas* canvas() const { return m_canvas; }
    qreal designHeight() const { return designContentHeight(); }

    // The canvas's ground (white unless set).
    void setBackgroundColor(const QColor& color);

private:
    NQDesignCanvas* m_canvas = nullptr;
};
