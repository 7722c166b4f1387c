// The distance between two WGS-84 positions along the earth's surface: the
// haversine formula on a sphere of the earth's mean radius, 6371.0072 km, as
// Qt Positioning computes it (QGeoCoordinate::distanceTo), so that distances
// stay what they were before the application stopped linking it.
#pragma once

namespace GeoDistance {

inline constexpr double EarthMeanRadiusMetres = 6371007.2;

// Metres between (lat1, lon1) and (lat2, lon2) in degrees; 0 when either
// position is not a valid one (a latitude outside [-90, 90], a longitude
// outside [-180, 180], or not a number).
double metres(double lat1, double lon1, double lat2, double lon2);

} // namespace GeoDistance
