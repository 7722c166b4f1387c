// A view laid out in design points: children are placed by rectangles of a
// 320-point-wide phone design and scaled with the view's width (fonts too),
// so a screen keeps its proportions in any window width.
#pragma once

#include <QHash>
#include <QPointer>
#include <QRectF>
#include <QWidget>

class NQDesignCanvas : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal DesignWidth = 320.0;

    explicit NQDesignCanvas(QWidget* parent = nullptr);

    // Places a child at a design rectangle; fontPixels > 0 scales its font.
    void place(QWidget* child, const QRectF& designRect, qreal fontPixels = 0);
    // Width of the view divided by the design width.
    qreal scale() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Placement {
        QPointer<QWidget> widget;
        QRectF rect;
        qreal fontPixels = 0;
    };
    void layoutChild(const Placement& placement) const;

    QList<Placement> m_placements;
};
