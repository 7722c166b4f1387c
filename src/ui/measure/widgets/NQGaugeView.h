// The round speed dial of the rate screens: a needle over a scale whose
// major marks carry labels ("0K" .. "300M" by default). A rate in kilobits
// per second is turned into a dial value from 0 to 100 over a non-linear
// scale (one tenth of the dial per label interval, calculateDegree).
//
// All drawing happens in a unit square scaled to the widget's size, so
// every length, width, radius and font size below is a fraction of the
// view's size (a square view gives a round dial). Scale angles are degrees
// measured clockwise from straight down (6 o'clock). Everything except the
// needle is rendered once into a cached image; a change of value redraws
// only the needle.
//
// Setting `value` alone moves the needle with a spring towards the new
// value, one step per tick of a timer tied to this widget, until it
// arrives (within 1% of the range, or passing over the target in a step);
// setSpeed()/setValue(v, animated) put the needle there at once.
#pragma once

#include "platform/foundation/ReceiverTimer.h"

#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QStringList>
#include <QWidget>
#include <optional>

class QPainter;

class NQGaugeView : public QWidget {
    Q_OBJECT
public:
    // Interval of the needle's motion steps, in milliseconds.
    static constexpr int NeedleStepIntervalMs = 16;
    // Rates above this many kilobits per second show as this rate.
    static constexpr float MaxDialRate = 49152.0f;

    explicit NQGaugeView(QWidget* parent = nullptr);
    ~NQGaugeView() override;

    // Sets every default again and drops the cached background.
    void initialize();
    // The rate screens' dial: 0 to 100 over 45..315 degrees, ten divisions of
    // five, a flat face and a thin flat needle.
    void applyRateDialStyle();

    // --- Face and rim (rebuild on set) ---
    bool showInnerBackground() const { return m_showInnerBackground; }
    void setShowInnerBackground(bool v);
    bool showInnerRim() const { return m_showInnerRim; }
    void setShowInnerRim(bool v);
    double innerRimWidth() const { return m_innerRimWidth; }
    void setInnerRimWidth(double v);
    double innerRimBorderWidth() const { return m_innerRimBorderWidth; }
    void setInnerRimBorderWidth(double v);   // stores only
    void setInnerRimBordeWidth(double v);    // stores and rebuilds
    int innerBackgroundStyle() const { return m_innerBackgroundStyle; }
    void setInnerBackgroundStyle(int v);     // 0 shaded face, 1 flat disc, other none

    // --- Needle (redraw on set; the background stays) ---
    double needleWidth() const { return m_needleWidth; }
    void setNeedleWidth(double v);
    double needleHeight() const { return m_needleHeight; }
    void setNeedleHeight(double v);
    double needleScrewRadius() const { return m_needleScrewRadius; }
    void setNeedleScrewRadius(double v);
    int needleStyle() const { return m_needleStyle; }
    void setNeedleStyle(int v);              // 0 two-tone, 1 flat, other none
    int needleScrewStyle() const { return m_needleScrewStyle; }
    void setNeedleScrewStyle(int v);         // 0 shaded, 1 flat, other none

