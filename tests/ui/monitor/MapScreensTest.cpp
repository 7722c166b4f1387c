// The map screens as a tester uses them: the marker colours and sizes, the
// base-station map's zoom level, station texts, serving-cell line and
// redraws, the coverage walk over a replayed NMEA log, the position picker
// and the position map.
#include "QtGTestPrinters.h"
#include "UserInput.h"

#include "FreshDatabase.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "engine/NQSignalSnapshot.h"
#include "engine/NQTaskManager.h"
#include "radio/NQSignalData.h"
#include "radio/NQSignalKey.h"
#include "platform/location/LocationManager.h"
#include "platform/map/MapView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/UIAnimation.h"
#include "platform/ui/Window.h"
#include "radio/NQCellMapTable.h"
#include "radio/NQWGS84TOGCJ02.h"
#include "reports/NQRadioCoverageReport.h"
#include "reports/NQRadioPort.h"
#include "tasks/NQTaskClasses.h"
#include "ui/monitor/NQAnnotation.h"
#include "ui/monitor/NQBSMapViewController.h"
#include "ui/monitor/NQBSPickPositionMapViewController.h"
#include "ui/monitor/NQCoverageViewController.h"
#include "ui/monitor/NQMapDotViews.h"
#include "ui/monitor/NQMapMarkerImages.h"
#include "ui/monitor/NQMapPositionViewController.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QApplication>
#include <QMouseEvent>
#include <cmath>

using plenvix::test::sourcePath;
using plenvix::test::spin;
using plenvix::test::waitFor;

