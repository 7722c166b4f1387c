/*
 * Converts between degrees and pixels of a square Mercator world whose origin is the north-west
 * corner. Two helpers build on the same types: a numerical inverse for datum shifts, and a region
 * sized in metres. The functions keep no state.
 */
#include "platform/map/MapProjection.h"

#include <QtGlobal>
#include <cmath>
#include <numbers>

namespace MapProjection {

double worldSize(double zoom)
{
    return TileSize * std::exp2(zoom);
}

QPointF worldPixel(const MapCoordinate& coordinate, double zoom)
{
    const double size = worldSize(zoom);
    // The tangent grows without limit towards the poles; the clamp keeps y within the world.
    const double latitude = qBound(-MaxLatitude, coordinate.latitude, MaxLatitude) * std::numbers::pi / 180.0;
    const double x = (coordinate.longitude + 180.0) / 360.0 * size;
    // On the equator asinh(0) is 0, which leaves half the size: y is 128 at zoom 0.
    const double y = (1.0 - std::asinh(std::tan(latitude)) / std::numbers::pi) / 2.0 * size;
    return {x, y};
}

MapCoordinate coordinateAt(const QPointF& pixel, double zoom)
{
    const double size = worldSize(zoom);
    // The longitude is not wrapped: a pixel left of 0 gives a value below -180.
    const double longitude = pixel.x() / size * 360.0 - 180.0;
    const double n = std::numbers::pi * (1.0 - 2.0 * pixel.y() / size);
    const double latitude = std::atan(std::sinh(n)) * 180.0 / std::numbers::pi;
    return {latitude, longitude};
}

MapCoordinate invert(const std::function<MapCoordinate(const MapCoordinate&)>& forward, const MapCoordinate& target,
                     double tolerance, int maxSteps)
{
    MapCoordinate p = target;
    for (int step = 0; step < maxSteps; ++step) {
        const MapCoordinate image = forward(p);
        const double dLat = target.latitude - image.latitude;
        const double dLon = target.longitude - image.longitude;
        if (std::abs(dLat) < tolerance && std::abs(dLon) < tolerance)
            break;
        p.latitude += dLat;
        p.longitude += dLon;
    }
    // The last estimate is returned even when the steps run out before the tolerance is met.
    return p;
}

MapRegion regionWithDistance(const MapCoordinate& center, double latitudinalMetres, double longitudinalMetres)
{
    // Metres per degree on the WGS-84 ellipsoid at the centre's latitude.
    const double phi = center.latitude * std::numbers::pi / 180.0;
    const double metresPerLatDegree = 111132.92 - 559.82 * std::cos(2 * phi) + 1.175 * std::cos(4 * phi);
    const double metresPerLonDegree = 111412.84 * std::cos(phi) - 93.5 * std::cos(3 * phi);
    MapRegion region;
    region.center = center;
    region.span.latitudeDelta = latitudinalMetres / metresPerLatDegree;
    // At a pole a degree of longitude has almost no length; the full circle then replaces a huge
    // quotient.
    region.span.longitudeDelta = metresPerLonDegree > 1e-6 ? longitudinalMetres / metresPerLonDegree : 360.0;
    return region;
}

} // namespace MapProjection
