// The indoor survey screens against the test server stand-in, reached from
// the indoor menu through the application's storyboard: the editor's upload
// with no point and with two snapshots (counts, rows marked sent, the
// alert's button leaving the screen), the local list's upload button that
// goes once nothing is pending, and the server history search (several
// plans, points and snapshots; a refused query empties the list; a
// photograph that cannot be fetched shows the placeholder).
#include "UploaderTestSupport.h"
#include "UserInput.h"
#include "WaitFor.h"

#include "app/MainStoryboard.h"
#include "platform/location/ReverseGeocoder.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NQUIButton.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/UIAnimation.h"
#include "platform/ui/Window.h"
#include "radio/NQCellMonitorParser.h"
#include "radio/NQPositionProvider.h"
#include "ui/monitor/NQHistoryPlanViewController.h"
#include "ui/monitor/NQIndoorSearchViewController.h"
#include "ui/monitor/NQIndoorTableViewController.h"
#include "ui/monitor/NQNewPlanViewController.h"
#include "ui/monitor/NQSearchDetailViewController.h"

#include <QLabel>
#include <QLineEdit>

using namespace uploadtest;
using plenvix::test::waitFor;

namespace {

// The reading that SetUp gives the radio as its serving cell before a screen opens, so that
// snapshots are taken with a known LTE cell in place.
QVariantMap lteCell()
{
    return {{"kCTCellMonitorCellRadioAccessTechnology", "kCTCellMonitorRadioAccessTechnologyLTE"},
            {"kCTCellMonitorCellType", "kCTCellMonitorCellTypeServing"},
            {"kCTCellMonitorCellId", 0x1D4C0A3}, {"kCTCellMonitorRSCP", -89}};
}

// Returns whatever was put into snapshot. The fields must be filled before the object is moved
// into the parser, which then owns it.
struct FixedPosition : NQPositionProvider {
    NQPositionSnapshot snapshot;
    NQPositionSnapshot positionSnapshot() const override { return snapshot; }
};

// Every test starts at the indoor menu, opens screens by clicking its rows and reads the results
// from the widgets, the database and the requests the server received. The server, the radio and
// the database come from the base class.
class IndoorScreensServer : public StandInTest {
protected:
    void SetUp() override
    {
        // The base class goes first because the lines below already use its radio. TearDown
        // mirrors this and calls it last.
        StandInTest::SetUp();
        // Without animations a push or pop is over quickly. The switch is global, so TearDown
        // turns it on again for other tests.
        UIAnimation::setAnimationsEnabled(false);
        NQDefaultRadioPort::createSnapshotTable();
        radio->setServingCell(lteCell());
        Storyboard& board = MainStoryboard::registerScreens();
        auto menu = board.instantiateViewControllerWithIdentifier(NQIndoorTableViewController::StoryboardIdentifier);
        // A fatal failure here skips the test body but TearDown still runs, which is why it must
        // cope with a window and a navigation that were never made.
        ASSERT_TRUE(menu);
        navigation = std::make_shared<NavigationController>(menu);
        window = std::make_unique<Window>();
        window->setRootViewController(navigation);
        // The window is really shown, since waitForTop asks for a screen that has appeared and the
        // tests work with mouse clicks and keys.
        window->makeKeyAndVisible();
        menuScreen = waitForTop<NQIndoorTableViewController>();
        ASSERT_TRUE(menuScreen);
    }
    void TearDown() override
    {
        // The parser is a shared instance, so a position provider left in it would feed the next
        // test. The same goes for the geocoder address in the user defaults.
        NQCellMonitorParser::sharedInstance().setPositionProvider(nullptr);
        UserDefaults::standard().removeObject(ReverseGeocoder::AddressSettingKey);
        // A test that stopped at a failed ASSERT may leave its alert open, and a later
        // finishedAlert() would take it for its own.
        for (AlertView* alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        window.reset();
        navigation.reset();
        UIAnimation::setAnimationsEnabled(true);
        StandInTest::TearDown();
    }

    // The cast gives null while a screen of another class is on top, so the wait runs until the
    // wanted one is there, has appeared and no transition is under way. The pointer is not owned:
    // the screen belongs to the navigation stack.
    template <class T>
    T* waitForTop()
    {
        T* found = nullptr;
        waitFor([&] {
            found = dynamic_cast<T*>(navigation->topViewController());
            return found && found->isAppeared() && !navigation->isInTransition();
        });
        return found;
    }
    // Works only while the menu is on top, because the click goes to the menu's table. Tests that
    // open a second screen therefore pop the first and wait for the menu again.
    template <class T>
    T* openFromMenu(int row)
    {
        EXPECT_TRUE(plenvix::test::clickRow(menuScreen->tableView(), {0, row}));
        return waitForTop<T>();
    }
    // Looks the button up anew by its object name and gives null when either the header or the
    // button is not there, so it also serves to check that a button has gone.
    static NQUIButton* headerButton(TableView* table, int section, const QString& name)
    {
        QWidget* header = table->headerViewForSection(section);
        return header ? header->findChild<NQUIButton*>(name) : nullptr;
    }
    // Waits for the alert of a finished upload.
    static AlertView* finishedAlert()
    {
        // Stays null when no alert comes within 30 seconds. The longer limit leaves time for the
        // uploads, and callers assert the result before using it.
        AlertView* alert = nullptr;
        waitFor([&] {
            alert = AlertView::topAlert();
            return alert != nullptr;
        }, 30000);
        return alert;
    }

    std::shared_ptr<NavigationController> navigation;
    std::unique_ptr<Window> window;
    // Not owned; the menu is the root of navigation and lives as long as that does.
    NQIndoorTableViewController* menuScreen = nullptr;
};

} // namespace

TEST_F(IndoorScreensServer, MenuOpensItsThreeScreens)
{
    EXPECT_EQ(menuScreen->navigationItem()->title(), QStringLiteral("室内测试"));
    TableView* table = menuScreen->tableView();
    // Fatal, because the three lines below read cells that exist only with this many rows.
    ASSERT_EQ(table->numberOfRowsInSection(0), 3);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->textLabel()->text(), QStringLiteral("新建测试计划"));
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->textLabel()->text(), QStringLiteral("本机测试计划"));
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 2})->textLabel()->text(), QStringLiteral("历史测试计划"));
    ASSERT_TRUE(openFromMenu<NQNewPlanViewController>(0));
    // The menu has to be back on top before the next row can be clicked. The last screen is not
    // popped; TearDown destroys it along with the rest.
    navigation->popViewControllerAnimated(false);
    ASSERT_TRUE(waitForTop<NQIndoorTableViewController>());
    ASSERT_TRUE(openFromMenu<NQHistoryPlanViewController>(1));
    navigation->popViewControllerAnimated(false);
    ASSERT_TRUE(waitForTop<NQIndoorTableViewController>());
    ASSERT_TRUE(openFromMenu<NQIndoorSearchViewController>(2));
}

