// Colour helpers for pages and drawing: a colour's red, green, blue and
// alpha as four floats, its CSS forms (the rgba form for canvas scripts and
// the six-digit hexadecimal form for style scripts), and lighter, darker
// and mixed colours. Every colour is read through its RGB form, so greys,
// HSV and CMYK colours give their true components; an invalid colour
// reads as transparent black.
#pragma once

#include <QColor>
#include <QString>
#include <array>

class ColorChange {
public:
    // Red, green, blue, alpha, each 0..1.
    static std::array<float, 4> getRGB(const QColor& color);
    // "rgba(%d,%d,%d,%f)": channels × 255 truncated, alpha with six places.
    static QString canvasColorString(const QColor& color);
    // "#RRGGBB" in upper-case hexadecimal (channels × 255 truncated); no alpha.
    static QString webColorString(const QColor& color);
    // Each channel c + (1 − c) / 6.18; alpha kept.
    static QColor lighten(const QColor& color);
    // Each channel c × 0.618; alpha kept.
    static QColor darken(const QColor& color);
    // Each of the four components the mean of the two colours'.
    static QColor mix(const QColor& color, const QColor& other);
};
