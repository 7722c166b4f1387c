// Coordinate conversion against pinned coordinate pairs and against an
// independent long-double reference of the WGS-84 -> GCJ-02 -> BD-09
// algorithm, inside and outside the conversion rectangle. The square-root
// term of both offsets is taken of x truncated toward zero to an integer.
#include "radio/NQWGS84TOGCJ02.h"

#include <gtest/gtest.h>
#include <cmath>

namespace {

constexpr double kTolerance = 1e-8;

// The algorithm written independently: the periodic terms are summed first
// and all arithmetic is in long double.
struct Reference {
    using R = long double;
    static constexpr R pi = 3.14159265358979323846264338327950288L;
    static constexpr R a = 6378245.0L;
    static constexpr R ee = 0.00669342162296594323L;

    // The bounds are the published decimal values as doubles.
    static bool outside(double lat, double lon)
    {
        return !(lon >= 72.004 && lon <= 137.8347 && lat >= 0.8293 && lat <= 55.8271);
    }

    static void wgsToGcj(double latIn, double lonIn, double* latOut, double* lonOut)
    {
        const R lat = latIn, lon = lonIn;
        if (outside(latIn, lonIn)) {
            *latOut = latIn;
            *lonOut = lonIn;
            return;
        }
        const R x = lon - 105.0L, y = lat - 35.0L;
        const R shared = 20.0L * sinl(6.0L * x * pi) + 20.0L * sinl(2.0L * x * pi);
        R dLat = shared + 20.0L * sinl(y * pi) + 40.0L * sinl(y * pi / 3.0L)
            + 160.0L * sinl(y * pi / 12.0L) + 320.0L * sinl(y * pi / 30.0L);
        R dLon = shared + 20.0L * sinl(x * pi) + 40.0L * sinl(x * pi / 3.0L)
            + 150.0L * sinl(x * pi / 12.0L) + 300.0L * sinl(x * pi / 30.0L);
        dLat = dLat * 2.0L / 3.0L - 100.0L + 2.0L * x + 3.0L * y + 0.2L * y * y + 0.1L * x * y
            + 0.2L * sqrtl(fabsl(truncl(x)));
        dLon = dLon * 2.0L / 3.0L + 300.0L + x + 2.0L * y + 0.1L * x * x + 0.1L * x * y
            + 0.1L * sqrtl(fabsl(truncl(x)));
        const R rad = lat / 180.0L * pi;
        const R magic = 1.0L - ee * sinl(rad) * sinl(rad);
        const R sqrtMagic = sqrtl(magic);
        dLat = dLat * 180.0L / (a * (1.0L - ee) / (magic * sqrtMagic) * pi);
        dLon = dLon * 180.0L / (a / sqrtMagic * cosl(rad) * pi);
        *latOut = static_cast<double>(lat + dLat);
        *lonOut = static_cast<double>(lon + dLon);
    }

    static void gcjToBd(double latIn, double lonIn, double* latOut, double* lonOut)
    {
        const R x = lonIn, y = latIn;
        const R xPi = pi * 3000.0L / 180.0L;
        const R z = sqrtl(x * x + y * y) + 0.00002L * sinl(y * xPi);
        const R theta = atan2l(y, x) + 0.000003L * cosl(x * xPi);
        *latOut = static_cast<double>(z * sinl(theta) + 0.006L);
        *lonOut = static_cast<double>(z * cosl(theta) + 0.0065L);
    }
};

} // namespace