TEST_F(IndoorScreensServer, EditorUploadsNothingBeforeThePointsAndThenItsTwoSnapshots)
{
    struct Case {
        int snapshots; // -1: no point at all
        const char* message;
    };
    // The case without a point comes first and stores nothing, so the unfiltered count of
    // indoor_data below is 0 and then 2. In both cases the upload ends with an alert, even when
    // there was nothing to send.
    const QList<Case> cases = {
        {-1, "共上传0条报告，成功0条。"},
        {2, "共上传2条报告，成功2条。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.snapshots);
        auto* editor = openFromMenu<NQNewPlanViewController>(0);
        ASSERT_TRUE(editor);
        if (c.snapshots >= 0) {
            ASSERT_TRUE(headerButton(editor->tableView(), 2, QStringLiteral("indooradd.png")));
            EXPECT_TRUE(plenvix::test::clickReaches(headerButton(editor->tableView(), 2, QStringLiteral("indooradd.png"))));
            // Makes the point just added the current one before snapshots are saved. It is entry 3
            // of the plan data, and value() gives an id of 0 instead of failing if that entry were
            // absent.
            editor->setCurrentTaskID(editor->planDataArray().value(3).toMap().value("_id").toInt());
            // A plain filled image takes the place of the camera, passed through the same
            // photographData() conversion the editor offers.
            QImage photo(640, 480, QImage::Format_RGB32);
            photo.fill(Qt::darkGreen);
            for (int i = 0; i < c.snapshots; ++i)
                editor->saveTestData(NQNewPlanViewController::photographData(photo, ImagePickerController::Orientation::Up));
        }
        // The server's list of uploads grows over the whole test, so the number belonging to this
        // case is the difference from here.
        const size_t before = uploads().size();
        EXPECT_TRUE(plenvix::test::clickRightItemOf(editor));
        AlertView* alert = finishedAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), QStringLiteral("报告上传完成"));
        EXPECT_EQ(alert->message(), QString::fromUtf8(c.message));
        EXPECT_EQ(alert->buttonTitles(), QStringList{"确定"});
        // The progress display has to be gone by the time the alert is up.
        EXPECT_TRUE(ProgressHUD::allHUDsForView(editor->view()).isEmpty());
        EXPECT_EQ(uploads().size() - before, size_t(qMax(0, c.snapshots)));
        const QList<QVariantMap> data = db().queryArray(QStringLiteral("select upload from indoor_data"));
        EXPECT_EQ(data.size(), qMax(0, c.snapshots));
        for (const QVariantMap& row : data)
            EXPECT_EQ(row["upload"].toInt(), 1);
        // The alert's button leaves the editor.
        EXPECT_TRUE(plenvix::test::clickAlertButton(alert, 0));
        ASSERT_TRUE(waitForTop<NQIndoorTableViewController>());
    }
}