namespace {

// Pure primaries, because the tests compare single painted pixels with these values exactly, with
// no tolerance for a near shade.
const QColor Red(255, 0, 0), Yellow(255, 255, 0), Blue(0, 0, 255), Green(0, 255, 0);

// Where the sample stations stand (GCJ-02) and the WGS-84 position of a
// tester among them.
constexpr double BaseLat = 39.9165, BaseLon = 116.4105;
// Fixes arrive as WGS-84 while the map and the stations use GCJ-02, so each expected tester
// position goes through this. It calls the project's own converter: the tests check that a screen
// converts a fix, not how accurate the conversion is.
MapCoordinate gcjOf(double latitude, double longitude)
{
    const NQCoordinate2D c = NQWGS84TOGCJ02::transformFromWGSToGCJ({latitude, longitude});
    return {c.latitude, c.longitude};
}

// The argument order is cell id, PCI, TAC, RSRP. The fixture passes 18, 271, 22531 and -95, and
// the PCI and TAC are the ones station() writes into its LTE rows, so the station whose cell is
// "18" is the serving one.
QVariantMap lteCell(int cellId, int pci, int tac, int rsrp)
{
    return {{"kCTCellMonitorCellRadioAccessTechnology", "kCTCellMonitorRadioAccessTechnologyLTE"},
            {"kCTCellMonitorCellType", "kCTCellMonitorCellTypeServing"},
            {"kCTCellMonitorCellId", cellId}, {"kCTCellMonitorMCC", "460"}, {"kCTCellMonitorMNC", "00"},
            {"kCTCellMonitorPID", pci}, {"kCTCellMonitorRSRP", rsrp}, {"kCTCellMonitorTAC", tac}};
}

QVariantMap station(const QString& name, const QString& ncode, double lat, double lon, const QString& cell,
                    const QString& bsClass = QStringLiteral("2"), const QString& azimuth = QStringLiteral("90"))
{
    // Network code "8" marks an LTE row: it fills the L_ columns and leaves LAC and CELLID empty,
    // and other codes do the reverse. BID gets the cell number in both cases.
    const bool lte = ncode == QStringLiteral("8");
    return {{"CITY_ID", "10"}, {"OPERCODE", "46000"}, {"NCODE", ncode}, {"BTSNAME", name},
            {"LAC", lte ? "" : "4101"}, {"CELLID", lte ? "" : cell}, {"L_TAC", lte ? "22531" : ""},
            {"L_ENBID", lte ? "480450" : ""}, {"L_CELLID", lte ? cell : ""}, {"L_PCI", lte ? "271" : ""},
            {"SID", "13824"}, {"NID", "1"}, {"BID", cell}, {"BSCLASS", bsClass}, {"CELLNAME", name},
            {"LONGITUDE", lon == 0 ? QString() : QString::number(lon, 'f', 6)},
            {"LATITUDE", lat == 0 ? QString() : QString::number(lat, 'f', 6)}, {"AZIMUTH", azimuth},
            {"WAVEWIDTH", "65"}};
}

// Sends one left-button event straight to the widget, past the window system's own mouse handling.
void sendMouse(QWidget* widget, QEvent::Type type, const QPointF& point)
{
    // Qt reports the buttons held after the event, so a release carries none. A move has no
    // causing button, but the left one is still down, which is what makes it a drag.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, point, widget->mapToGlobal(point),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
    // sendEvent delivers before it returns, so the event may live on the stack and the widget's
    // handler has already run when the caller goes on.
    QApplication::sendEvent(widget, &event);
}

// Fills in the position alone; the other fields of the fix keep their defaults.
LocationFix wgsFix(double latitude, double longitude)
{
    LocationFix fix;
    fix.latitude = latitude;
    fix.longitude = longitude;
    return fix;
}

// The dominant colour at a pixel of a marker picture.
QColor at(const QImage& image, double x, double y)
{
    // Fractions are cut off, not rounded, so callers aim at least a pixel or two away from an edge
    // they test.
    return image.pixelColor(int(x), int(y));
}

// Gives each test an empty database, a radio port that reports LTE cell 18 as serving, and a way
// to show a screen in a window. The port and the animation switch are process-wide, so TearDown
// puts both back.
class MapScreenTest : public FreshDatabase {
protected:
    void SetUp() override
    {
        // The base class goes first, so that the snapshot table is created in this test's
        // database.
        FreshDatabase::SetUp();
        UIAnimation::setAnimationsEnabled(false);
        NQDefaultRadioPort::createSnapshotTable();
        m_port = std::make_shared<NQDefaultRadioPort>();
        // The cell is set before the port is installed, so a screen never finds the installed port
        // without a serving cell.
        m_port->setServingCell(lteCell(18, 271, 22531, -95));
        NQRadioPort::install(m_port);
    }
    void TearDown() override
    {
        // Open alerts are listed globally, not per window. One left behind by a failed test would
        // be the top alert of the next.
        for (AlertView* alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        m_window.reset();
        // A fresh port takes the place of the one that knows cell 18, so the next test does not
        // inherit that serving cell.
        NQRadioPort::install(std::make_shared<NQDefaultRadioPort>());
        UIAnimation::setAnimationsEnabled(true);
        FreshDatabase::TearDown();
    }

    // Shows the screen inside a navigation controller on a phone-sized
    // window, under a screen it can go back to.
    void show(const std::shared_ptr<ViewController>& screen)
    {
        // A test may call this twice: the assignment destroys the earlier window, and the
        // navigation controller below replaces the one before it.
        m_window = std::make_unique<Window>();
        m_navigation = std::make_shared<NavigationController>(std::make_shared<ViewController>());
        m_window->setRootViewController(m_navigation);
        m_window->makeKeyAndVisible();
        // The screen is pushed on top of a bare controller without animation, so it is the top
        // screen at once and has somewhere to go back to.
        m_navigation->pushViewController(screen, false);
        spin(30);
    }

    std::shared_ptr<NQDefaultRadioPort> m_port;
    std::unique_ptr<Window> m_window;
    std::shared_ptr<NavigationController> m_navigation;
};

} // namespace

// The bands are -119 to -95 red, -94 to -85 yellow, -84 to -75 blue and -74 to -10 green; values
// beyond either end are gray. The table holds both ends of each band. A numeric string counts as
// its number, an empty or non-numeric one is gray, and -74.5 is green because it lies above the
// blue limit of -75.
TEST(MapMarkers, CoverageDotColourFollowsTheSignalBands)
{
    const QColor gray = NQMapMarkerImages::gray();
    const struct {
        QVariant rscp;
        QColor colour;
    } cases[] = {
        {-121, gray}, {-120, gray}, {-119, Red},     {-95, Red},     {"-94", Yellow}, {-85, Yellow},
        {-84, Blue},  {-75, Blue},  {"-74", Green},  {-10, Green},   {-9, gray},      {0, gray},
        {QVariant(), gray}, {"", gray}, {"abc", gray}, {"-95.8", Red}, {-74.5, Green},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rscp.toString().toStdString());
        EXPECT_EQ(NQMapDotView::colorForRscp(c.rscp), c.colour);
    }
    // The view paints its 22-pixel dot in that colour, shown at 11 points.
    auto sample = std::make_shared<NQAnnotation>(MapCoordinate{39.9, 116.4}, "t", "s");
    // The level sits under "rscp" as text; -80 falls in the blue band, which the centre pixel
    // shows below.
    sample->setUserInfo({{"rscp", "-80"}});
    NQMapDotView view(sample, "currentLocation");
    // The picture is painted by this call, so the user info has to be in place before it.
    view.rebuildLayers();
    ASSERT_EQ(view.dotLayer().size(), QSize(22, 22));
    EXPECT_EQ(at(view.dotLayer(), 11, 11), Blue);
    EXPECT_EQ(view.boundsSize(), QSizeF(23, 23));
    EXPECT_EQ(view.calloutOffset(), QPointF(0, 4));
    EXPECT_EQ(view.annotationColor(), QColor::fromRgbF(0.082f, 0.369f, 0.918f));
}