TEST(NQWGS84TOGCJ02, MatchesPinnedPairs)
{
    struct Pair { const char* place; double lat, lon, expectedLat, expectedLon; };
    // WGS-84 -> GCJ-02, computed once in double precision with the truncated
    // square-root term. Beijing differs from the pairs that the common open
    // implementations publish (39.91640428150164, 116.41024449916938) by
    // about 1e-7 degrees: they take the root of |x| itself.
    const Pair wgsToGcj[] = {
        {"Beijing", 39.915, 116.404, 39.916404172786095, 116.41024442857832},
        {"Shanghai", 31.1774276, 121.5272106, 31.175303865733845, 121.53154179064457},
        {"Shenzhen", 22.543847, 113.912316, 22.540795848285676, 113.9171763282846},
        {"x = 0.5", 30.0, 105.5, 29.997331140849418, 105.5035285405575},
        {"x = 2.5", 35.0, 107.5, 34.999146250076535, 107.5048480062388},
        {"x = -2.9", 25.0, 102.1, 24.997227794008541, 102.10164384446924},
        {"west edge", 40.0, 72.004, 40.000239430523962, 72.008238459897214},
    };
    for (const Pair& p : wgsToGcj) {
        const NQCoordinate2D gcj = NQWGS84TOGCJ02::transformFromWGSToGCJ({p.lat, p.lon});
        EXPECT_NEAR(gcj.latitude, p.expectedLat, 1e-11) << p.place;
        EXPECT_NEAR(gcj.longitude, p.expectedLon, 1e-11) << p.place;
    }
    // GCJ-02 -> BD-09 of the Beijing centre point.
    const NQCoordinate2D bd = NQWGS84TOGCJ02::transformFromGCJToDB09({39.915, 116.404});
    EXPECT_NEAR(bd.latitude, 39.92133699351021, kTolerance);
    EXPECT_NEAR(bd.longitude, 116.41036949371029, kTolerance);
}

TEST(NQWGS84TOGCJ02, SquareRootTermIsOfTheTruncatedInteger)
{
    // Each offset minus its polynomial and periodic parts leaves the root
    // term: 0.2 r(x) for the latitude, 0.1 r(x) for the longitude.
    const double pi = 3.141592653589793;
    auto latWithoutRoot = [pi](double x, double y) {
        return -100.0 + 2.0 * x + 3.0 * y + 0.2 * y * y + 0.1 * x * y
            + (20.0 * std::sin(6.0 * x * pi) + 20.0 * std::sin(2.0 * x * pi)) * 2.0 / 3.0
            + (20.0 * std::sin(y * pi) + 40.0 * std::sin(y / 3.0 * pi)) * 2.0 / 3.0
            + (160.0 * std::sin(y / 12.0 * pi) + 320.0 * std::sin(y * pi / 30.0)) * 2.0 / 3.0;
    };
    auto lonWithoutRoot = [pi](double x, double y) {
        return 300.0 + x + 2.0 * y + 0.1 * x * x + 0.1 * x * y
            + (20.0 * std::sin(6.0 * x * pi) + 20.0 * std::sin(2.0 * x * pi)) * 2.0 / 3.0
            + (20.0 * std::sin(x * pi) + 40.0 * std::sin(x / 3.0 * pi)) * 2.0 / 3.0
            + (150.0 * std::sin(x / 12.0 * pi) + 300.0 * std::sin(x / 30.0 * pi)) * 2.0 / 3.0;
    };
    struct Case { double x, root; };
    const Case cases[] = {
        {0.0, 0.0}, {0.5, 0.0}, {-0.999, 0.0}, {0.999, 0.0}, {1.0, 1.0}, {2.5, std::sqrt(2.0)},
        {2.9, std::sqrt(2.0)}, {-2.9, std::sqrt(2.0)}, {11.404, std::sqrt(11.0)}, {-32.996, std::sqrt(32.0)},
    };
    for (const Case& c : cases) {
        const double y = 4.915;
        EXPECT_NEAR(NQWGS84TOGCJ02::transformLatWithX(c.x, y) - latWithoutRoot(c.x, y), 0.2 * c.root, 1e-12)
            << "x = " << c.x;
        EXPECT_NEAR(NQWGS84TOGCJ02::transformLonWithX(c.x, y) - lonWithoutRoot(c.x, y), 0.1 * c.root, 1e-12)
            << "x = " << c.x;
    }
}

