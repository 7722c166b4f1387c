// The map screens in the storyboard "Main": the position map behind the
// report detail's position row (opened on the stored place), the
// base-station map behind its segue, and the screenshot command rendering
// every map over sample data without fetching a tile.
#include "../ui/ReportStoreFixture.h"
#include "UserInput.h"
#include "TestSupport.h"

#include "app/MainStoryboard.h"
#include "config/NQConfigTable.h"
#include "platform/map/MapView.h"
#include "platform/ui/Storyboard.h"
#include "radio/NQWGS84TOGCJ02.h"
#include "reports/NQReportClass.h"
#include "ui/monitor/NQBSMapViewController.h"
#include "ui/monitor/NQBSPickPositionMapViewController.h"
#include "ui/monitor/NQCoverageViewController.h"
#include "ui/monitor/NQMapPositionViewController.h"
#include "ui/reports/NQReportDetailViewController.h"

#include <gtest/gtest.h>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

using namespace reportscreens;
using plenvix::test::waitFor;

namespace {

// Gives the storyboard test a report store it can fill through addRun, insertRow and addSnapshot.
// The screenshot test is a plain TEST because it drives the application as a child process with a
// home folder of its own.
class MapScreens : public ReportStoreTest {};

// Pixels of a colour (within a small tolerance) in a picture.
int pixelsNear(const QImage& image, const QColor& colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The comparison is strict, so each channel may be off by at most 11: for the dot (0,
            // 122, 255), green 111 to 133 counts and 134 does not. The bool adds 0 or 1.
            count += std::abs(c.red() - colour.red()) < 12 && std::abs(c.green() - colour.green()) < 12
                && std::abs(c.blue() - colour.blue()) < 12;
        }
    }
    return count;
}

} // namespace

TEST_F(MapScreens, MapsAreInTheStoryboardAndThePositionRowOpensTheStoredPlace)
{
    Storyboard& board = MainStoryboard::registerScreens();
    EXPECT_TRUE(board.instantiate<NQMapPositionViewController>(QStringLiteral("NQMapPositionVCID")));
    EXPECT_TRUE(board.instantiate<NQBSMapViewController>(QStringLiteral("NQBSMapViewController")));
    EXPECT_TRUE(board.instantiate<NQCoverageViewController>(QStringLiteral("NQCoverageViewController")));
    EXPECT_TRUE(board.instantiate<NQBSPickPositionMapViewController>(QStringLiteral("NQBSPickPositionMapViewController")));
    // The segue is only looked up here, never performed.
    EXPECT_TRUE(board.hasSegue(QStringLiteral("BSMapSegue")));

    // A page test run whose result snapshot stands in Shenzhen.
    const int run = addRun(4, 9, "网页", "2026-05-05 10:00:00");
    // The ID 9 ties this configuration row to the run and to the taskTypeId of the report row
    // below.
    insertRow(NQReportDetailViewController::getConfigTable(4)->getTableName(),
              {{"ID", 9}, {"Name", "测试项9"}, {"isSilence", 0}, {"DesName", "新浪"}, {"Dest", "http://www.sina.com.cn"}});
    // Must come before the report row, which stores the returned id as its beginSignalId; that
    // link leads the detail to the place.
    const int snapshot = addSnapshot({{"longitude", "114.05786"}, {"latitude", "22.54313"}});
    insertRow(NQReportDetailViewController::getReportClass(4)->getTableName(),
              {{"taskId", run}, {"taskTypeId", 9}, {"DESNAME", "新浪"}, {"beginSignalId", snapshot}, {"upload", 0}});
    // The factory runs later, at instantiation, so it captures the run id by value. The manager is
    // moved to the run's row before taskTypeId() is read from it.
    board.registerViewController(QStringLiteral("MapScreensTest.root"), [run] {
        auto manager = std::make_shared<NQTaskManager>();
        manager->moveTosql(QStringLiteral("_id=?"), {run});
        auto detail = std::make_shared<NQReportDetailViewController>(TableView::Style::Grouped);
        detail->setTaskType(4);
        detail->setTaskId(run);
        detail->setTaskTypeId(manager->taskTypeId());
        detail->setTaskManager(manager);
        return std::make_shared<NavigationController>(detail);
    });

    Window window;
    window.setRootViewController(board.instantiateViewControllerWithIdentifier(QStringLiteral("MapScreensTest.root")));
    window.makeKeyAndVisible();
    auto* navigation = qobject_cast<NavigationController*>(window.rootViewController());
    ASSERT_TRUE(navigation);
    auto* detail = dynamic_cast<NQReportDetailViewController*>(navigation->topViewController());
    ASSERT_TRUE(detail);
    ASSERT_TRUE(waitFor([&] { return detail->isAppeared(); }));
    EXPECT_TRUE(plenvix::test::clickRow(detail->tableView(), {0, 5}));
    // Waiting for the transition to end as well keeps the checks below from running on a
    // half-pushed map.
    ASSERT_TRUE(waitFor([&] { return navigation->viewControllers().size() == 2 && !navigation->isInTransition(); }));
    auto* map = dynamic_cast<NQMapPositionViewController*>(navigation->topViewController());
    ASSERT_TRUE(map);
    // Latitude comes first here, whereas the snapshot above lists longitude first.
    const NQCoordinate2D place = NQWGS84TOGCJ02::transformFromWGSToGCJ({22.54313, 114.05786});
    ASSERT_TRUE(map->storedPosition().has_value());
    // Doubles near 114 lie about 1.4e-14 apart, so 1e-12 leaves room for rounding noise but not
    // for an untransformed place.
    EXPECT_NEAR(map->storedPosition()->latitude, place.latitude, 1e-12);
    EXPECT_NEAR(map->storedPosition()->longitude, place.longitude, 1e-12);
    // Polled because the map may reach its centre only some time after the push.
    ASSERT_TRUE(waitFor([&] {
        return std::abs(map->mapView()->region().center.longitude - place.longitude) < 1e-9;
    }, 3000));
    EXPECT_EQ(map->mapView()->annotations().size(), 1);
}

