#include "platform/ui/PhoneStyle.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionSlider>

namespace {

const QColor HandleColor(0xa0, 0xa0, 0xa5);

// The parts of a scroll bar, in its own coordinates: no buttons; the groove
// is the whole bar; the handle's length shows the visible share of the
// content.
QRect scrollBarPart(const QStyleOptionSlider& bar, QStyle::SubControl part)
{
    const QRect whole = bar.rect;
    const bool horizontal = bar.orientation == Qt::Horizontal;
    const int length = horizontal ? whole.width() : whole.height();
    const int range = bar.maximum - bar.minimum;
    int handle = length;
    if (range > 0) {
        const qint64 share = qint64(length) * bar.pageStep / (qint64(range) + bar.pageStep);
        handle = int(qBound(qint64(qMin(PhoneStyle::IndicatorMinimumLength, length)), share, qint64(length)));
    }
    const int start = QStyle::sliderPositionFromValue(bar.minimum, bar.maximum, bar.sliderPosition, length - handle,
                                                      bar.upsideDown);
    int from = 0;
    int to = 0; // [from, to) along the bar
    switch (part) {
    case QStyle::SC_ScrollBarGroove:
        return whole;
    case QStyle::SC_ScrollBarSlider:
        from = start;
        to = start + handle;
        break;
    case QStyle::SC_ScrollBarSubPage:
        to = start;
        break;
    case QStyle::SC_ScrollBarAddPage:
        from = start + handle;
        to = length;
        break;
    default:
        return {};
    }
    if (to <= from)
        return {};
    return horizontal ? QRect(whole.x() + from, whole.y(), to - from, whole.height())
                      : QRect(whole.x(), whole.y() + from, whole.width(), to - from);
}

} // namespace

PhoneStyle::PhoneStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

PhoneStyle* PhoneStyle::shared()
{
    static QPointer<PhoneStyle> style;
    if (!style) {
        style = new PhoneStyle;
        style->setParent(qApp);
    }
    return style;
}

int PhoneStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    case PM_ScrollBarExtent:
        return IndicatorWidth;
    case PM_ScrollBarSliderMin:
        return IndicatorMinimumLength;
    case PM_ScrollView_ScrollBarSpacing:
    case PM_ScrollView_ScrollBarOverlap:
        return 0;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int PhoneStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                          QStyleHintReturn* returnData) const
{
    // No desktop menu ("Scroll here", "Page down", ...) on the indicator.
    if (hint == SH_ScrollBar_ContextMenu)
        return false;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QRect PhoneStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                                 const QWidget* widget) const
{
    if (control == CC_ScrollBar) {
        if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option))
            return visualRect(bar->direction, bar->rect, scrollBarPart(*bar, subControl));
    }
    return QProxyStyle::subControlRect(control, option, subControl, widget);
}

QStyle::SubControl PhoneStyle::hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                                     const QPoint& pos, const QWidget* widget) const
{
    if (control == CC_ScrollBar) {
        if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
            for (SubControl part : {SC_ScrollBarSlider, SC_ScrollBarSubPage, SC_ScrollBarAddPage}) {
                if (subControlRect(control, bar, part, widget).contains(pos))
                    return part;
            }
            return SC_None;
        }
    }
    return QProxyStyle::hitTestComplexControl(control, option, pos, widget);
}

void PhoneStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                    const QWidget* widget) const
{
    if (control == CC_ScrollBar) {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (!bar)
            return;
        // No track: only the handle, and only when there is something to scroll.
        if (bar->maximum <= bar->minimum)
            return;
        const QRect handle = subControlRect(control, bar, SC_ScrollBarSlider, widget);
        if (handle.isEmpty())
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(HandleColor);
        const qreal radius = qMin(handle.width(), handle.height()) / 2.0;
        painter->drawRoundedRect(QRectF(handle), radius, radius);
        painter->restore();
        return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

bool PhoneStyle::isIndicator(const QScrollBar* bar)
{
    if (!bar)
        return false;
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.pageStep = bar->pageStep();
    option.singleStep = bar->singleStep();
    option.upsideDown = bar->invertedAppearance();
    option.subControls = QStyle::SC_All;
    const int thickness = bar->orientation() == Qt::Vertical ? bar->width() : bar->height();
    QStyle* style = bar->style();
    const bool arrows = !style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, bar).isEmpty()
        || !style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSubLine, bar).isEmpty();
    return thickness <= IndicatorWidth && !arrows;
}
