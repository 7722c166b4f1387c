// Storyboard registrations of the indoor survey screens: the indoor menu
// under its identifier, the screens its segues lead to under their class
// names, and the segues themselves.
//
// Under the screenshot command the screens show a sample survey: two
// plans with test points, snapshots and photographs in a temporary home of
// their own (database and documents folder; the tester's files are never
// opened), and the server history search shows a sample reply.
#include "app/MainStoryboard.h"

#include "core/NQDatabase.h"
#include "platform/ui/NQUIButton.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableView.h"
#include "reports/NQIndoorPlanClass.h"
#include "reports/NQRadioPort.h"
#include "ui/monitor/NQHistoryDetailPlanViewController.h"
#include "ui/monitor/NQHistoryPlanViewController.h"
#include "ui/monitor/NQIndoorSearchViewController.h"
#include "ui/monitor/NQIndoorTableViewController.h"
#include "ui/monitor/NQNewPlanViewController.h"
#include "ui/monitor/NQSearchDetailViewController.h"

#include <QBuffer>
#include <QLineEdit>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

namespace {

bool isScreenshotRun()
{
    return MainStoryboard::showsSamples();
}

QVariantMap sampleLteCell(int rscp)
{
    return {{"kCTCellMonitorCellRadioAccessTechnology", "kCTCellMonitorRadioAccessTechnologyLTE"},
            {"kCTCellMonitorCellType", "kCTCellMonitorCellTypeServing"},
            {"kCTCellMonitorCellId", 0x1D4C0A3}, {"kCTCellMonitorMCC", "460"}, {"kCTCellMonitorMNC", "11"},
            {"kCTCellMonitorPID", 271}, {"kCTCellMonitorRSRP", rscp}, {"kCTCellMonitorRSCP", rscp},
            {"kCTCellMonitorSNR", 14}, {"kCTCellMonitorTAC", 22531}};
}

// A photograph of a corridor: floor, walls, a door; as the editor stores it.
QByteArray samplePhoto(const QColor& wall)
{
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(wall);
    QPainter g(&image);
    g.setRenderHint(QPainter::Antialiasing);
    g.setBrush(wall.darker(130));
    g.setPen(Qt::NoPen);
    g.drawPolygon(QPolygonF({QPointF(0, 480), QPointF(230, 260), QPointF(410, 260), QPointF(640, 480)}));
    g.setBrush(QColor(0x8D, 0x6E, 0x63));
    g.drawRect(QRectF(270, 130, 100, 130));
    g.setBrush(QColor(0xFF, 0xF8, 0xE1));
    g.drawRect(QRectF(250, 20, 140, 24));
    g.end();
    return NQNewPlanViewController::photographData(image, ImagePickerController::Orientation::Up);
}

std::shared_ptr<NQDefaultRadioPort> samplePort()
{
    static auto port = std::make_shared<NQDefaultRadioPort>();
    return port;
}

// Fills the sample once per process, in a home of its own.
void openSampleStore()
{
    static QTemporaryDir folder;
    static bool filled = false;
    if (filled || !folder.isValid())
        return;
    filled = true;
    qputenv("PLENVIX_HOME", folder.path().toUtf8());
    NQDatabase::sharedInstance().reopen(folder.filePath(QStringLiteral("data.sqlite")));
    NQDefaultRadioPort::createSnapshotTable();
    auto port = samplePort();
    NQRadioPort::install(port);
    port->setLiveText(QStringLiteral("latitude"), QStringLiteral("22.54313"));
    port->setLiveText(QStringLiteral("longitude"), QStringLiteral("114.05786"));

    NQIndoorPlanClass store;
    const QVariantMap first{{"Name", "科技大厦三楼"}, {"Position", "广东省深圳市南山区科技南路"},
                            {"Time", "2026-12-10 09:12:05"}, {"Lat", "22.54313"}, {"Lon", "113.94786"}, {"id", "-1"}};
    store.addTaskDatWith(first, {{"Name", "电梯厅"}, {"Time", "2026-12-10 09:12:05"}, {"id", "-1"}});
    QVariantMap stored = first;
    stored["id"] = QString::number(store.indoorPlan()._id());
    const QVariantMap hall{{"Name", "电梯厅"}, {"id", QString::number(store.indoorTask()._id())}};
    port->setServingCell(sampleLteCell(-87));
    store.addTaskDataWith(stored, hall, samplePhoto(QColor(0xE3, 0xF2, 0xFD)));
    port->setServingCell(sampleLteCell(-93));
    store.addTaskDataWith(stored, hall, std::nullopt);
    store.addTaskDatWith(stored, {{"Name", "会议室"}, {"Time", "2026-12-10 09:12:05"}});
    const QVariantMap room{{"Name", "会议室"}, {"id", QString::number(store.indoorTask()._id())}};
    port->setServingCell(sampleLteCell(-101));
    store.addTaskDataWith(stored, room, samplePhoto(QColor(0xF1, 0xF8, 0xE9)));
    // All of the second plan's snapshots went out: no upload button.
    NQIndoorPlanClass second;
    second.addTaskDataWith({{"Name", "地下车库"}, {"Position", "广东省深圳市福田区深南大道"},
                            {"Time", "2026-12-11 18:03:40"}, {"Lat", "22.54012"}, {"Lon", "114.05501"}, {"id", "-1"}},
                           {{"Name", "入口"}, {"Time", "2026-12-11 18:03:40"}, {"id", "-1"}},
                           samplePhoto(QColor(0xEC, 0xEF, 0xF1)));
    NQDatabase::sharedInstance().execSql(QStringLiteral("update indoor_data set upload = 1 where planId = ?"),
                                         {second.indoorPlan()._id()});
}

QVariantMap samplePlanOfTheServer()
{
    const auto snapshot = [](const char* time, const char* enb, const char* ci, const char* rscp) {
        return QVariantMap{{"shottime", time}, {"LENBID", enb}, {"CI", ci}, {"BID", rscp},
                           {"imgurl", "http://127.0.0.1:1/none.jpg"}};
    };
    const QVariantMap hall{{"ptname", "电梯厅"},
                           {"Snapshot_ARRAY", QVariantList{snapshot("20261210091830123", "119744", "3", "-87"),
                                                           snapshot("20261210092011456", "119744", "3", "-93")}}};
    const QVariantMap room{{"ptname", "会议室"},
                           {"Snapshot_ARRAY", QVariantList{snapshot("20261210092540789", "119744", "5", "-101")}}};
    const QVariantMap stairs{{"ptname", "楼梯间"}};
    return {{"pjname", "科技大厦三楼"}, {"time", "20261210091205000"},
            {"Point_ARRAY", QVariantList{hall, room, stairs}}};
}

// Opens the first section of a screen's table once its rows are shown, as a
// tap on its header does.
void openFirstSectionSoon(TableViewController* screen)
{
    MainStoryboard::holdScreenshot();
    QTimer::singleShot(200, Qt::PreciseTimer, screen, [screen] {
        if (QWidget* header = screen->tableView()->headerViewForSection(0))
            if (auto* button = header->findChild<NQUIButton*>(QStringLiteral("expanseButton")))
                button->click();
        MainStoryboard::releaseScreenshot();
    });
}

} // namespace