// The table fixes an order of precedence. Class "1", even with a leading blank, is a green dot
// whatever the other flags say. Otherwise a serving cell is orange, selected or not; a selected
// one is green and the rest are blue.
TEST(MapMarkers, StationMarkersByClassServingCellSelectionAndZoomLevel)
{
    const QColor orange = NQMapMarkerImages::orange();
    const struct {
        const char* bsClass;
        bool serving;
        bool selected;
        bool dot;
        QColor colour;
    } cases[] = {
        {"1", false, false, true, Green}, {"1", true, true, true, Green},    {" 1", true, false, true, Green},
        {"2", true, false, false, orange}, {"2", true, true, false, orange}, {"2", false, true, false, Green},
        {"2", false, false, false, Blue},  {"", false, false, false, Blue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bsClass) + (c.serving ? " serving" : "") + (c.selected ? " selected" : ""));
        auto annotation = std::make_shared<NQAnnotation>(MapCoordinate{39.9, 116.4}, "站", "CI");
        // Azimuth 0 points the sector north, which puts the pixel read below on its middle line.
        annotation->setUserInfo({{"BSCLASS", c.bsClass}, {"AZIMUTH", "0"}});
        NQBSMapDotView view(annotation, "currentLocation");
        // Level and serving flag are set before rebuildLayers, which paints from them. Level 16
        // gives a side of 80 * 2 = 160 with the tip at (80, 80) and a radius of 40.
        view.setLevel(16);
        view.setIsServerCell(c.serving);
        view.rebuildLayers(c.selected);
        const QImage image = view.dotLayer();
        if (c.dot) {
            // The dot keeps its 22 pixels at level 16, where a sector measures 160. The size is
            // asserted first, so that the pixel read next lies inside the image.
            ASSERT_EQ(image.size(), QSize(22, 22));
            EXPECT_EQ(at(image, 11, 11), c.colour);
        } else {
            ASSERT_EQ(image.size(), QSize(160, 160));
            EXPECT_EQ(at(image, 80, 60), c.colour); // 20 px north of the tip
        }
    }

    // Size and radius by zoom level: side 80*(level-14), radius 20*(level-14).
    for (int level : {15, 16, 18}) {
        SCOPED_TRACE(level);
        // Level 15 gives side 80 and radius 20, level 16 gives 160 and 40, level 18 gives 320 and
        // 80.
        const int l = level - 14;
        auto annotation = std::make_shared<NQAnnotation>(MapCoordinate{39.9, 116.4}, "站", "CI");
        annotation->setUserInfo({{"BSCLASS", "2"}, {"AZIMUTH", "90"}});
        NQBSMapDotView view(annotation, "currentLocation");
        view.setLevel(level);
        view.rebuildLayers(false);
        const QImage image = view.dotLayer();
        ASSERT_EQ(image.size(), QSize(80 * l, 80 * l));
        // c is the tip of the sector, at the middle of the square, so the sector reaches halfway
        // to the border: at level 16, from 80 to 120 going east.
        const double c = 40.0 * l, r = 20.0 * l;
        EXPECT_EQ(at(image, c + r - 2, c), Blue) << "east, just inside the radius";
        EXPECT_EQ(at(image, c + r + 2, c).alpha(), 0) << "east, just outside";
        // Azimuth 90 spans the bearings 60 to 120: 55 is outside, 65 inside.
        const auto bearing = [&](double degrees, double radius) {
            // Bearings run clockwise from north and image rows grow downwards, hence sine for x
            // and a subtracted cosine for y. Bearing 90 at radius 28 from (80, 80) is (108, 80).
            const double rad = degrees * M_PI / 180.0;
            return at(image, c + radius * std::sin(rad), c - radius * std::cos(rad));
        };
        // Seven tenths of the radius stays clear of both tip and arc. At level 15 that is 14
        // pixels out, where 5 degrees are about 1.2 pixels, so a smaller margin would read the
        // blended edge.
        EXPECT_EQ(bearing(65, r * 0.7), Blue);
        EXPECT_EQ(bearing(115, r * 0.7), Blue);
        EXPECT_EQ(bearing(55, r * 0.7).alpha(), 0);
        EXPECT_EQ(bearing(125, r * 0.7).alpha(), 0);
        EXPECT_EQ(bearing(0, r * 0.7).alpha(), 0);
    }

    // A missing or non-numeric azimuth points north.
    for (const char* azimuth : {"", "north"}) {
        auto annotation = std::make_shared<NQAnnotation>(MapCoordinate{39.9, 116.4}, "站", "CI");
        // Class "3" is drawn as a sector too; the dot belongs to class "1".
        annotation->setUserInfo({{"BSCLASS", "3"}, {"AZIMUTH", azimuth}});
        NQBSMapDotView view(annotation, "currentLocation");
        view.setLevel(16);
        view.rebuildLayers(false);
        // 20 pixels north of the tip is filled and 20 pixels south is clear, so the sector points
        // north and is not a full circle.
        EXPECT_EQ(at(view.dotLayer(), 80, 60), Blue) << azimuth;
        EXPECT_EQ(at(view.dotLayer(), 80, 100).alpha(), 0) << azimuth;
    }
}

// The levels fit log2(360 / span * width / 256), rounded to the nearest whole number. A span of
// 0.01 at width 320 gives 15.46 and so 15. The pair 0.0097 and 0.0098 sits on either side of the
// half: 15.50 rounds up to 16, 15.49 down to 15.
TEST(NQBSMapViewController, ZoomLevelFromTheLongitudeSpanAtWidth320)
{
    const struct {
        double span;
        int level;
    } cases[] = {
        {0.04, 13}, {0.02, 14}, {0.01, 15}, {0.0097, 16}, {0.0098, 15}, {0.005, 16}, {0.0025, 17}, {0.00125, 18},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.span);
        EXPECT_EQ(NQBSMapViewController::zoomLevelFor(c.span, 320), c.level);
    }
    // Twice the width at the same span is one level closer.
    EXPECT_EQ(NQBSMapViewController::zoomLevelFor(0.01, 640), 16);
}

