#include "platform/location/GeoDistance.h"

#include <cmath>

namespace {

bool isValid(double latitude, double longitude)
{
    // NaN fails both comparisons.
    return latitude >= -90.0 && latitude <= 90.0 && longitude >= -180.0 && longitude <= 180.0;
}

double radians(double degrees)
{
    return degrees * (M_PI / 180.0);
}

} // namespace

double GeoDistance::metres(double lat1, double lon1, double lat2, double lon2)
{
    if (!isValid(lat1, lon1) || !isValid(lat2, lon2))
        return 0.0;
    const double dlat = radians(lat2 - lat1);
    const double dlon = radians(lon2 - lon1);
    double haversineDlat = std::sin(dlat / 2.0);
    haversineDlat *= haversineDlat;
    double haversineDlon = std::sin(dlon / 2.0);
    haversineDlon *= haversineDlon;
    const double y = haversineDlat + std::cos(radians(lat1)) * std::cos(radians(lat2)) * haversineDlon;
    const double x = 2.0 * std::asin(std::sqrt(y));
    return x * EarthMeanRadiusMetres;
}