namespace MainStoryboard {

void registerIndoorScreens(Storyboard& board)
{
    board.registerViewController<NQIndoorTableViewController>(NQIndoorTableViewController::StoryboardIdentifier);
    board.registerViewController(QStringLiteral("NQNewPlanViewController"), [] {
        auto editor = std::make_shared<NQNewPlanViewController>();
        if (isScreenshotRun()) {
            openSampleStore();
            // A plan being made: a named point with two snapshots, one
            // without a photograph (the camera was cancelled), and an empty
            // second point.
            editor->view();
            editor->doAddButton(nullptr);
            const QVariantList model = editor->planDataArray();
            editor->setCurrentTaskID(model.value(3).toMap().value(QStringLiteral("_id")).toInt());
            samplePort()->setServingCell(sampleLteCell(-89));
            editor->saveTestData(samplePhoto(QColor(0xFF, 0xF3, 0xE0)));
            editor->saveTestData(std::nullopt);
            editor->doAddButton(nullptr);
        }
        return editor;
    });
    board.registerViewController(QStringLiteral("NQHistoryPlanViewController"), [] {
        auto list = std::make_shared<NQHistoryPlanViewController>();
        if (isScreenshotRun()) {
            openSampleStore();
            openFirstSectionSoon(list.get());
        }
        return list;
    });
    board.registerViewController(QStringLiteral("NQHistoryDetailPlanViewController"), [] {
        auto detail = std::make_shared<NQHistoryDetailPlanViewController>();
        if (isScreenshotRun()) {
            openSampleStore();
            NQIndoorPlan plans;
            detail->setPlanDic(plans.getAllPlan().value(0));
            openFirstSectionSoon(detail.get());
        }
        return detail;
    });
    board.registerViewController(QStringLiteral("NQIndoorSearchViewController"), [] {
        auto search = std::make_shared<NQIndoorSearchViewController>();
        if (isScreenshotRun()) {
            QVariantMap other{{"pjname", "科技大厦五楼"}, {"time", "20261211140233000"}};
            QVariantMap third{{"pjname", "地下车库"}, {"time", "20261212083015500"}};
            search->setResultsData(QVariantMap{{"StatusCode", "200"},
                                               {"Proj_ARRAY", QVariantList{samplePlanOfTheServer(), other, third}}});
        }
        return search;
    });
    board.registerViewController(QStringLiteral("NQSearchDetailViewController"), [] {
        auto detail = std::make_shared<NQSearchDetailViewController>();
        if (isScreenshotRun()) {
            detail->setPlanDic(samplePlanOfTheServer());
            openFirstSectionSoon(detail.get());
        }
        return detail;
    });

    board.registerSegue(NQIndoorTableViewController::NewPlanSegue, QStringLiteral("NQNewPlanViewController"));
    board.registerSegue(NQIndoorTableViewController::LocalPlansSegue, QStringLiteral("NQHistoryPlanViewController"));
    board.registerSegue(NQIndoorTableViewController::SearchSegue, QStringLiteral("NQIndoorSearchViewController"));
    board.registerSegue(NQIndoorSearchViewController::DetailSegue, QStringLiteral("NQSearchDetailViewController"));
    board.registerSegue(NQHistoryPlanViewController::DetailSegueIdentifier,
                        QStringLiteral("NQHistoryDetailPlanViewController"));
}

} // namespace MainStoryboard