    // --- Scale (rebuild on set) ---
    double scalePosition() const { return m_scalePosition; }
    void setScalePosition(double v);
    double scaleStartAngle() const { return m_scaleStartAngle; }
    void setScaleStartAngle(double v);
    double scaleEndAngle() const { return m_scaleEndAngle; }
    void setScaleEndAngle(double v);
    double scaleDivisions() const { return m_scaleDivisions; }
    void setScaleDivisions(double v);
    double scaleSubdivisions() const { return m_scaleSubdivisions; }
    void setScaleSubdivisions(double v);
    bool showScaleShadow() const { return m_showScaleShadow; }
    void setShowScaleShadow(bool v);
    // 0: minor ticks start at the outer edge; 1: centred on the major tick
    // length; 2: end where the major ticks end.
    int scalesubdivisionsaligment() const { return m_scalesubdivisionsaligment; }
    void setScalesubdivisionsaligment(int v);
    double scaleDivisionsLength() const { return m_scaleDivisionsLength; }
    void setScaleDivisionsLength(double v);
    double scaleDivisionsWidth() const { return m_scaleDivisionsWidth; }
    void setScaleDivisionsWidth(double v);
    double scaleSubdivisionsLength() const { return m_scaleSubdivisionsLength; }
    void setScaleSubdivisionsLength(double v);
    double scaleSubdivisionsWidth() const { return m_scaleSubdivisionsWidth; }
    void setScaleSubdivisionsWidth(double v);
    QColor scaleDivisionColor() const { return m_scaleDivisionColor; }
    void setScaleDivisionColor(const QColor& v);
    QColor scaleSubDivisionColor() const { return m_scaleSubDivisionColor; }
    void setScaleSubDivisionColor(const QColor& v);
    // The font of tick and range labels. Its size is in the dial's unit
    // square (a point size of 0.055 is 5.5% of the view). Without one, tick
    // labels use a bold "Helvetica" of size 0.05 and range labels a plain
    // one.
    std::optional<QFont> scaleFont() const { return m_scaleFont; }
    void setScaleFont(const QFont& font);
    void setScaleFont(const QString& family, double unitSize, int weight = QFont::Normal);
    void clearScaleFont();

    // --- Range and values (rebuild on set, except value) ---
    double rangeLabelsWidth() const { return m_rangeLabelsWidth; }
    void setRangeLabelsWidth(double v);
    double minValue() const { return m_minValue; }
    void setMinValue(double v);
    double maxValue() const { return m_maxValue; }
    void setMaxValue(double v);
    bool showRangeLabels() const { return m_showRangeLabels; }
    void setShowRangeLabels(bool v);
    double rangeLabelsFontKerning() const { return m_rangeLabelsFontKerning; }
    void setRangeLabelsFontKerning(double v);
    QList<double> rangeValues() const { return m_rangeValues; }
    void setRangeValues(const QList<double>& v);
    QList<QColor> rangeColors() const { return m_rangeColors; }
    void setRangeColors(const QList<QColor>& v);
    QStringList rangeLabels() const { return m_rangeLabels; }
    void setRangeLabels(const QStringList& v);
    QString unitOfMeasurement() const { return m_unitOfMeasurement; }
    void setUnitOfMeasurement(const QString& v);
    bool showUnitOfMeasurement() const { return m_showUnitOfMeasurement; }
    void setShowUnitOfMeasurement(bool v);
    // Labels of the major ticks, entry (tick number / 5); stored only.
    QStringList valueRangeArray() const { return m_valueRangeArray; }
    void setValueRangeArray(const QStringList& v);
    static QStringList defaultValueRangeArray();

    // --- The needle ---
    double value() const { return m_value; }
    // Clamps to [minValue, maxValue] (not a number counts as minValue) and
    // lets the needle swing there (see the file comment).
    void setValue(double v);
    // Sets value and puts the needle there at once; the flag has no effect.
    void setValue(double v, bool animated);
    // The only entry the screens use: a rate in kilobits per second.
    void setSpeed(float kbps, bool animated);

    // Rate in kilobits per second to dial value 0..100 (see file comment).
    static float calculateDegree(float rate);
    // 0 below lo, 10 at or above hi, linear between.
    static float getDegreeSegment(float x, float lo, float hi);

    double valueForTick(int tick) const;
    // The colour of the range holding the value; invalid when none.
    QColor rangeColorForValue(double v) const;

    // Drops the cached background, recomputes the layout and the scale
    // constants and requests a redraw.
    void invalidateBackground();

