// Storyboard registrations of the base-station, coverage-walk and position
// maps.
//
// The position map has its storyboard identifier and takes the stored
// position of the report detail's position row. The base-station map is
// reached by the segue BSMapSegue; it, the coverage walk and the position
// picker are registered under their class names as well.
//
// Under the screenshot command the maps draw no tiles (nothing is fetched)
// and show sample data: a base-station table in a temporary database of its
// own with a serving cell, a coverage walk of a few samples, a picked point,
// and a position fix near the samples.
#include "app/MainStoryboard.h"

#include "core/NQDatabase.h"
#include "platform/location/LocationFix.h"
#include "platform/map/MapTileSource.h"
#include "platform/map/MapView.h"
#include "platform/ui/Storyboard.h"
#include "radio/NQCellMapTable.h"
#include "radio/NQLiveSignalSource.h"
#include "ui/monitor/NQAnnotation.h"
#include "ui/monitor/NQBSMapViewController.h"
#include "ui/monitor/NQBSPickPositionMapViewController.h"
#include "ui/monitor/NQCoverageViewController.h"
#include "ui/monitor/NQMapPositionViewController.h"
#include "ui/monitor/NQMapScreenSupport.h"
#include "ui/reports/NQReportDetailViewController.h"

#include <QTemporaryDir>
#include <QTimer>
#include <memory>

namespace {

bool isScreenshotRun()
{
    return MainStoryboard::showsSamples();
}

// The sample tester's position (WGS-84), in Shenzhen's Futian district.
constexpr double SampleLatitude = 22.54060;
constexpr double SampleLongitude = 114.05240;

LocationFix sampleFix(double dLat = 0, double dLon = 0)
{
    LocationFix fix;
    fix.latitude = SampleLatitude + dLat;
    fix.longitude = SampleLongitude + dLon;
    fix.horizontalAccuracy = 20;
    return fix;
}

MapCoordinate sampleMapPoint(double dLat = 0, double dLon = 0)
{
    return NQMapScreenSupport::mapCoordinateOfWgs84(SampleLatitude + dLat, SampleLongitude + dLon);
}

// Feeds the screen's map a fix once the window has laid it out, then runs
// `then` once `ready` holds (looked at every 20 ms, for at most 5 s); the
// screenshot waits for both.
void feedFixLater(ViewController* screen, MapView* map, const LocationFix& fix, std::function<void()> then = {},
                  std::function<bool()> ready = {})
{
    MainStoryboard::holdScreenshot();
    QTimer::singleShot(40, Qt::PreciseTimer, screen, [map, fix, then, ready] {
        map->setUserLocationFix(fix);
        if (!then) {
            MainStoryboard::releaseScreenshot();
            return;
        }
        auto* poll = new QTimer(map);
        poll->setInterval(20);
        poll->setTimerType(Qt::PreciseTimer);
        auto tries = std::make_shared<int>(0);
        QObject::connect(poll, &QTimer::timeout, map, [poll, then, ready, tries] {
            if (ready && !ready() && ++*tries < 250)
                return;
            poll->stop();
            poll->deleteLater();
            then();
            MainStoryboard::releaseScreenshot();
        });
        poll->start();
    });
}

bool hasAnnotationTitled(const MapView* map, const QString& title)
{
    for (const auto& annotation : map->annotations())
        if (annotation->title() == title)
            return true;
    return false;
}

QVariantMap stationRow(const QString& name, const QString& ncode, double dLat, double dLon, const QString& bsClass,
                       const QString& azimuth, const QString& cellId)
{
    const MapCoordinate point = sampleMapPoint(dLat, dLon);
    return {{"CITY_ID", "755"}, {"OPERCODE", "46011"}, {"NCODE", ncode}, {"BTSNAME", name},
            {"LAC", ncode == "8" ? "" : "9520"}, {"CELLID", ncode == "8" ? "" : cellId},
            {"L_TAC", ncode == "8" ? "22531" : ""}, {"L_ENBID", ncode == "8" ? "480450" : ""},
            {"L_CELLID", ncode == "8" ? cellId : ""}, {"L_PCI", ncode == "8" ? "271" : ""},
            {"SID", ncode == "8" ? "" : "13824"}, {"NID", ncode == "8" ? "" : "1"},
            {"BID", ncode == "8" ? "" : cellId}, {"BSCLASS", bsClass}, {"CELLNAME", name + "-" + cellId},
            {"LONGITUDE", QString::number(point.longitude, 'f', 6)},
            {"LATITUDE", QString::number(point.latitude, 'f', 6)}, {"AZIMUTH", azimuth}, {"WAVEWIDTH", "65"}};
}

// A base-station table of a few sites around the sample position, and a
// serving LTE cell that is one of them.
void openSampleStations()
{
    static QTemporaryDir folder;
    static bool filled = false;
    if (filled || !folder.isValid())
        return;
    filled = true;
    NQDatabase::sharedInstance().reopen(folder.filePath(QStringLiteral("data.sqlite")));
    const QList<QVariantMap> cells = {
        stationRow(QStringLiteral("福田中心区"), "8", 0.0011, -0.0009, "2", "40", "1"),
        stationRow(QStringLiteral("福田中心区"), "8", 0.0011, -0.0009, "2", "160", "2"),
        stationRow(QStringLiteral("福田中心区"), "8", 0.0011, -0.0009, "2", "280", "3"),
        stationRow(QStringLiteral("会展中心"), "8", -0.0012, 0.0011, "2", "0", "17"),
        stationRow(QStringLiteral("会展中心"), "8", -0.0012, 0.0011, "2", "120", "18"),
        stationRow(QStringLiteral("会展中心"), "8", -0.0012, 0.0011, "2", "240", "19"),
        stationRow(QStringLiteral("市民广场室分"), "8", -0.0004, -0.0014, "1", "", "33"),
        stationRow(QStringLiteral("岗厦北"), "3", 0.0016, 0.0012, "2", "200", "4101"),
    };
    NQCellMapTable().replaceAll(cells);
    NQLiveSignalSource::Readers readers;
    readers.value = [](int key) -> QVariant {
        switch (key) {
        case NQLiveSignalSource::NetworkMode: return QStringLiteral("8");
        case NQLiveSignalSource::CellId: return QStringLiteral("18");
        case NQLiveSignalSource::PID: return QStringLiteral("271");
        case NQLiveSignalSource::TAC: return QStringLiteral("22531");
        default: return QVariant();
        }
    };
    NQLiveSignalSource::install(readers);
}

void selectAnnotationTitled(MapView* map, const QString& title, const QString& subtitleStart)
{
    for (const auto& annotation : map->annotations()) {
        if (annotation->title() == title && annotation->subtitle().startsWith(subtitleStart)) {
            map->selectAnnotation(annotation, false);
            return;
        }
    }
}

std::shared_ptr<ViewController> sampleBaseStationMap()
{
    openSampleStations();
    auto screen = std::make_shared<NQBSMapViewController>();
    screen->view();
    ViewController* raw = screen.get();
    MapView* map = screen->mapView();
    // The stations are read in the background once the fix centres the map.
    feedFixLater(
        raw, map, sampleFix(),
        [map] { selectAnnotationTitled(map, QStringLiteral("会展中心"), QStringLiteral("CI:18")); },
        [map] { return hasAnnotationTitled(map, QStringLiteral("会展中心")); });
    return screen;
}

std::shared_ptr<ViewController> sampleCoverageWalk()
{
    auto screen = std::make_shared<NQCoverageViewController>();
    screen->view();
    MapView* map = screen->mapView();
    struct Step {
        double dLat, dLon;
        const char* rscp;
    };
    // A walk to the north-east that ends where the tester now stands.
    const Step walk[] = {{-0.0024, -0.0018, "-72"}, {-0.0021, -0.0015, "-78"}, {-0.0018, -0.0013, "-83"},
                         {-0.0015, -0.0011, "-88"}, {-0.0012, -0.0008, "-93"}, {-0.0009, -0.0006, "-99"},
                         {-0.0006, -0.0004, "-104"}, {-0.0003, -0.0002, "-91"}, {0.0, 0.0, "-80"}};
    NQCoverageViewController* raw = screen.get();
    feedFixLater(raw, map, sampleFix(), [raw, map, walk] {
        for (const Step& step : walk) {
            const MapCoordinate point = sampleMapPoint(step.dLat, step.dLon);
            LocationFix position;
            position.latitude = point.latitude;
            position.longitude = point.longitude;
            raw->printMapDot({{QStringLiteral("newLocation"), QVariant::fromValue(position)},
                              {QStringLiteral("rscp"), QString::fromLatin1(step.rscp)},
                              {QStringLiteral("cellid"), QStringLiteral("123010")}});
        }
        selectAnnotationTitled(map, QStringLiteral("场强:-99"), QString());
    });
    return screen;
}

std::shared_ptr<ViewController> samplePicker()
{
    auto screen = std::make_shared<NQBSPickPositionMapViewController>();
    screen->view();
    NQBSPickPositionMapViewController* raw = screen.get();
    feedFixLater(raw, screen->mapView(), sampleFix(), [raw] {
        raw->mapView()->addAnnotation(std::make_shared<NQAnnotation>(sampleMapPoint(0.0009, 0.0011), QString(), QString()));
    });
    return screen;
}

std::shared_ptr<ViewController> samplePositionMap()
{
    auto screen = std::make_shared<NQMapPositionViewController>();
    screen->view();
    feedFixLater(screen.get(), screen->mapView(), sampleFix());
    return screen;
}

} // namespace