TEST(NQWGS84TOGCJ02, MatchesTheReferenceInsideAndOutsideTheRectangle)
{
    struct Point { const char* what; double lat, lon; };
    const Point points[] = {
        {"Beijing", 39.9087, 116.3975},
        {"Urumqi", 43.8256, 87.6168},
        {"Harbin", 45.8038, 126.5349},
        {"Sanya", 18.2528, 109.5119},
        {"Lhasa", 29.6500, 91.1000},
        {"x between -1 and 1", 30.0, 105.5},
        {"x exactly 0", 30.0, 105.0},
        {"x negative", 25.0, 100.25},
        {"x = 2.5", 35.0, 107.5},
        {"west edge", 40.0, 72.004},
        {"east edge", 40.0, 137.8347},
        {"south edge", 0.8293, 110.0},
        {"north edge", 55.8271, 110.0},
        {"just west", 40.0, 72.0039999},
        {"just east", 40.0, 137.8347001},
        {"just south", 0.8292999, 110.0},
        {"just north", 55.8271001, 110.0},
        {"Nagoya, inside the rectangle", 35.1815, 136.9066},
        {"Tokyo", 35.6895, 139.6917},
        {"London", 51.5074, -0.1278},
        {"null island", 0.0, 0.0},
        {"Sydney", -33.8688, 151.2093},
        {"longitude 140", 40.0, 140.0},
        {"antimeridian", 10.0, 180.0},
    };
    for (const Point& p : points) {
        double refLat = 0, refLon = 0, refBdLat = 0, refBdLon = 0;
        Reference::wgsToGcj(p.lat, p.lon, &refLat, &refLon);
        Reference::gcjToBd(refLat, refLon, &refBdLat, &refBdLon);

        const NQCoordinate2D gcj = NQWGS84TOGCJ02::transformFromWGSToGCJ({p.lat, p.lon});
        const NQCoordinate2D bd = NQWGS84TOGCJ02::transformFromGCJToDB09(gcj);
        EXPECT_NEAR(gcj.latitude, refLat, kTolerance) << p.what;
        EXPECT_NEAR(gcj.longitude, refLon, kTolerance) << p.what;
        EXPECT_NEAR(bd.latitude, refBdLat, kTolerance) << p.what;
        EXPECT_NEAR(bd.longitude, refBdLon, kTolerance) << p.what;
        EXPECT_EQ(NQWGS84TOGCJ02::isLocationOutOfChina({p.lat, p.lon}), Reference::outside(p.lat, p.lon))
            << p.what;
    }
}

TEST(NQWGS84TOGCJ02, OutsideTheRectangleOnlyTheBd09StepApplies)
{
    const NQCoordinate2D outside[] = {{40.0, 140.0}, {51.5074, -0.1278}, {-33.8688, 151.2093}, {0.0, 0.0}};
    for (const NQCoordinate2D& p : outside) {
        EXPECT_TRUE(NQWGS84TOGCJ02::isLocationOutOfChina(p));
        const NQCoordinate2D gcj = NQWGS84TOGCJ02::transformFromWGSToGCJ(p);
        EXPECT_EQ(gcj.latitude, p.latitude);
        EXPECT_EQ(gcj.longitude, p.longitude);
    }
    // The bounds themselves are inside and converted.
    const NQCoordinate2D westEdge = NQWGS84TOGCJ02::transformFromWGSToGCJ({40.0, 72.004});
    EXPECT_FALSE(NQWGS84TOGCJ02::isLocationOutOfChina({40.0, 72.004}));
    EXPECT_NE(westEdge.longitude, 72.004);
    EXPECT_NE(westEdge.latitude, 40.0);

    const NQCoordinate2D origin = NQWGS84TOGCJ02::transformFromGCJToDB09({0.0, 0.0});
    EXPECT_NEAR(origin.latitude, 0.006, 1e-15);
    EXPECT_NEAR(origin.longitude, 0.0065, 1e-15);
    const NQCoordinate2D london = NQWGS84TOGCJ02::transformFromGCJToDB09({51.5074, -0.1278});
    EXPECT_GT(std::fabs(london.latitude - 51.5074), 1e-3);
}
