// The local indoor plans and a plan's test points, driven as a user:
// folding one plan at a time, the upload button only for plans with unsent
// snapshots, the menu's delete (at once, pictures too) and details (the
// plan's points, each unfolding its snapshots with time, signal text and
// picture), and delete-all behind its question.
#include "IndoorScreensSupport.h"
#include "UserInput.h"

#include "platform/ui/NavigationItem.h"
#include "platform/ui/PopupMenu.h"
#include "ui/monitor/NQHistoryDetailPlanViewController.h"
#include "ui/monitor/NQHistoryPlanViewController.h"

using namespace indoorscreens;
using reportscreens::rowsOf;
using reportscreens::ShownRow;
using reportscreens::ShownRows;
using plenvix::test::waitFor;

namespace {

// A small one-colour picture as encoded JPEG bytes. JPEG is lossy, so a test can rely on the
// picture being opaque but not on the exact colour.
QByteArray jpegOf(const QColor& color)
{
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// Stores plans through the same class the app uses, shows the list of local plans and drives its
// headers and menus. The tests then compare the table with the database and the picture files.
class LocalPlans : public IndoorScreensTest {
protected:
    // Stores a plan with points; each point gets the given snapshots (true:
    // with a picture). Returns the plan's id.
    int addPlan(const QString& name, const QString& time, const QList<QList<bool>>& points, bool sent = false)
    {
        // The store remembers the plan and the point it last wrote; their ids are read back from
        // it after each call.
        NQIndoorPlanClass store;
        // The id "-1" stands for a plan not stored yet. Adding the first point creates it, and the
        // real id then goes into the map so that further points join the same plan.
        QVariantMap plan{{"Name", name}, {"Position", name + QStringLiteral("大楼")}, {"Time", time},
                         {"Lat", "22.5431"}, {"Lon", "113.9478"}, {"id", "-1"}};
        for (int p = 0; p < points.size(); ++p) {
            store.addTaskDatWith(plan, {{"Name", QStringLiteral("测试地点%1").arg(p)}, {"Time", time}});
            plan["id"] = QString::number(store.indoorPlan()._id());
            const QVariantMap point{{"id", QString::number(store.indoorTask()._id())}};
            // A snapshot without a picture is stored with no image, as when the camera is
            // cancelled.
            for (bool withPicture : points[p])
                store.addTaskDataWith(plan, point, withPicture ? std::optional<QByteArray>(jpegOf(Qt::darkCyan))
                                                               : std::nullopt);
        }
        // With no points the loop never creates the plan, so it is stored here by itself and the
        // id below is valid.
        if (points.isEmpty())
            store.creatPlan(plan);
        const int id = store.indoorPlan()._id();
        // Marks all snapshots of this plan as uploaded, which leaves it with nothing to send.
        if (sent)
            db().execSql(QStringLiteral("update indoor_data set upload = 1 where planId = ?"), {id});
        return id;
    }

    void show()
    {
        list = std::make_shared<NQHistoryPlanViewController>();
        shown = std::make_unique<ShownScreen>(list);
        ASSERT_TRUE(shown->waitForTop<NQHistoryPlanViewController>());
        table = list->tableView();
        // The table fills after the screen is up. Waiting for one section per stored plan works
        // for an empty store as well.
        ASSERT_TRUE(waitFor([&] { return table->numberOfSections() == int(db().queryArray("select * from indoor_plan").size()); }));
    }
    void TearDown() override
    {
        // The open menu is found globally, so it is closed before the screens under it go; the
        // base class clears up last.
        if (PopupMenu* menu = PopupMenu::visibleMenu())
            menu->dismiss();
        shown.reset();
        list.reset();
        IndoorScreensTest::TearDown();
    }
    QStringList planNames()
    {
        QStringList names;
        for (int s = 0; s < table->numberOfSections(); ++s)
            names << headerLabel(table, s, "nameLabel");
        return names;
    }
    // Opens the header's menu and chooses an entry.
    void choose(int section, int index)
    {
        // The menu opens from a button in the section's header. Index 0 is "删除" and index 1 is
        // "详情", and the titles are checked before the click, so a changed order cannot delete a
        // plan by mistake.
        ASSERT_TRUE(tapHeader(table, section, QStringLiteral("indoorexpanse.png")));
        PopupMenu* menu = PopupMenu::visibleMenu();
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->titles(), (QStringList{"删除", "详情"}));
        EXPECT_TRUE(plenvix::test::clickMenuItem(menu, index));
    }

    std::shared_ptr<NQHistoryPlanViewController> list;
    std::unique_ptr<ShownScreen> shown;
    // Belongs to the list screen and is fetched anew by each show(); it is not valid once that
    // screen is gone.
    TableView* table = nullptr;
};

} // namespace

