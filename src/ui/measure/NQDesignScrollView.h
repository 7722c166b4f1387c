// The view of a screen laid out on the 320-point phone design with a design
// height: its canvas (NQDesignCanvas) fills the width and is at least the
// design height tall, scaled with the width; in a window shorter than that
// the canvas scrolls vertically.
#pragma once

#include <QScrollArea>

class NQDesignCanvas;

class NQDesignScrollView : public QScrollArea {
    Q_OBJECT
public:
    explicit NQDesignScrollView(qreal designHeight, QWidget* parent = nullptr);

    NQDesignCanvas* canvas() const { return m_canvas; }
    qreal designHeight() const { return m_designHeight; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitCanvas();

    NQDesignCanvas* m_canvas = nullptr;
    qreal m_designHeight = 0;
};