TEST(NQBSMapViewController, SubtitleFollowsTheNetworkCode)
{
    // The row fills the columns of all three forms, so nothing but NCODE can decide which text
    // comes out. Codes other than 1, 3 and 8, the empty one included, get the SID form.
    const QVariantMap base = {{"CELLID", "3001"}, {"LAC", "4101"},   {"L_CELLID", "18"}, {"L_PCI", "271"},
                              {"L_TAC", "22531"}, {"SID", "13824"}, {"NID", "1"},       {"BID", "900"}};
    const struct {
        const char* ncode;
        const char* text;
    } cases[] = {
        {"1", "CI:3001  LAC:4101"},         {"3", "CI:3001  LAC:4101"},
        {"8", "CI:18  PCI:271  TAC:22531"}, {"7", "SID:13824  NID:1  BID:900"},
        {"2", "SID:13824  NID:1  BID:900"}, {"", "SID:13824  NID:1  BID:900"},
    };
    for (const auto& c : cases) {
        QVariantMap row = base;
        row.insert("NCODE", c.ncode);
        EXPECT_EQ(NQBSMapViewController::identifierText(row), QString::fromUtf8(c.text)) << c.ncode;
    }
}

// Follows one map through its states in order: no position, first fix, selection, second fix,
// zoomed out. Each part starts from what the one before left on the map.
TEST_F(MapScreenTest, BaseStationMapDrawsTheServingCellLineOnlyWithAKnownPosition)
{
    const MapCoordinate serving = {BaseLat + 0.0010, BaseLon + 0.0010};
    // The first three stand within 0.0025 degrees of the base point, half the 0.005 span used
    // below, and so are on the map. The fourth is 0.2 degrees away and must not be drawn, which is
    // why three markers are expected.
    const QList<QVariantMap> stations = {
        station("东单", "8", serving.latitude, serving.longitude, "18", "2", "120"),
        station("王府井", "8", BaseLat - 0.0008, BaseLon + 0.0004, "19"),
        station("灯市口", "1", BaseLat + 0.0004, BaseLon - 0.0009, "3001", "1"),
        station("远处", "8", BaseLat + 0.2, BaseLon + 0.2, "40"),
    };
    ASSERT_TRUE(NQCellMapTable().replaceAll(stations));

    auto screen = std::make_shared<NQBSMapViewController>();
    show(screen);
    MapView* map = screen->mapView();
    // Rows come back asynchronously. This waits until no query is pending and then runs the event
    // loop a little longer, so that late drawing shows up before the checks. The comma expression
    // only turns the pause into a true result.
    const auto settled = [&] {
        return waitFor([&] { return screen->pendingQueries() == 0; }, 5000) && (spin(20), true);
    };

    // No position yet: zoomed in by hand, the stations show but no line.
    map->setRegion({{BaseLat, BaseLon}, {0.005, 0.005}});
    ASSERT_TRUE(waitFor([&] { return map->annotations().size() == 3; }, 5000));
    ASSERT_TRUE(settled());
    EXPECT_EQ(map->annotations().size(), 3);
    EXPECT_TRUE(map->overlays().isEmpty());
    // The serving row has already been found, so the missing line is due to the missing tester
    // position and nothing else.
    ASSERT_TRUE(screen->currentCellDicData().has_value());

    // The first fix centres the map once and joins the tester to the
    // serving station with a red line of width 2.
    const LocationFix fix = wgsFix(BaseLat - 0.0012, BaseLon - 0.0060);
    map->setUserLocationFix(fix);
    const MapCoordinate tester = gcjOf(fix.latitude, fix.longitude);
    // Centring changes the region, so the queries are left to finish before the overlays are
    // counted.
    ASSERT_TRUE(settled());
    EXPECT_TRUE(screen->isMapViewSetRegion());
    EXPECT_NEAR(map->region().center.latitude, tester.latitude, 1e-9);
    EXPECT_NEAR(map->region().span.longitudeDelta, 0.005, 1e-9);
    EXPECT_EQ(screen->getZoomLevel(map), 16);
    ASSERT_EQ(map->overlays().size(), 1);
    const QList<MapCoordinate> line = map->overlays().first()->points();
    ASSERT_EQ(line.size(), 2);
    // The line runs from station to tester. The station end is held to 1e-6 because it was stored
    // as six-decimal text; the tester end never passed through text and is held to 1e-12.
    EXPECT_NEAR(line[0].latitude, serving.latitude, 1e-6);
    EXPECT_NEAR(line[0].longitude, serving.longitude, 1e-6);
    EXPECT_NEAR(line[1].latitude, tester.latitude, 1e-12);
    const auto renderer = screen->mapViewRendererForOverlay(map, map->overlays().first());
    ASSERT_TRUE(renderer.has_value());
    EXPECT_EQ(renderer->strokeColor, Red);
    EXPECT_EQ(renderer->lineWidth, 2.0);

    // Markers: titles, texts, the serving cell's orange sector that stays
    // orange when selected, another sector that turns green.
    std::shared_ptr<NQAnnotation> servingMark, otherMark;
    for (const auto& annotation : map->annotations()) {
        auto mark = std::dynamic_pointer_cast<NQAnnotation>(annotation);
        // Stops if the map lists a marker of some other type, so the tester's own position may not
        // appear among the annotations.
        ASSERT_TRUE(mark);
        if (mark->title() == "东单")
            servingMark = mark;
        if (mark->title() == "王府井")
            otherMark = mark;
    }
    ASSERT_TRUE(servingMark && otherMark);
    EXPECT_EQ(servingMark->subtitle(), "CI:18  PCI:271  TAC:22531");
    auto* servingView = qobject_cast<NQBSMapDotView*>(map->viewForAnnotation(servingMark));
    auto* otherView = qobject_cast<NQBSMapDotView*>(map->viewForAnnotation(otherMark));
    ASSERT_TRUE(servingView && otherView);
    // The two LTE stations share TAC, ENBID and PCI and differ in L_CELLID, 18 against 19, so this
    // fails if the match leaves the cell id out.
    EXPECT_TRUE(servingView->isServerCell());
    EXPECT_FALSE(otherView->isServerCell());
    EXPECT_EQ(servingView->level(), 16);
    map->selectAnnotation(servingMark, false);
    // From the tip at (80, 80) this pixel is 20 right and 10 down, a bearing of about 117, inside
    // the 90 to 150 of azimuth 120. The other station has azimuth 90 and is read due east, at
    // (100, 80).
    EXPECT_EQ(at(servingView->dotLayer(), 100, 90), NQMapMarkerImages::orange());
    ASSERT_NE(map->calloutView(), nullptr);
    map->selectAnnotation(otherMark, false);
    EXPECT_EQ(at(otherView->dotLayer(), 100, 80), Green);
    EXPECT_EQ(at(servingView->dotLayer(), 100, 90), NQMapMarkerImages::orange());
    map->deselectAnnotation(otherMark, false);
    // Deselecting repaints at once; no event loop runs between the call and this check.
    EXPECT_EQ(at(otherView->dotLayer(), 100, 80), Blue);

    // A later fix does not move the map; zoomed out to 14 the map is clear.
    const MapCoordinate before = map->region().center;
    map->setUserLocationFix(wgsFix(BaseLat + 0.003, BaseLon + 0.003));
    ASSERT_TRUE(settled());
    EXPECT_EQ(map->region().center, before);
    // Still one line: the second fix may replace the first line but must not add another.
    EXPECT_EQ(map->overlays().size(), 1);
    map->setRegion({{BaseLat, BaseLon}, {0.02, 0.02}});
    // A span of 0.02 is level 14, below the first level that shows stations. The check is repeated
    // after settling, because rows of an earlier query could still bring markers back.
    ASSERT_TRUE(waitFor([&] { return screen->getZoomLevel(map) == 14 && map->annotations().isEmpty(); }, 3000));
    ASSERT_TRUE(settled());
    EXPECT_TRUE(map->annotations().isEmpty());
    EXPECT_TRUE(map->overlays().isEmpty());
}