    // --- Layout and scale, for the painter and for inspection ---
    QPointF center() const { return m_center; }
    QRectF fullRect() const { return m_fullRect; }
    QRectF innerRimRect() const { return m_innerRimRect; }
    QRectF innerRimBorderRect() const { return m_innerRimBorderRect; }
    QRectF faceRect() const { return m_faceRect; }
    QRectF rangeLabelsRect() const { return m_rangeLabelsRect; }
    QRectF scaleRect() const { return m_scaleRect; }
    double divisionValue() const { return m_divisionValue; }
    double subdivisionAngle() const { return m_subdivisionAngle; }
    // Number of ticks drawn (major and minor).
    int tickCount() const;
    bool isMajorTick(int tick) const;
    // The label a major tick shows: "" when the label list has no entry
    // for it.
    QString labelForTick(int tick) const;
    // How far below the scale's outer edge a minor tick begins.
    double minorTickOffset() const;
    // Degrees the needle is turned for currentValue (measured as the scale).
    double needleAngle() const;

    // --- Needle motion ---
    double currentValue() const { return m_currentValue; }
    double needleVelocity() const { return m_needleVelocity; }
    double needleAcceleration() const { return m_needleAcceleration; }
    bool isNeedleMoving() const { return m_currentValue != m_value; }
    // One motion step of dt seconds; returns true when the needle arrived
    // (or was already at rest). The motion timer calls it with the time
    // since its last step.
    bool stepNeedle(double dt);
    bool hasCachedBackground() const { return !m_background.isNull(); }

    QSize sizeHint() const override { return QSize(220, 220); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void initDrawingRects();
    void initScale();
    void rebuild();
    void startNeedleMotion();
    void stopNeedleMotion();
    void onNeedleTimer();

    void drawGauge(QPainter& p);
    void drawRim(QPainter& p);
    void drawFace(QPainter& p);
    void drawText(QPainter& p);
    void drawScale(QPainter& p);
    void drawRangeLabels(QPainter& p);
    void drawStringAtContext(QPainter& p, const QString& text, const QPointF& c, double radius,
                             double startAngle, double endAngle);
    void drawNeedle(QPainter& p);
    void drawNeedleScrew(QPainter& p);
    static void rotateContext(QPainter& p, const QPointF& from, double degrees);

    bool m_showInnerBackground = true;
    bool m_showInnerRim = false;
    double m_innerRimWidth = 0.05;
    double m_innerRimBorderWidth = 0.005;
    int m_innerBackgroundStyle = 0;
    double m_needleWidth = 0.035;
    double m_needleHeight = 0.34;
    double m_needleScrewRadius = 0.04;
    int m_needleStyle = 0;
    int m_needleScrewStyle = 0;
    double m_scalePosition = 0.025;
    double m_scaleStartAngle = 30;
    double m_scaleEndAngle = 330;
    double m_scaleDivisions = 12;
    double m_scaleSubdivisions = 10;
    bool m_showScaleShadow = true;
    int m_scalesubdivisionsaligment = 0;
    double m_scaleDivisionsLength = 0.045;
    double m_scaleDivisionsWidth = 0.01;
    double m_scaleSubdivisionsLength = 0.015;
    double m_scaleSubdivisionsWidth = 0.01;
    QColor m_scaleDivisionColor;
    QColor m_scaleSubDivisionColor;
    std::optional<QFont> m_scaleFont;
    double m_rangeLabelsWidth = 0.05;
    double m_value = 0;
    double m_minValue = 0;
    double m_maxValue = 240;
    bool m_showRangeLabels = false;
    double m_rangeLabelsFontKerning = 1.0;
    QList<double> m_rangeValues;
    QList<QColor> m_rangeColors;
    QStringList m_rangeLabels;
    QString m_unitOfMeasurement;
    bool m_showUnitOfMeasurement = false;
    QStringList m_valueRangeArray;

    QPointF m_center{0.5, 0.5};
    QRectF m_fullRect, m_innerRimRect, m_innerRimBorderRect, m_faceRect, m_rangeLabelsRect, m_scaleRect;
    double m_divisionValue = 0;
    double m_subdivisionAngle = 0;

    double m_currentValue = 0;
    double m_needleVelocity = 0;
    double m_needleAcceleration = 0;
    ReceiverTimer m_needleTimer;
    QElapsedTimer m_needleClock;
    QImage m_background;
};