TEST_F(IndoorScreensServer, LocalListUploadsAPlansPendingSnapshotsAndDropsItsButton)
{
    NQIndoorPlanClass store;
    // The id "-1" asks for a new plan, and likewise for a new point in the call below.
    const QVariantMap plan{{"Name", "三楼"}, {"Position", "科技园"}, {"Time", "2026-12-12 10:00:00"},
                           {"Lat", "22.5"}, {"Lon", "113.9"}, {"id", "-1"}};
    store.addTaskDataWith(plan, {{"Name", "门口"}, {"Time", "2026-12-12 10:00:00"}, {"id", "-1"}}, std::nullopt);
    QVariantMap stored = plan;
    // The ids given by the first call are read back and used for the second, so both snapshots
    // land under the same plan and point.
    stored["id"] = QString::number(store.indoorPlan()._id());
    store.addTaskDataWith(stored, {{"id", QString::number(store.indoorTask()._id())}}, std::nullopt);

    auto* list = openFromMenu<NQHistoryPlanViewController>(1);
    ASSERT_TRUE(list);
    TableView* table = list->tableView();
    // One section stands for one plan, so this also shows that the second call did not create
    // another.
    ASSERT_TRUE(waitFor([&] { return table->numberOfSections() == 1; }));
    NQUIButton* upload = headerButton(table, 0, QStringLiteral("upload.png"));
    ASSERT_TRUE(upload);
    EXPECT_TRUE(plenvix::test::clickReaches(upload));
    AlertView* alert = finishedAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), QStringLiteral("报告上传完成"));
    EXPECT_EQ(alert->message(), QStringLiteral("共上传2条报告，成功2条。"));
    EXPECT_TRUE(plenvix::test::clickAlertButton(alert, 0));
    // The list stays, without the button now that nothing is pending.
    EXPECT_EQ(navigation->topViewController(), list);
    EXPECT_FALSE(headerButton(table, 0, QStringLiteral("upload.png")));
    // This button is still found, so the header exists and the absence of the upload button is
    // real.
    EXPECT_TRUE(headerButton(table, 0, QStringLiteral("indoorexpanse.png")));
    EXPECT_EQ(uploads().size(), 2u);
}

