// The widget style of every screen: Fusion, with the phone's scroll
// indicator in place of the desktop scroll bar. Every scroll bar of the
// application (tables, scroll views, text views, lists) is a thin grey
// handle on no track, with no arrows and no context menu; it keeps almost
// the whole width of a 320-point screen for what it shows, where a desktop
// bar would clip the right end of rows and grids laid out to the edge. A
// press on it still pages and a drag of its handle still scrolls.
#pragma once

#include <QProxyStyle>

class PhoneStyle : public QProxyStyle {
    Q_OBJECT
public:
    // The indicator's thickness and its handle's shortest length, in points.
    static constexpr int IndicatorWidth = 4;
    static constexpr int IndicatorMinimumLength = 24;

    PhoneStyle();

    // One instance for the whole application, made on first use (the
    // application deletes it): the scroll views give it to their bars, so
    // they show the indicator whatever style the application has.
    static PhoneStyle* shared();

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                         const QWidget* widget = nullptr) const override;
    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option, const QPoint& pos,
                                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;

    // True when a scroll bar of this style shows as the thin indicator
    // (its thickness and no arrow buttons): what tests check every
    // scrolling view against.
    static bool isIndicator(const class QScrollBar* bar);
};
