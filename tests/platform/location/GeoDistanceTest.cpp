// Our surface distance gives Qt Positioning's numbers (QGeoCoordinate::
// distanceTo, which the application no longer links): short and long
// distances, the poles, across the date line, antipodes, the edges of the
// valid range, and invalid positions (0, as Qt answers them).
#include "platform/location/GeoDistance.h"

#include <QGeoCoordinate>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

TEST(GeoDistance, GivesQtPositioningsNumbers)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double lat1, lon1, lat2, lon2;
    };
    const Case cases[] = {
        {39.915000, 116.404000, 39.915100, 116.404100}, // a step of a walk (~14 m)
        {39.9, 116.4, 39.9, 116.4},                     // the same point
        {39.9, 116.4, 31.23, 121.47},                   // city to city
        {0, 0, 0, 1},                                   // one degree on the equator
        {0, 0, 0, 180},                                 // half the equator
        {0, 0, 0, -180},
        {45, 10, -45, -170},                            // antipodes
        {90, 0, -90, 0},                                // pole to pole
        {89.999, 45, 89.999, -135},                     // across the pole
        {10, 179.9995, 10, -179.9995},                  // across the date line
        {-33.86, 151.21, 51.5, -0.12},
        {35.01, 139.0, 35.01, 139.0001},                // ~9 m
        {1e-9, 0, 0, 0},                                // below a millimetre
        {-90, -180, 90, 180},                           // the edges are valid
        {90.0001, 0, 0, 0},                             // invalid latitude
        {0, 0, -90.5, 0},
        {0, 180.5, 0, 0},                               // invalid longitude
        {0, 0, 0, -181},
        {nan, 0, 0, 0},                                 // not a number
        {0, 0, 0, nan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lat1 << "," << c.lon1 << " -> " << c.lat2 << "," << c.lon2);
        const double qt = QGeoCoordinate(c.lat1, c.lon1).distanceTo(QGeoCoordinate(c.lat2, c.lon2));
        const double ours = GeoDistance::metres(c.lat1, c.lon1, c.lat2, c.lon2);
        EXPECT_DOUBLE_EQ(ours, qt);
        // Symmetric, as Qt's is.
        EXPECT_DOUBLE_EQ(GeoDistance::metres(c.lat2, c.lon2, c.lat1, c.lon1), ours);
    }
    // The radius Qt uses: a degree on the equator.
    EXPECT_NEAR(GeoDistance::metres(0, 0, 0, 1), GeoDistance::EarthMeanRadiusMetres * M_PI / 180.0, 1e-6);
}