// The three plans cover the cases of the upload button: unsent snapshots, all sent, and a point
// with no snapshots. The first alone may offer it.
TEST_F(LocalPlans, FoldsOnePlanAtATimeAndOffersUploadOnlyForUnsentSnapshots)
{
    addPlan(QStringLiteral("一楼"), QStringLiteral("2026-12-01 09:00:00"), {{true, false}});
    addPlan(QStringLiteral("二楼"), QStringLiteral("2026-12-02 10:00:00"), {{true}}, /*sent=*/true);
    addPlan(QStringLiteral("三楼"), QStringLiteral("2026-12-03 11:00:00"), {{}});
    ASSERT_NO_FATAL_FAILURE(show());
    EXPECT_EQ(list->navigationItem()->title(), QStringLiteral("本机测试计划"));
    EXPECT_EQ(planNames(), (QStringList{"一楼", "二楼", "三楼"}));
    EXPECT_EQ(headerLabel(table, 1, "timeLabel"), QStringLiteral("2026-12-02 10:00:00"));
    EXPECT_TRUE(headerButton(table, 0, QStringLiteral("upload.png")));
    EXPECT_FALSE(headerButton(table, 1, QStringLiteral("upload.png")));
    EXPECT_FALSE(headerButton(table, 2, QStringLiteral("upload.png")));
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(table->numberOfRowsInSection(s), 0);

    ASSERT_TRUE(tapHeader(table, 1, QStringLiteral("expanseButton")));
    // Unfolding gives three rows: time, position, and the coordinates with the longitude first.
    EXPECT_EQ(rowsOf(table, 1), (ShownRows{{"时间", "2026-12-02 10:00:00"},
                                           {"地点", "二楼大楼"},
                                           {"经纬度", "经度:113.9478/纬度:22.5431"}}));
    // Another plan folds the first; its own header folds it.
    ASSERT_TRUE(tapHeader(table, 0, QStringLiteral("expanseButton")));
    EXPECT_EQ(table->numberOfRowsInSection(1), 0);
    EXPECT_EQ(table->numberOfRowsInSection(0), 3);
    ASSERT_TRUE(tapHeader(table, 0, QStringLiteral("expanseButton")));
    EXPECT_EQ(table->numberOfRowsInSection(0), 0);
    // -1 means that no plan is open.
    EXPECT_EQ(list->currentExpanseID(), -1);
}