TEST_F(MapScreenTest, BaseStationMapDrawsNoLineToAServingRowWithoutAPosition)
{
    // The serving row has a longitude but an empty latitude, so half a position has to count as
    // none. That row gets no marker either, which leaves one.
    ASSERT_TRUE(NQCellMapTable().replaceAll({station("东单", "8", 0, BaseLon, "18"),
                                             station("王府井", "8", BaseLat, BaseLon + 0.0004, "19")}));
    auto screen = std::make_shared<NQBSMapViewController>();
    show(screen);
    MapView* map = screen->mapView();
    map->setUserLocationFix(wgsFix(BaseLat - 0.0012, BaseLon - 0.0060));
    ASSERT_TRUE(waitFor([&] { return map->annotations().size() == 1; }, 5000));
    spin(30);
    // Shows that the serving row was found. Without this the test would also pass if the lookup
    // had failed.
    ASSERT_TRUE(screen->currentCellDicData().has_value());
    EXPECT_TRUE(map->overlays().isEmpty());
}

TEST_F(MapScreenTest, BaseStationRowsOfASupersededRedrawNeverAppear)
{
    QList<QVariantMap> rows;
    // The last offset is 39 * 0.00005 = 0.00195 degrees, inside the half span of 0.0025, so all 40
    // stations are in the region. Their cell ids start at 100 and none is the serving 18.
    for (int i = 0; i < 40; ++i)
        rows << station(QStringLiteral("站%1").arg(i), "8", BaseLat + 0.00005 * i, BaseLon - 0.00005 * i,
                        QString::number(100 + i));
    ASSERT_TRUE(NQCellMapTable().replaceAll(rows));
    auto screen = std::make_shared<NQBSMapViewController>();
    show(screen);
    MapView* map = screen->mapView();
    map->setRegion({{BaseLat, BaseLon}, {0.005, 0.005}});
    // The first drawing has to be complete, or its rows could be mistaken for those of the redraws
    // below.
    ASSERT_TRUE(waitFor([&] { return screen->pendingQueries() == 0 && map->annotations().size() == 40; }, 5000));

    // Three redraws in a row: only the last one's rows are drawn.
    screen->redraw();
    screen->redraw();
    screen->redraw();
    // No event loop has run since the calls, so redraw itself clears the markers and the rows
    // follow later.
    EXPECT_TRUE(map->annotations().isEmpty());
    ASSERT_TRUE(waitFor([&] { return screen->pendingQueries() == 0; }, 5000));
    spin(30);
    // If the earlier redraws drew their rows as well, there would be 80 or 120 markers here.
    EXPECT_EQ(map->annotations().size(), 40);

    // A region the map has left: its rows arrive too late to be drawn.
    screen->redraw();
    // The query for the old region is already under way when the map moves. No station stands a
    // degree away, so a marker here could come from nothing but the old rows.
    map->setRegion({{BaseLat + 1.0, BaseLon + 1.0}, {0.005, 0.005}});
    ASSERT_TRUE(waitFor([&] { return screen->pendingQueries() == 0; }, 5000));
    spin(30);
    EXPECT_TRUE(map->annotations().isEmpty());

    // Rows still on their way when the screen goes are dropped quietly.
    map->setRegion({{BaseLat, BaseLon}, {0.005, 0.005}});
    spin(1);
    // The pop and the reset drop the references of the navigation controller and of this test
    // while a query may still be running. The pause after them gives the rows time to arrive; map
    // must not be used from here on.
    m_navigation->popViewControllerAnimated(false);
    screen.reset();
    spin(100);
}