TEST_F(IndoorScreensServer, HistorySearchListsThePlansOfTheReplyAndTheirPointsAndSnapshots)
{
    // The reply is a flat list: a Snapshot belongs to the Point before it and a Point to the Proj
    // before it. The first plan thus has two points, the first with two snapshots and the second
    // with none, and the middle plan has no points. The stray text in the times and image
    // addresses is there to be survived.
    server->script("SnapshotRequest", replyOf(R"(<?xml version="1.0" encoding="utf-8"?><BusiMsg><StatusCode>200</StatusCode>
<Proj pjname="科技大厦三楼" time="20261210091205000"/>
<Point ptname="电梯厅"/>
<Snapshot shottime="20261210091830123" LENBID="119744" CI="3" BID="-87" imgurl="http://127.0.0.1:1/a.jpg"/>
<Snapshot shottime="20261210092011456" LENBID="119744" CI="5" BID="-93" imgurl="not an address"/>
<Point ptname="楼梯间"/>
<Proj pjname="地下车库" time="2026-12-11"/>
<Proj pjname="五楼" time="20261211140233000"/>
<Point ptname="会议室"/>
<Snapshot shottime="x" LENBID="1" CI="2" BID="-100" imgurl=""/>
</BusiMsg>)"));
    auto* search = openFromMenu<NQIndoorSearchViewController>(2);
    ASSERT_TRUE(search);
    TableView* table = search->tableView();
    EXPECT_EQ(table->numberOfRowsInSection(0), 0);

    search->mySearchBar()->setText(QStringLiteral("大厦"));
    // A field that already has the focus is left alone; otherwise it is clicked and the focus must
    // arrive, since the Return key below goes to whatever has it.
    EXPECT_TRUE(search->mySearchBar()->hasFocus()
                || plenvix::test::reached(plenvix::test::clickToFocus(search->mySearchBar()), search->mySearchBar()));
    plenvix::test::keyToFocus(search->mySearchBar()->window(), Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    // This would pass at once if the key had started no search, but the count of requests below
    // would then be 0 and stop the test.
    ASSERT_TRUE(waitFor([&] { return !search->isSearching(); }, 20000));
    const auto queries = server->requestsOfKind("SnapshotRequest");
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_NE(QString::fromStdString(queries[0].body).indexOf(QStringLiteral("<PjName>大厦</PjName>")), -1);
    EXPECT_TRUE(ProgressHUD::allHUDsForView(search->view()).isEmpty());

    ASSERT_EQ(table->numberOfRowsInSection(0), 3);
    // The report form is digits without separators, ending in milliseconds: a time part of
    // 091205000 is shown as 09:12:05.
    const QList<QPair<QString, QString>> expected = {
        {"科技大厦三楼", "2026-12-10 09:12:05"},
        {"地下车库", ""}, // a time not in the report form shows nothing
        {"五楼", "2026-12-11 14:02:33"},
    };
    for (int r = 0; r < 3; ++r) {
        TableViewCell* cell = table->cellForRowAtIndexPath({0, r});
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->textLabel()->text(), expected[r].first) << r;
        EXPECT_EQ(cell->detailTextLabel()->text(), expected[r].second) << r;
    }

    EXPECT_TRUE(plenvix::test::clickRow(table, {0, 0}));
    auto* detail = waitForTop<NQSearchDetailViewController>();
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->navigationItem()->title(), QStringLiteral("测试地点列表"));
    TableView* points = detail->tableView();
    ASSERT_EQ(points->numberOfSections(), 2);
    EXPECT_EQ(points->headerViewForSection(1)->findChild<QLabel*>("nameLabel")->text(), QStringLiteral("楼梯间"));
    // The points start closed, so their rows are absent until a header button opens them.
    for (int s = 0; s < 2; ++s)
        EXPECT_EQ(points->numberOfRowsInSection(s), 0);

    EXPECT_TRUE(plenvix::test::clickReaches(headerButton(points, 0, QStringLiteral("expanseButton"))));
    ASSERT_EQ(points->numberOfRowsInSection(0), 2);
    // The milliseconds are cut off, not rounded: 091830123 becomes 09:18:30.
    EXPECT_EQ(points->cellForRowAtIndexPath({0, 0})->textLabel()->text(), QStringLiteral("2026-12-10 09:18:30"));
    // The line is put together from LENBID, CI and BID of the snapshot.
    EXPECT_EQ(points->cellForRowAtIndexPath({0, 0})->detailTextLabel()->text(), QStringLiteral("eNBID:119744/ci:3 场强:-87"));
    EXPECT_EQ(points->cellForRowAtIndexPath({0, 1})->detailTextLabel()->text(), QStringLiteral("eNBID:119744/ci:5 场强:-93"));
    // Neither photograph can be fetched: both rows end with the placeholder.
    ASSERT_TRUE(waitFor([&] { return detail->pendingPhotos() == 0; }, 20000));
    for (int r = 0; r < 2; ++r) {
        QLabel* image = points->cellForRowAtIndexPath({0, r})->imageView();
        EXPECT_FALSE(image->pixmap().isNull()) << r;
        // Visibility is asked relative to the cell, so the check does not depend on whether the
        // row is scrolled into view.
        EXPECT_TRUE(image->isVisibleTo(points->cellForRowAtIndexPath({0, r}))) << r;
    }
    // The point without snapshots opens to no rows and closes the first.
    EXPECT_TRUE(plenvix::test::clickReaches(headerButton(points, 1, QStringLiteral("expanseButton"))));
    EXPECT_EQ(points->numberOfRowsInSection(0), 0);
    EXPECT_EQ(points->numberOfRowsInSection(1), 0);
    // Holds the index of the open section, or -1 when none is open. One number is enough because
    // opening a point closes the one before it, and a second click on the same button closes it
    // again.
    EXPECT_EQ(detail->currentExpanseID(), 1);
    EXPECT_TRUE(plenvix::test::clickReaches(headerButton(points, 1, QStringLiteral("expanseButton"))));
    EXPECT_EQ(detail->currentExpanseID(), -1);

    // A refused query empties the list, with no message.
    navigation->popViewControllerAnimated(false);
    // The search screen stayed below the detail screen in the stack, so search and table still
    // point to live objects. detail and points must not be used after the pop.
    ASSERT_TRUE(waitForTop<NQIndoorSearchViewController>());
    // The reply carries a plan along with status 500, so an empty list can only come from heeding
    // the status, not from a lack of plans.
    server->script("SnapshotRequest", replyOf("<BusiMsg><StatusCode>500</StatusCode><Proj pjname='x'/></BusiMsg>"));
    search->mySearchBar()->clear();
    EXPECT_TRUE(search->mySearchBar()->hasFocus()
                || plenvix::test::reached(plenvix::test::clickToFocus(search->mySearchBar()), search->mySearchBar()));
    plenvix::test::keyToFocus(search->mySearchBar()->window(), Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    ASSERT_TRUE(waitFor([&] { return !search->isSearching(); }, 20000));
    // The last request is the one just made; the first search's is still in the list. The name
    // element is sent even when the field is empty, but without the earlier text.
    const QString emptyQuery = QString::fromStdString(server->requestsOfKind("SnapshotRequest").back().body);
    EXPECT_NE(emptyQuery.indexOf(QStringLiteral("PjName")), -1);
    EXPECT_EQ(emptyQuery.indexOf(QStringLiteral("大厦")), -1);
    EXPECT_EQ(table->numberOfRowsInSection(0), 0);
    // The results are cleared altogether, not kept as an empty set.
    EXPECT_FALSE(search->resultsData());
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
}

TEST_F(IndoorScreensServer, PositionTapTakesTheLastFixAndItsAddressIntoThePlan)
{
    // The coordinates are set while the test still owns the object; after the move below it is out
    // of reach.
    auto fix = std::make_unique<FixedPosition>();
    fix->snapshot.hasFix = true;
    fix->snapshot.latitude = 22.54313;
    fix->snapshot.longitude = 114.05786;
    NQCellMonitorParser::sharedInstance().setPositionProvider(std::move(fix));

    struct Case {
        bool geocoderAnswers;
    };
    // The unanswered case comes first and adds no point, so it stores no plan. That is why exactly
    // one plan is expected in the second round.
    for (const Case c : {Case{false}, Case{true}}) {
        SCOPED_TRACE(c.geocoderAnswers);
        // Port 1 on the local machine stands for a geocoder that cannot be reached. The address is
        // set before the editor opens.
        UserDefaults::standard().setString(c.geocoderAnswers ? QString::fromStdString(server->baseUrl()) + "/geocode"
                                                             : QStringLiteral("http://127.0.0.1:1/geocode"),
                                           ReverseGeocoder::AddressSettingKey);
        auto* editor = openFromMenu<NQNewPlanViewController>(0);
        ASSERT_TRUE(editor);
        TableView* table = editor->tableView();
        EXPECT_TRUE(plenvix::test::clickReaches(headerButton(table, 1, QStringLiteral("positionButton"))));
        // The progress display goes away whether the geocoder answered or failed, so one wait
        // serves both cases.
        ASSERT_TRUE(waitFor([&] { return ProgressHUD::allHUDsForView(editor->view()).isEmpty(); }, 20000));
        // The fix is taken whatever the geocoder says.
        EXPECT_FLOAT_EQ(editor->planPositionLat(), 22.54313f);
        // The editor keeps single-precision values, so they are compared with float literals and a
        // small tolerance.
        EXPECT_FLOAT_EQ(editor->planPositionLon(), 114.05786f);
        const QString label = table->headerViewForSection(1)->findChild<QLabel*>("label")->text();
        if (!c.geocoderAnswers) {
            EXPECT_EQ(editor->planPosition(), NQNewPlanViewController::NoPositionText);
            EXPECT_EQ(label, NQNewPlanViewController::NoPositionText);
        } else {
            // The address text itself is left open and only has to replace the placeholder. The
            // label then shows longitude before latitude, with the address on the next line.
            EXPECT_NE(editor->planPosition(), NQNewPlanViewController::NoPositionText);
            EXPECT_FALSE(editor->planPosition().isEmpty());
            EXPECT_EQ(label, QStringLiteral("经度:114.05786/纬度:22.54313\r\n") + editor->planPosition());
            // The plan takes the position when its first point stores it.
            EXPECT_TRUE(plenvix::test::clickReaches(headerButton(table, 2, QStringLiteral("indooradd.png"))));
            const QList<QVariantMap> plans = db().queryArray(QStringLiteral("select * from indoor_plan"));
            ASSERT_EQ(plans.size(), 1);
            EXPECT_EQ(plans[0]["planPosition"].toString(), editor->planPosition());
            // The stored coordinates are compared as text, so digits added by widening a float to
            // double would fail here.
            EXPECT_EQ(plans[0]["planLat"].toString(), QStringLiteral("22.54313"));
            EXPECT_EQ(plans[0]["planLon"].toString(), QStringLiteral("114.05786"));
        }
        // The menu must be on top again before the next round opens a fresh editor.
        navigation->popViewControllerAnimated(false);
        ASSERT_TRUE(waitForTop<NQIndoorTableViewController>());
    }
}
