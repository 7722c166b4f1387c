#include "platform/ui/BandedFill.h"

#include <QPainter>
#include <QPen>
#include <QRect>
#include <QTransform>
#include <algorithm>
#include <cmath>

namespace BandedFill {

namespace {

bool isWhole(qreal value)
{
    return value == std::floor(value);
}

} // namespace

void draw(QPainter& painter, const QRectF& bounds, const std::function<void()>& paint)
{
    const QTransform device = painter.deviceTransform();
    const qreal scale = device.m11();
    // Whole logical rows land on whole device rows only under a whole
    // scale, the same on both axes, and a whole translation.
    const bool wholeRows = device.type() <= QTransform::TxScale && scale >= 1 && device.m22() == scale
                           && isWhole(scale) && isWhole(device.dx()) && isWhole(device.dy());
    // A pen one device pixel wide or thinner is drawn by Qt's line stroker,
    // whose edge pixels depend on where the clip cuts the line.
    const QPen& pen = painter.pen();
    const bool thinPen = pen.style() != Qt::NoPen && (pen.isCosmetic() || pen.widthF() * scale <= 1);
    if (!wholeRows || thinPen || painter.hasClipping() || !bounds.isValid() || bounds.height() > 100000) {
        paint();
        return;
    }
    const int rows = std::max(1, BandRows / int(scale));
    // Anti-aliasing touches the pixel row on each side of the shape.
    const int top = int(std::floor(bounds.top())) - 1;
    const int bottom = int(std::ceil(bounds.bottom())) + 1;
    const int left = int(std::floor(bounds.left())) - 1;
    const int width = int(std::ceil(bounds.right())) + 1 - left;
    painter.save();
    for (int y = top; y < bottom; y += rows) {
        painter.setClipRect(QRect(left, y, width, rows));
        paint();
    }
    painter.restore();
}

} // namespace BandedFill