// Runs a whole walk: start, four samples from the log, a refused stop and a confirmed one. The
// button title and the hidden back button are checked at each change, since together they tell the
// user whether a run is going on.
TEST_F(MapScreenTest, CoverageWalkFromAnNmeaReplayMarksEverySampleAndStopsOnConfirmation)
{
    installTaskClasses();
    // Every sample's snapshot: an LTE serving cell at -95 dBm.
    NQSignalSnapshot::setSource([] {
        const auto key = [](int k) { return NQSignalData::getKeyStringByKeyEnum(k); };
        NQSignalData snapshot;
        snapshot.setSignalDataDic(QVariantMap{
            {key(NQSignalKey::CellRadioAccessTechnology), key(NQSignalKey::RadioAccessTechnologyLTE)},
            {key(NQSignalKey::RSRP), "-95"}, {key(NQSignalKey::RSCP), "-70"}, {key(NQSignalKey::CellId), "18"}});
        snapshot.commit();
        return snapshot._id();
    });
    const QString log = sourcePath(QStringLiteral("tests/radio/fixtures/walk.nmea"));
    // The log is named before the screen exists, so the run replays it in place of live fixes.
    qputenv(LocationManager::NmeaLogEnvironmentVariable, log.toUtf8());
    auto screen = std::make_shared<NQCoverageViewController>();
    show(screen);
    MapView* map = screen->mapView();
    BarButtonItem* button = screen->couverageButtonItem();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(screen->navigationItem()->rightBarButtonItem(), button);
    EXPECT_FALSE(screen->navigationItem()->hidesBackButton());

    ASSERT_TRUE(button->isEnabled());
    ASSERT_TRUE(plenvix::test::clickRightItemOf(screen.get()));
    EXPECT_TRUE(screen->coverageRunning());
    EXPECT_EQ(button->title(), "停止测试");
    EXPECT_TRUE(screen->navigationItem()->hidesBackButton());
    ASSERT_TRUE(screen->taskManager());
    EXPECT_GT(screen->taskManager()->_id(), 0);
    EXPECT_EQ(screen->taskManager()->taskType(), 6);
    // The run is described by its start time; the start is stamped again
    // as the run starts, so a second's boundary may fall between the two.
    const QDateTime described =
        QDateTime::fromString(screen->taskManager()->desc(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QDateTime started =
        QDateTime::fromString(screen->taskManager()->startTime(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    ASSERT_TRUE(described.isValid()) << screen->taskManager()->desc().toStdString();
    EXPECT_GE(described.secsTo(started), 0);
    EXPECT_LE(described.secsTo(started), 1);

    // The log's four fixes lie more than 10 m apart: one dot each.
    ASSERT_TRUE(waitFor([&] { return map->annotations().size() == 4; }, 15000)) << map->annotations().size();
    const MapCoordinate walk[] = {{39.915000, 116.404000}, {39.915100, 116.404100},
                                  {39.915200, 116.404250}, {39.915300, 116.404400}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        auto mark = std::dynamic_pointer_cast<NQAnnotation>(map->annotations()[i]);
        ASSERT_TRUE(mark);
        // The log holds WGS-84 positions; the markers, and the numbers in their subtitles, are in
        // GCJ-02. Markers are listed in the order they were walked.
        const MapCoordinate gcj = gcjOf(walk[i].latitude, walk[i].longitude);
        EXPECT_NEAR(mark->coordinate().latitude, gcj.latitude, 1e-9);
        EXPECT_NEAR(mark->coordinate().longitude, gcj.longitude, 1e-9);
        EXPECT_EQ(mark->title(), "场强:-95");
        EXPECT_EQ(mark->subtitle(), QString::asprintf("经度:%f|纬度:%f", gcj.longitude, gcj.latitude));
        EXPECT_EQ(mark->userInfo().value("cellid").toString(), "18");
        auto* view = qobject_cast<NQMapDotView*>(map->viewForAnnotation(mark));
        ASSERT_NE(view, nullptr);
        // -95 is the upper end of the red band; had the RSCP of -70 been used, the dot would be
        // green.
        EXPECT_EQ(at(view->dotLayer(), 11, 11), Red);
    }
    // The map was centred once, on the tester's first position.
    EXPECT_TRUE(screen->isMapViewSetRegion());
    EXPECT_NEAR(map->region().span.longitudeDelta, 0.005, 1e-9);

    // "否" keeps the walk going.
    ASSERT_TRUE(button->isEnabled());
    ASSERT_TRUE(plenvix::test::clickRightItemOf(screen.get()));
    AlertView* alert = AlertView::topAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "");
    EXPECT_EQ(alert->message(), "确定要停止覆盖测试吗?");
    EXPECT_EQ(alert->buttonTitles(), QStringList({"是", "否"}));
    EXPECT_EQ(alert->tag(), 2);
    // Button 1 is "否", button 0 is "是"; the walk has to go on after the first and end after the
    // second.
    EXPECT_TRUE(plenvix::test::clickAlertButton(alert, 1));
    EXPECT_TRUE(screen->coverageRunning());
    EXPECT_EQ(button->title(), "停止测试");
    EXPECT_TRUE(screen->navigationItem()->hidesBackButton());

    // "是" stops it for good; the dots stay.
    ASSERT_TRUE(button->isEnabled());
    ASSERT_TRUE(plenvix::test::clickRightItemOf(screen.get()));
    ASSERT_NE(AlertView::topAlert(), nullptr);
    EXPECT_TRUE(plenvix::test::clickAlertButton(AlertView::topAlert(), 0));
    EXPECT_FALSE(screen->coverageRunning());
    EXPECT_EQ(button->title(), "测试完成");
    EXPECT_FALSE(button->isEnabled());
    // The result is not checked, as the item is disabled by now. What counts is that no question
    // appears.
    plenvix::test::clickRightItemOf(screen.get());
    EXPECT_EQ(AlertView::topAlert(), nullptr) << "the finished item answers no click";
    EXPECT_FALSE(screen->navigationItem()->hidesBackButton());
    EXPECT_EQ(map->annotations().size(), 4);
    // One stored row per dot, so the samples reached the database as well as the map.
    EXPECT_EQ(NQRadioCoverageReport().rowCount(), 4);
    // Snapshot source and environment variable outlast the screen, so both are taken back for the
    // tests that follow.
    NQSignalSnapshot::setSource({});
    qunsetenv(LocationManager::NmeaLogEnvironmentVariable);
}

TEST_F(MapScreenTest, CoverageSampleWithoutASignalValueStillGetsADot)
{
    auto screen = std::make_shared<NQCoverageViewController>();
    show(screen);
    LocationFix position = wgsFix(39.9, 116.4);
    // Hands the samples to the screen directly, without a run: the first has empty values, the
    // second lacks the keys altogether, and both must end in a dot with a bare title.
    screen->onTaskInfo({{"newLocation", QVariant::fromValue(position)}, {"rscp", ""}, {"cellid", ""}});
    screen->onTaskInfo({{"newLocation", QVariant::fromValue(wgsFix(39.91, 116.41))}});
    ASSERT_EQ(screen->mapView()->annotations().size(), 2);
    EXPECT_EQ(screen->mapView()->annotations()[0]->title(), "场强:");
    // The numbers come out as they went in, so onTaskInfo takes the location as already converted
    // and does not shift it again.
    EXPECT_EQ(screen->mapView()->annotations()[0]->subtitle(), "经度:116.400000|纬度:39.900000");
    EXPECT_EQ(screen->mapView()->annotations()[1]->title(), "场强:");
    EXPECT_FALSE(screen->isMapViewSetRegion()) << "no fix, no centring";
}

namespace {
// Keeps each reported coordinate in order, so a test can count the picks as well as read the last
// one.
class PickRecorder : public PickPositionDelegate {
public:
    void NQPickPositionCoord(const MapCoordinate& coordinate) override { picks.append(coordinate); }
    QList<MapCoordinate> picks;
};
} // namespace

TEST_F(MapScreenTest, LongPressOnThePickMapMarksOnePointAndReportsItsCoordinate)
{
    PickRecorder recorder;
    auto screen = std::make_shared<NQBSPickPositionMapViewController>();
    // The navigation controller holds the screen beyond the end of the test body, where recorder
    // no longer exists; the last part of the test sets the delegate back to null.
    screen->setDelegate(&recorder);
    show(screen);
    EXPECT_EQ(screen->title(), "选择位置");
    MapView* map = screen->mapView();

    // The tester's own position is the first pick, and centres the map.
    map->setUserLocationFix(wgsFix(BaseLat, BaseLon));
    const MapCoordinate tester = gcjOf(BaseLat, BaseLon);
    ASSERT_EQ(recorder.picks.size(), 1);
    EXPECT_EQ(recorder.picks[0], tester);
    EXPECT_NEAR(map->region().center.longitude, tester.longitude, 1e-9);
    EXPECT_TRUE(map->annotations().isEmpty());

    // Two places, so that the second press shows the new mark replacing the old one instead of
    // joining it.
    for (const QPointF point : {QPointF(80, 120), QPointF(250, 400)}) {
        SCOPED_TRACE(point.x());
        const qsizetype picksBefore = recorder.picks.size();
        // There is no release yet: the pick has to come while the button is still held down.
        sendMouse(map, QEvent::MouseButtonPress, point);
        ASSERT_TRUE(waitFor([&] { return recorder.picks.size() == picksBefore + 1; }, 2000));
        ASSERT_EQ(map->annotations().size(), 1);
        const qsizetype picksAtStart = recorder.picks.size();
        // Held and moved: the same press picks nothing more.
        spin(200);
        sendMouse(map, QEvent::MouseMove, point + QPointF(30, 30));
        sendMouse(map, QEvent::MouseButtonRelease, point + QPointF(30, 30));
        EXPECT_EQ(recorder.picks.size(), picksAtStart);
        ASSERT_EQ(map->annotations().size(), 1);

        const MapCoordinate picked = recorder.picks.last();
        EXPECT_EQ(map->annotations().first()->coordinate(), picked);
        EXPECT_EQ(map->annotations().first()->title(), "");
        // Converts the pick back to the screen, where it must fall on the pressed point, and then
        // to a coordinate again, so both directions of the map's conversion have to agree.
        const QPointF shown = map->convertCoordinateToPoint(picked);
        EXPECT_NEAR(shown.x(), point.x(), 1e-6);
        EXPECT_NEAR(shown.y(), point.y(), 1e-6);
        const MapCoordinate back = map->convertPointToCoordinate(shown);
        EXPECT_NEAR(back.latitude, picked.latitude, 1e-6);
        EXPECT_NEAR(back.longitude, picked.longitude, 1e-6);
        auto* view = qobject_cast<NQMapSelectDotView*>(map->viewForAnnotation(map->annotations().first()));
        ASSERT_NE(view, nullptr);
        EXPECT_FALSE(view->canShowCallout());
        EXPECT_EQ(at(view->dotLayer(), 11, 11), Blue);
    }
    // The tester's own position plus the two presses.
    EXPECT_EQ(recorder.picks.size(), 3);

    // Without a delegate the press still marks the point.
    screen->setDelegate(nullptr);
    sendMouse(map, QEvent::MouseButtonPress, {160, 200});
    // The mark of the last press stays until the new one is recognised, so waiting for a count of
    // one would succeed too early; the position is compared instead. With any other count this
    // gives (0, 0), which never equals the pressed point.
    const auto markedAt = [&] {
        return map->annotations().size() == 1
            ? map->convertCoordinateToPoint(map->annotations().first()->coordinate()).toPoint()
            : QPoint();
    };
    // The press is recognised on a timer: on a loaded machine that takes longer than any fixed pause.
    EXPECT_TRUE(waitFor([&] { return markedAt() == QPoint(160, 200); }, 2000));
    sendMouse(map, QEvent::MouseButtonRelease, {160, 200});
    ASSERT_EQ(map->annotations().size(), 1);
    EXPECT_EQ(markedAt(), QPoint(160, 200));
}

TEST_F(MapScreenTest, PositionMapCentresOnceOnTheTesterOrShowsTheStoredPosition)
{
    auto tester = std::make_shared<NQMapPositionViewController>();
    show(tester);
    MapView* map = tester->mapView();
    EXPECT_TRUE(tester->isFirst());
    // The first fix clears isFirst and centres the map. The second, 0.01 degrees away, must leave
    // the centre exactly where it was.
    map->setUserLocationFix(wgsFix(BaseLat, BaseLon));
    EXPECT_FALSE(tester->isFirst());
    EXPECT_NEAR(map->region().center.latitude, gcjOf(BaseLat, BaseLon).latitude, 1e-9);
    EXPECT_NEAR(map->region().span.longitudeDelta, 0.005, 1e-9);
    const MapCoordinate centred = map->region().center;
    map->setUserLocationFix(wgsFix(BaseLat + 0.01, BaseLon + 0.01));
    EXPECT_EQ(map->region().center, centred);

    // Handed a stored position before it is shown, the map opens on that
    // place with a mark, and the tester's fixes leave it there.
    auto stored = std::make_shared<NQMapPositionViewController>();
    stored->setStoredPosition(22.54313, 114.05786);
    show(stored);
    map = stored->mapView();
    const MapCoordinate place = gcjOf(22.54313, 114.05786);
    ASSERT_TRUE(waitFor([&] { return std::abs(map->region().center.latitude - place.latitude) < 1e-9; }, 2000));
    ASSERT_EQ(map->annotations().size(), 1);
    EXPECT_EQ(map->annotations().first()->coordinate(), place);
    // This fix lies many degrees north of the stored place, so following it would move the centre
    // far beyond the tolerance.
    map->setUserLocationFix(wgsFix(BaseLat, BaseLon));
    spin(20);
    EXPECT_NEAR(map->region().center.longitude, place.longitude, 1e-9);
}
