#include "platform/ui/ColorChange.h"

#include <QDebug>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcColorChange, "plenvix.ui")

namespace {

// A channel × 255 in single precision, truncated towards zero.
int channel255(float value)
{
    return static_cast<int>(value * 255.0f);
}

QColor fromComponents(double r, double g, double b, double a)
{
    auto clamp = [](double v) { return static_cast<float>(qBound(0.0, v, 1.0)); };
    return QColor::fromRgbF(clamp(r), clamp(g), clamp(b), clamp(a));
}

} // namespace

std::array<float, 4> ColorChange::getRGB(const QColor& color)
{
    if (!color.isValid())
        return {0.0f, 0.0f, 0.0f, 0.0f};
    const QColor rgb = color.toRgb();
    return {rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
}

QString ColorChange::canvasColorString(const QColor& color)
{
    const auto c = getRGB(color);
    return QString::asprintf("rgba(%d,%d,%d,%f)", channel255(c[0]), channel255(c[1]), channel255(c[2]),
                             static_cast<double>(c[3]));
}

QString ColorChange::webColorString(const QColor& color)
{
    const auto c = getRGB(color);
    const int r = channel255(c[0]);
    const int g = channel255(c[1]);
    const int b = channel255(c[2]);
    qCDebug(lcColorChange).noquote() << QString::asprintf("%d,%d,%d", r, g, b);
    return QString::asprintf("#%02X%02X%02X", r, g, b);
}

QColor ColorChange::lighten(const QColor& color)
{
    const auto c = getRGB(color);
    auto up = [](float v) { return v + (1.0 - v) / 6.18; };
    return fromComponents(up(c[0]), up(c[1]), up(c[2]), c[3]);
}

QColor ColorChange::darken(const QColor& color)
{
    const auto c = getRGB(color);
    return fromComponents(c[0] * 0.618, c[1] * 0.618, c[2] * 0.618, c[3]);
}

QColor ColorChange::mix(const QColor& color, const QColor& other)
{
    const auto a = getRGB(color);
    const auto b = getRGB(other);
    return fromComponents((a[0] + b[0]) / 2.0, (a[1] + b[1]) / 2.0, (a[2] + b[2]) / 2.0, (a[3] + b[3]) / 2.0);
}
