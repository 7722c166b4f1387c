// Large anti-aliased fills drawn in bands of a few device rows.
//
// Qt's raster engine hands a fill of more than about a hundred spans (a
// circle of a hundred pixels with a gradient is one) to the global thread
// pool. The first such fill starts the pool's threads and waits for them:
// on a cold start that is milliseconds before the first frame, for a shape
// one thread draws in well under one. Clipped to a band of a few rows, a
// fill stays below that size and is drawn on the calling thread.
//
// Every band is clipped to whole device rows and the shape is rasterised
// the same way in each, so the pixels are those of one fill. Where rows do
// not fall on whole device pixels (a fractional scale, a rotation), the pen
// is one device pixel wide or thinner (Qt draws such lines with a stroker
// whose pixels depend on the clip) or the painter already clips, the shape
// is drawn once.
#pragma once

#include <QRectF>
#include <functional>

class QPainter;

namespace BandedFill {

// Device rows of one band.
inline constexpr int BandRows = 8;

// Calls paint once per band of bounds (the painter's coordinates; everything
// paint draws lies inside, pen included), with the painter clipped to the
// band, or once unclipped where bands cannot be used. The painter's clip
// is restored afterwards.
void draw(QPainter& painter, const QRectF& bounds, const std::function<void()>& paint);

} // namespace BandedFill
