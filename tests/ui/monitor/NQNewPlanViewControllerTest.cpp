// The indoor plan editor driven as a user: nothing stored until the first
// test point, the default names and the plan's header values, renaming,
// deleting an empty point; a photograph taken through the picker (upright,
// 320 wide, JPEG under a report-time name), a cancelled camera (a snapshot
// without a picture and no file), and deleting a snapshot with its file.
#include "IndoorScreensSupport.h"
#include "UserInput.h"

#include "platform/ui/ImagePickerController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TextField.h"
#include "ui/monitor/NQIndoorTableViewCell.h"
#include "ui/monitor/NQNewPlanViewController.h"

#include <QRegularExpression>
#include <QTemporaryDir>

using namespace indoorscreens;
using plenvix::test::waitFor;

namespace {

class PlanEditor : public IndoorScreensTest {
protected:
    void SetUp() override
    {
        IndoorScreensTest::SetUp();
        editor = std::make_shared<NQNewPlanViewController>();
        shown = std::make_unique<ShownScreen>(editor);
        ASSERT_TRUE(shown->waitForTop<NQNewPlanViewController>());
        table = editor->tableView();
    }
    void TearDown() override
    {
        shown.reset();
        editor.reset();
        IndoorScreensTest::TearDown();
    }

    TextField* field(int section)
    {
        QWidget* header = table->headerViewForSection(section);
        return header ? header->findChild<TextField*>() : nullptr;
    }
    void typeAndReturn(int section, const QString& text)
    {
        TextField* f = field(section);
        ASSERT_TRUE(f);
        // Clicked into, the text in, then Return from the keyboard.
        EXPECT_TRUE(plenvix::test::reached(plenvix::test::clickToFocus(f), f));
        ASSERT_TRUE(f->hasFocus());
        f->setText(text);
        plenvix::test::keyToFocus(f->window(), Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    }
    int pointCount() const { return int(editor->planDataArray().size()) - 3; }
    // Taps the camera of a point; the picker that comes up.
    ImagePickerController* openCamera(int section)
    {
        if (!tapHeader(table, section, QStringLiteral("indoorcamera.png")))
            return nullptr;
        ImagePickerController* picker = nullptr;
        waitFor([&] {
            picker = editor->imagePicker();
            return picker && picker->isAppeared();
        });
        return picker;
    }
    bool waitForRows(int section, int count)
    {
        return waitFor([&] { return table->numberOfRowsInSection(section) == count; });
    }

    std::shared_ptr<NQNewPlanViewController> editor;
    std::unique_ptr<ShownScreen> shown;
    TableView* table = nullptr;
};

} // namespace

TEST_F(PlanEditor, StoresThePlanWithItsFirstPointAndNamesPointsByTheirCountOnScreen)
{
    EXPECT_EQ(editor->navigationItem()->title(), QStringLiteral("新建测试计划"));
    ASSERT_EQ(table->numberOfSections(), 3);
    const QString planTime = editor->planDate().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    EXPECT_EQ(headerLabel(table, 0, "label"), planTime);
    EXPECT_EQ(headerLabel(table, 1, "label"), QStringLiteral("点击获取经纬度\r\n模糊地址"));
    EXPECT_EQ(field(2)->text(), QString());
    EXPECT_EQ(field(2)->placeholderText(), QStringLiteral("请输入测试名字"));
    EXPECT_TRUE(rows("indoor_plan").isEmpty());

    // Nothing stored yet: the name stays on the screen until the first point.
    typeAndReturn(2, QStringLiteral("二楼东侧"));
    EXPECT_TRUE(rows("indoor_plan").isEmpty());
    ASSERT_TRUE(tapHeader(table, 2, QStringLiteral("indooradd.png")));
    ASSERT_TRUE(tapHeader(table, 2, QStringLiteral("indooradd.png")));
    ASSERT_EQ(table->numberOfSections(), 5);

    const QList<QVariantMap> plans = rows("indoor_plan");
    ASSERT_EQ(plans.size(), 1);
    EXPECT_EQ(plans[0]["planName"].toString(), QStringLiteral("二楼东侧"));
    EXPECT_EQ(plans[0]["planPosition"].toString(), QStringLiteral("点击获取经纬度\r\n模糊地址"));
    EXPECT_EQ(plans[0]["planTime"].toString(), planTime);
    EXPECT_EQ(plans[0]["planLat"].toString(), QStringLiteral("0"));
    EXPECT_EQ(plans[0]["planLon"].toString(), QStringLiteral("0"));
    EXPECT_EQ(editor->currentPlanID(), plans[0]["_id"].toInt());

    QList<QVariantMap> points = rows("indoor_task");
    ASSERT_EQ(points.size(), 2);
    EXPECT_EQ(points[0]["taskName"].toString(), QStringLiteral("测试地点0"));
    EXPECT_EQ(points[1]["taskName"].toString(), QStringLiteral("测试地点1"));
    for (const QVariantMap& p : points) {
        EXPECT_EQ(p["taskTime"].toString(), planTime);
        EXPECT_EQ(p["planId"].toInt(), plans[0]["_id"].toInt());
    }
    EXPECT_EQ(field(3)->text(), QStringLiteral("测试地点0"));
    // An empty point offers its delete button and a camera.
    EXPECT_TRUE(headerButton(table, 3, QStringLiteral("indoordel.png")));
    EXPECT_TRUE(headerButton(table, 4, QStringLiteral("indoorcamera.png")));

    // Renames go to the store at once; a stored plan takes a new name too.
    typeAndReturn(3, QStringLiteral("楼梯口"));
    typeAndReturn(2, QStringLiteral("二楼西侧"));
    EXPECT_EQ(rows("indoor_task")[0]["taskName"].toString(), QStringLiteral("楼梯口"));
    EXPECT_EQ(rows("indoor_plan")[0]["planName"].toString(), QStringLiteral("二楼西侧"));

    // Deleting the first point; the next one takes the count still shown,
    // so two points share a name.
    ASSERT_TRUE(tapHeader(table, 3, QStringLiteral("indoordel.png")));
    ASSERT_TRUE(waitFor([&] { return pointCount() == 1; }));
    ASSERT_TRUE(tapHeader(table, 2, QStringLiteral("indooradd.png")));
    points = rows("indoor_task");
    ASSERT_EQ(points.size(), 2);
    EXPECT_EQ(points[0]["taskName"].toString(), QStringLiteral("测试地点1"));
    EXPECT_EQ(points[1]["taskName"].toString(), QStringLiteral("测试地点1"));
    EXPECT_EQ(rows("indoor_plan").size(), 1);
}

TEST_F(PlanEditor, PhotographsAreStoredUprightReducedAndAsJpegUnderDistinctNames)
{
    QTemporaryDir fixtures;
    ASSERT_TRUE(fixtures.isValid());
    // 640 x 480 pictures: one stored upright, one turned with the camera
    // held upright (Exif orientation 6: the stored pixels lie on their side).
    const QString upright = fixtures.filePath(QStringLiteral("upright.png"));
    ASSERT_TRUE(quarters(640, 480).save(upright, "PNG"));
    const QString turned = fixtures.filePath(QStringLiteral("turned.jpg"));
    {
        QFile file(turned);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(jpegWithOrientation(quarters(640, 480), 6));
    }

    ASSERT_TRUE(tapHeader(table, 2, QStringLiteral("indooradd.png")));
    const int pointId = rows("indoor_task")[0]["_id"].toInt();

    struct Case {
        QString file;
        QSize stored;
        QColor topLeft; // of the upright picture
    };
    const QList<Case> cases = {
        {upright, QSize(320, 240), Qt::red},
        // Turned a quarter clockwise: the lower-left quarter is now at the top left.
        {turned, QSize(320, 427), Qt::blue},
    };
    QStringList names;
    for (int i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        ImagePickerController* picker = openCamera(3);
        ASSERT_TRUE(picker);
        EXPECT_EQ(editor->currentTaskID(), pointId);
        ASSERT_TRUE(picker->pickImageFile(cases[i].file));
        ASSERT_TRUE(waitForRows(3, i + 1));
        ASSERT_TRUE(waitFor([&] { return !editor->imagePicker(); }));

        const QVariantMap row = rows("indoor_data").value(i);
        const QString name = row["imageDataUrl"].toString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{17}\\.png$")).match(name).hasMatch()) << name.toStdString();
        EXPECT_EQ(row["taskId"].toInt(), pointId);
        EXPECT_EQ(row["upload"].toInt(), 0);
        EXPECT_EQ(row["beginSignalId"], row["endSignalId"]);
        QFile file(AppPaths::documentPath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_TRUE(bytes.startsWith("\xFF\xD8\xFF")) << "JPEG bytes under a .png name";
        const QImage stored = QImage::fromData(bytes, "JPEG");
        EXPECT_EQ(stored.size(), cases[i].stored);
        const QColor corner = stored.pixelColor(stored.width() / 8, stored.height() / 8);
        const QColor want = cases[i].topLeft;
        EXPECT_LT(qAbs(corner.red() - want.red()) + qAbs(corner.green() - want.green()) + qAbs(corner.blue() - want.blue()),
                  160)
            << corner.name().toStdString();
        names << name;

        auto* cell = dynamic_cast<NQIndoorTableViewCell*>(table->cellForRowAtIndexPath({3, i}));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->desText()->text(), QStringLiteral("eNBID:120000/ci:163 场强:-89"));
        EXPECT_FALSE(cell->imageSnapshot()->pixmap().isNull());
    }
    EXPECT_NE(names[0], names[1]);
    EXPECT_EQ(pictureFiles().size(), 2);
    // A point with snapshots shows the fold mark and cannot be deleted.
    EXPECT_FALSE(headerButton(table, 3, QStringLiteral("indoordel.png")));
    EXPECT_TRUE(headerButton(table, 3, QStringLiteral("indoorexpanse")));
}

TEST_F(PlanEditor, CancelledCameraStoresASnapshotWithoutPictureAndDeletingASnapshotRemovesItsFile)
{
    QTemporaryDir fixtures;
    const QString photo = fixtures.filePath(QStringLiteral("photo.png"));
    ASSERT_TRUE(quarters(640, 480).save(photo, "PNG"));
    ASSERT_TRUE(tapHeader(table, 2, QStringLiteral("indooradd.png")));

    radio->setServingCell(lteCell(-97));
    ImagePickerController* picker = openCamera(3);
    ASSERT_TRUE(picker);
    picker->cancel();
    ASSERT_TRUE(waitForRows(3, 1));
    ASSERT_TRUE(waitFor([&] { return !editor->imagePicker(); }));
    QList<QVariantMap> data = rows("indoor_data");
    ASSERT_EQ(data.size(), 1);
    EXPECT_TRUE(data[0]["imageDataUrl"].toString().isEmpty());
    EXPECT_TRUE(pictureFiles().isEmpty());
    auto* cell = dynamic_cast<NQIndoorTableViewCell*>(table->cellForRowAtIndexPath({3, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->desText()->text(), QStringLiteral("eNBID:120000/ci:163 场强:-97"));
    EXPECT_TRUE(cell->imageSnapshot()->pixmap().isNull());

    picker = openCamera(3);
    ASSERT_TRUE(picker);
    ASSERT_TRUE(picker->pickImageFile(photo));
    ASSERT_TRUE(waitForRows(3, 2));
    const QString name = rows("indoor_data")[1]["imageDataUrl"].toString();
    ASSERT_EQ(pictureFiles(), QStringList{name});

    // Deleting the photographed snapshot removes its file and its row.
    cell = dynamic_cast<NQIndoorTableViewCell*>(table->cellForRowAtIndexPath({3, 1}));
    ASSERT_TRUE(cell);
    EXPECT_TRUE(plenvix::test::clickReaches(cell->deleteButton()));
    ASSERT_TRUE(waitForRows(3, 1));
    EXPECT_TRUE(pictureFiles().isEmpty());
    data = rows("indoor_data");
    ASSERT_EQ(data.size(), 1);
    EXPECT_TRUE(data[0]["imageDataUrl"].toString().isEmpty());

    // The last one gone, the point can be deleted again.
    cell = dynamic_cast<NQIndoorTableViewCell*>(table->cellForRowAtIndexPath({3, 0}));
    ASSERT_TRUE(cell);
    EXPECT_TRUE(plenvix::test::clickReaches(cell->deleteButton()));
    ASSERT_TRUE(waitForRows(3, 0));
    EXPECT_TRUE(rows("indoor_data").isEmpty());
    EXPECT_TRUE(headerButton(table, 3, QStringLiteral("indoordel.png")));
    // The signal snapshots stay.
    EXPECT_EQ(rows("Signal_DicData").size(), 2);
}