TEST_F(LocalPlans, MenuDeletesAPlanAtOnceWithItsPicturesAndOpensAPlansPoints)
{
    // The first plan has one point with two snapshots, one of them with a picture, and a second
    // point with none. Together with the picture of the other plan that makes two files.
    const int first = addPlan(QStringLiteral("一楼"), QStringLiteral("2026-12-01 09:00:00"), {{true, false}, {}});
    addPlan(QStringLiteral("二楼"), QStringLiteral("2026-12-02 10:00:00"), {{true}});
    ASSERT_EQ(pictureFiles().size(), 2);
    // The second plan's picture is noted before the deletion, to show at the end that exactly this
    // file is left.
    const QString secondPicture = db().queryArray("select imageDataUrl from indoor_data where planId != ? and "
                                                  "imageDataUrl != ''", {first})[0]["imageDataUrl"].toString();
    ASSERT_NO_FATAL_FAILURE(show());

    // "详情": the plan's points, read again each time.
    ASSERT_NO_FATAL_FAILURE(choose(0, 1));
    auto* detail = shown->waitForTop<NQHistoryDetailPlanViewController>();
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->navigationItem()->title(), QStringLiteral("测试地点列表"));
    TableView* points = detail->tableView();
    ASSERT_TRUE(waitFor([&] { return points->numberOfSections() == 2; }));
    EXPECT_EQ(headerLabel(points, 0, "nameLabel"), QStringLiteral("测试地点0"));
    EXPECT_EQ(headerLabel(points, 1, "timeLabel"), QStringLiteral("2026-12-01 09:00:00"));

    // A point unfolds its snapshots: time, signal text, picture only
    // where a file exists (the cancelled camera has none).
    ASSERT_TRUE(tapHeader(points, 0, QStringLiteral("expanseButton")));
    ASSERT_EQ(points->numberOfRowsInSection(0), 2);
    // Read in the order of _id, which is the order the rows have to follow, so row 0 is the
    // snapshot with the picture.
    const QList<QVariantMap> data = db().queryArray("select * from indoor_data where planId = ? order by _id", {first});
    for (int r = 0; r < 2; ++r) {
        TableViewCell* cell = points->cellForRowAtIndexPath({0, r});
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->textLabel()->text(), data[r]["recTime"].toString());
        EXPECT_EQ(cell->detailTextLabel()->text(), QStringLiteral("eNBID:120000/ci:163 场强:-89"));
        const QImage shown = cell->imageView()->pixmap().toImage();
        ASSERT_FALSE(shown.isNull());
        // The row without a picture still has an image, but a transparent one. The middle pixel's
        // alpha therefore tells the two apart where a null check could not.
        EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2).alpha() > 0, r == 0) << r;
    }
    // The other point has no snapshots: it opens to no rows and folds the first.
    ASSERT_TRUE(tapHeader(points, 1, QStringLiteral("expanseButton")));
    EXPECT_EQ(points->numberOfRowsInSection(0), 0);
    EXPECT_EQ(points->numberOfRowsInSection(1), 0);
    // The point counts as open though it has no rows; a second tap closes it and gives -1 again.
    EXPECT_EQ(detail->currentExpanseID(), 1);
    ASSERT_TRUE(tapHeader(points, 1, QStringLiteral("expanseButton")));
    EXPECT_EQ(detail->currentExpanseID(), -1);

    shown->navigation->popViewControllerAnimated(false);
    ASSERT_TRUE(shown->waitForTop<NQHistoryPlanViewController>());

    // "删除": no question; the plan, its points, snapshots and pictures go.
    ASSERT_NO_FATAL_FAILURE(choose(0, 0));
    // Unlike delete-all, this asks nothing, so an alert here would be a failure.
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
    ASSERT_TRUE(waitFor([&] { return table->numberOfSections() == 1; }));
    EXPECT_EQ(planNames(), QStringList{"二楼"});
    // The points and snapshots are looked up by the plan's id, so rows left behind without their
    // plan would be found.
    EXPECT_TRUE(db().queryArray("select * from indoor_task where planId = ?", {first}).isEmpty());
    EXPECT_TRUE(db().queryArray("select * from indoor_data where planId = ?", {first}).isEmpty());
    EXPECT_EQ(pictureFiles(), QStringList{secondPicture});
}

TEST_F(LocalPlans, DeleteAllAsksFirstAndLeavesThePictures)
{
    struct Case {
        bool withPlans;
        int button;
        int sectionsAfter;
    };
    // The order matters, since the cases share one database: the first needs it empty, the second
    // fills it and cancels, and the third deletes what the second kept.
    const QList<Case> cases = {
        {false, 1, 0}, // an empty store still asks; confirming changes nothing
        {true, 0, 2},  // "取消" keeps everything
        {true, 1, 0},  // "确定" empties the three tables
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // Plans are added when the store is empty, so the third case reuses the two from the
        // second and a single picture is written in the whole test.
        if (c.withPlans && db().queryArray("select * from indoor_plan").isEmpty()) {
            addPlan(QStringLiteral("一楼"), QStringLiteral("2026-12-01 09:00:00"), {{true}});
            addPlan(QStringLiteral("二楼"), QStringLiteral("2026-12-02 10:00:00"), {{false}});
        }
        ASSERT_NO_FATAL_FAILURE(show());
        BarButtonItem* item = list->navigationItem()->rightBarButtonItem();
        ASSERT_TRUE(item);
        EXPECT_EQ(item->title(), QStringLiteral("全部删除"));
        EXPECT_TRUE(plenvix::test::clickRightItemOf(list.get()));
        AlertView* alert = AlertView::topAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), QStringLiteral("是否删除所有记录？"));
        EXPECT_EQ(alert->message(), QString());
        EXPECT_EQ(alert->buttonTitles(), (QStringList{"取消", "确定"}));
        EXPECT_TRUE(plenvix::test::clickAlertButton(alert, c.button));
        // A fixed pause, because after "取消" there is no change to wait for; a wrong deletion gets
        // time to show.
        plenvix::test::spin(250);
        EXPECT_EQ(table->numberOfSections(), c.sectionsAfter);
    }
    EXPECT_TRUE(db().queryArray("select * from indoor_task").isEmpty());
    EXPECT_TRUE(db().queryArray("select * from indoor_data").isEmpty());
    // The rows are gone but the one picture file stays, unlike after deleting a single plan from
    // its menu.
    EXPECT_EQ(pictureFiles().size(), 1);
}
