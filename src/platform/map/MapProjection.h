// Spherical Web Mercator as slippy-map tiles use it: world pixels at a zoom
// level (256 pixels per tile, 2^zoom tiles a side), and the conversion of a
// point between the tile datum and the map's frame when the two differ.
#pragma once

#include "platform/map/MapTypes.h"

#include <QPointF>
#include <functional>

namespace MapProjection {

constexpr double TileSize = 256.0;
constexpr double MaxLatitude = 85.05112878;

// World pixel of a point at a (fractional) zoom level; x grows east, y south.
QPointF worldPixel(const MapCoordinate& coordinate, double zoom);
// The point at a world pixel.
MapCoordinate coordinateAt(const QPointF& worldPixel, double zoom);
// The width of the world in pixels at a zoom level.
double worldSize(double zoom);

// The point p with forward(p) == target, found by fixed-point iteration
// (p += target - forward(p)) until both degrees agree within the tolerance
// or the step budget is spent. forward must be close to the identity, as
// datum shifts are.
MapCoordinate invert(const std::function<MapCoordinate(const MapCoordinate&)>& forward, const MapCoordinate& target,
                     double tolerance = 1e-8, int maxSteps = 30);

// A region of the given north-south and east-west extent in metres.
MapRegion regionWithDistance(const MapCoordinate& center, double latitudinalMetres, double longitudinalMetres);

} // namespace MapProjection
