// A small self-drawing chart of the latest values of one measured quantity
// (delays of the ping and DNS screens, the signal strength of the network
// monitor): a dotted grid every 20 points with value labels on both sides of
// each horizontal line, a title centred at the top and a smooth orange curve
// through the values, one value every 5 points from the left edge.
//
// addValue() appends at the right; once the curve would run past the right
// edge the oldest value is dropped (one per added value), so the curve
// scrolls to the left. The view holds at most capacityForWidth(width())
// values. A value v is stored as v - valueOffset + 12; the grid labels add
// valueOffset back (the 12 stays in them). The vertical scale puts the
// largest stored value (cut to a whole number, by magnitude) 90 points
// above the bottom edge; the labels are computed from the constant 100, not
// from the view's height. Main thread only.
#pragma once

#include "ui/measure/widgets/NQBorderView.h"

#include <QList>
#include <QPainterPath>
#include <QString>
#include <QStringList>

class NQLineChartView : public NQBorderView {
    Q_OBJECT
public:
    // Points between two values of the curve and between two grid lines.
    static constexpr qreal ValueStep = 5.0;
    static constexpr qreal GridStep = 20.0;
    // Added to every stored value.
    static constexpr double StoredLift = 12.0;
    // Height above the bottom edge of the largest stored value.
    static constexpr double ScaleHeight = 90.0;
    // The largest value assumed when every stored value cuts to 0.
    static constexpr int EmptyMaximum = 100;

    explicit NQLineChartView(QWidget* parent = nullptr);

    // Appends one value (dropping the oldest when full) and redraws.
    void addValue(double value);
    // Empties the list and redraws; grid, labels and title stay.
    void removeAll();

    QString titleText() const { return m_titleText; }
    void setTitleText(const QString& text);
    int valueOffset() const { return m_valueOffset; }
    void setValueOffset(int offset);
    // Kept for callers; the drawing does not depend on it.
    bool isLinesGraph() const { return m_linesGraph; }
    void setLinesGraph(bool linesGraph) { m_linesGraph = linesGraph; }

    // The stored values, oldest first.
    const QList<double>& dataArray() const { return m_dataArray; }
    // How many values a chart of that width holds: floor(width / 5) + 1.
    static int capacityForWidth(qreal width);

    // Points per unit of stored value: 90 / the largest |trunc(value)|
    // (100 when that is 0 or nothing is stored).
    double drawScale() const;
    // The texts of the grid labels, top line first, for a chart of that
    // height (one per horizontal grid line).
    QStringList gridLabels(qreal height) const;
    // The curve through the stored values for a chart of that height; empty
    // when nothing is stored, a lone starting point for one value.
    QPainterPath curvePath(qreal height) const;

    // Draws the grid, labels, title and curve into an area of that size.
    void drawRect(QPainter& painter, const QRectF& area) const;

    static QColor curveColor();

protected:
    void drawContent(QPainter& painter, const QRectF& area) override;

private:
    QList<double> m_dataArray;
    QString m_titleText;
    int m_valueOffset = 0;
    bool m_linesGraph = false;
};