namespace MainStoryboard {

void registerMapsScreens(Storyboard& board)
{
    const bool screenshot = isScreenshotRun();
    // Pictures are made from this machine alone: no tile source.
    if (screenshot)
        qputenv(MapTileSource::AddressEnvironmentVariable, QByteArray());

    board.registerViewController(NQMapPositionViewController::StoryboardIdentifier, [screenshot] {
        return screenshot ? samplePositionMap() : std::make_shared<NQMapPositionViewController>();
    });
    board.registerViewController(NQBSMapViewController::StoryboardIdentifier, [screenshot] {
        return screenshot ? sampleBaseStationMap() : std::make_shared<NQBSMapViewController>();
    });
    board.registerSegue(NQBSMapViewController::SegueIdentifier, NQBSMapViewController::StoryboardIdentifier);
    board.registerViewController(NQCoverageViewController::StoryboardIdentifier, [screenshot] {
        return screenshot ? sampleCoverageWalk() : std::make_shared<NQCoverageViewController>();
    });
    board.registerViewController(NQBSPickPositionMapViewController::StoryboardIdentifier, [screenshot] {
        return screenshot ? samplePicker() : std::make_shared<NQBSPickPositionMapViewController>();
    });

    NQReportDetailViewController::setPositionMapCentring([](ViewController* map, double latitude, double longitude) {
        if (auto* position = dynamic_cast<NQMapPositionViewController*>(map))
            position->setStoredPosition(latitude, longitude);
    });
}

} // namespace MainStoryboard