TEST(MapScreenshots, EveryMapRendersItsSampleDataWithoutFetchingTiles)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Pictures go to this process's own folder: the whole-executable run
    // renders the same screens at the same time.
    const QString out = home.filePath(QStringLiteral("screenshots"));
    QDir().mkpath(out);
    const QColor userDot(0, 122, 255);
    struct Shot {
        const char* id;
        QList<QColor> colours; // marker colours the picture must hold
    };
    // Any two colours within one shot differ by more than 100 in some channel, so no pixel counts
    // for both: pure blue and the user dot are 122 apart in green.
    const QList<Shot> shots = {
        {"NQBSMapViewController", {QColor(0, 0, 255), QColor(255, 128, 0), QColor(0, 255, 0), QColor(255, 0, 0)}},
        {"NQCoverageViewController", {QColor(255, 0, 0), QColor(255, 255, 0), QColor(0, 0, 255), QColor(0, 255, 0)}},
        {"NQBSPickPositionMapViewController", {QColor(0, 0, 255), userDot}},
        {"NQMapPositionVCID", {userDot}},
    };
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.id);
        const QString path = out + QStringLiteral("/map-screen-%1.png").arg(QString::fromLatin1(shot.id));
        QFile::remove(path);
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // All four runs share this home, so the single cache check at the end covers every one of
        // them.
        env.insert(QStringLiteral("PLENVIX_HOME"), home.path());
        // Even with the default tile source configured, nothing is fetched.
        env.remove(QStringLiteral("PLENVIX_MAP_TILE_ADDRESS"));
        app.setProcessEnvironment(env);
        // Merging error output into standard output puts both into the failure message below.
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(plenvix::test::appExecutable(), {QStringLiteral("--screenshot"), QString::fromLatin1(shot.id), path});
        // Also false when the process could not start; the exit code means something only after
        // this succeeds.
        ASSERT_TRUE(app.waitForFinished(60000));
        ASSERT_EQ(app.exitCode(), 0) << app.readAll().toStdString();
        const QImage image(path);
        ASSERT_FALSE(image.isNull());
        // Cuts off the top 90 pixel rows, so that a blue bar item cannot pass for the user dot.
        const QImage map = image.copy(0, 90, image.width(), image.height() - 90);
        // Each colour needs at least 101 pixels: a solid 11 by 11 patch (121) passes, a 10 by 10
        // one (100) fails.
        for (const QColor& colour : shot.colours)
            EXPECT_GT(pixelsNear(map, colour), 100) << colour.name().toStdString();
    }
    // Passes when the folder is missing or holds no files; empty subfolders do not count, as the
    // filter lists files only.
    EXPECT_FALSE(QDir(home.path() + QStringLiteral("/cache/map-tiles")).exists()
                 && !QDir(home.path() + QStringLiteral("/cache/map-tiles")).isEmpty(QDir::Files | QDir::NoDotAndDotDot))
        << "no tile was fetched or cached";
}
