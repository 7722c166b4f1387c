// Storyboard registrations of the report menu, report list and report detail.
//
// The menu has its storyboard identifier. The list and the detail are made
// in code by the screens that open them; they are registered under their
// class names only so that the screenshot command can render them. Under
// that command they show a sample store of a few runs, written into a
// temporary database of its own (the tester's store is never opened);
// anywhere else these two identifiers give plain screens over the store as
// it is. The detail is rendered as the list opens it, pushed over the list.
#include "app/MainStoryboard.h"

#include "config/NQHttpRateConfig.h"
#include "core/NQDatabase.h"
#include "engine/NQTaskManager.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Storyboard.h"
#include "reports/NQRadioPort.h"
#include "reports/NQReportHttpRate.h"
#include "ui/reports/NQReportDetailViewController.h"
#include "ui/reports/NQReportListViewController.h"
#include "ui/reports/NQReportMainController.h"

#include <QTemporaryDir>

namespace {

constexpr int SampleTaskType = 8; // the speed test ("网络测速")
constexpr int SampleItemId = 1;

bool isScreenshotRun()
{
    return MainStoryboard::showsSamples();
}

QVariantMap sampleLteCell()
{
    return {{"kCTCellMonitorCellRadioAccessTechnology", "kCTCellMonitorRadioAccessTechnologyLTE"},
            {"kCTCellMonitorCellType", "kCTCellMonitorCellTypeServing"},
            {"kCTCellMonitorCellId", 0x1D4C0A3}, {"kCTCellMonitorMCC", "460"}, {"kCTCellMonitorMNC", "11"},
            {"kCTCellMonitorPID", 271}, {"kCTCellMonitorRSRP", -92}, {"kCTCellMonitorRSCP", -92},
            {"kCTCellMonitorSNR", 14}, {"kCTCellMonitorTAC", 22531}, {"kCTCellMonitorRSRQ", -9}};
}

int sampleSnapshot()
{
    NQDefaultRadioPort port;
    port.setServingCell(sampleLteCell());
    const QList<QPair<QString, QString>> texts = {
        {"latitude", "22.54313"}, {"longitude", "114.05786"}, {"PROV", "广东省"}, {"CITY", "深圳市"},
        {"STREET", "深南大道"}, {"INNERIP", "10.84.17.203"}, {"OUTERIP", "183.14.22.61"},
    };
    for (const auto& [field, value] : texts)
        port.setLiveText(field, value);
    return port.takeSnapshot();
}

void addSpeedTarget(const QString& name, const QString& dest, const QString& transMode)
{
    NQHttpRateConfig target;
    target.setName(QStringLiteral("测速服务器"));
    target.setID(SampleItemId);
    target.setDesName(name);
    target.setOwnText(QStringLiteral("Dest"), dest);
    target.setOwnText(QStringLiteral("TransMode"), transMode);
    target.setIsSelect(1);
    target.setCustomerSelected(1);
    target.commit();
}

// One speed test run of the sample: its task row and a download and an
// upload result (rates in bits per second).
void addSpeedRun(const QString& start, const QString& end, qint64 downPeak, qint64 downAvg, qint64 upPeak,
                 qint64 upAvg, int uploaded)
{
    NQTaskManager run;
    run.setTaskType(SampleTaskType);
    run.setTaskTypeId(SampleItemId);
    run.setTaskTypeName(QStringLiteral("测速服务器"));
    run.setStartTime(start);
    run.setEndTime(end);
    run.setDesc(start);
    run.setUpload(uploaded);
    run.commit();
    const int snapshot = sampleSnapshot();
    const auto addResult = [&](const QString& name, bool download) {
        NQReportHttpRate result;
        result.setTaskId(run._id());
        result.setTaskTypeId(SampleItemId);
        result.setDESNAME(name);
        result.setDESURL(QStringLiteral("http://speed.plenvix.test/"));
        result.setUPORDN(download ? QStringLiteral("1") : QStringLiteral("2"));
        if (download) {
            result.setDNMAXRATE(QString::number(downPeak));
            result.setDNAVGRATE(QString::number(downAvg));
        } else {
            result.setUPMAXRATE(QString::number(upPeak));
            result.setUPAVGRATE(QString::number(upAvg));
        }
        result.setPINGDELAY(QStringLiteral("23.4"));
        result.setSTATE(QStringLiteral("1"));
        result.setNetType(QStringLiteral("4G"));
        result.setRecTime(start);
        result.setBeginSignalId(snapshot);
        result.setEndSignalId(snapshot);
        result.setUpload(uploaded);
        result.commit();
    };
    addResult(QStringLiteral("下载测试"), true);
    addResult(QStringLiteral("上传测试"), false);
}

// Fills the sample store once per process, in a database file of its own.
void openSampleStore()
{
    static QTemporaryDir folder;
    static bool filled = false;
    if (filled || !folder.isValid())
        return;
    filled = true;
    NQDatabase::sharedInstance().reopen(folder.filePath(QStringLiteral("data.sqlite")));
    addSpeedTarget(QStringLiteral("下载测试"), QStringLiteral("http://speed.plenvix.test/100M.bin"), QStringLiteral("1"));
    addSpeedTarget(QStringLiteral("上传测试"), QStringLiteral("http://speed.plenvix.test/upload"), QStringLiteral("2"));
    addSpeedRun(QStringLiteral("2026-12-10 09:12:05"), QStringLiteral("2026-12-10 09:12:48"), 48211353, 41002117,
                9822310, 8120554, 1);
    addSpeedRun(QStringLiteral("2026-12-12 14:36:21"), QStringLiteral("2026-12-12 14:37:02"), 92504211, 80511027,
                21004833, 17520990, 0);
    addSpeedRun(QStringLiteral("2026-12-11 18:03:40"), QStringLiteral("2026-12-11 18:04:19"), 63377012, 55200148,
                15500871, 12800003, 1);
    // A diagnosis run never shows in the list.
    NQTaskManager silent;
    silent.setTaskType(SampleTaskType);
    silent.setTaskTypeName(QStringLiteral("诊断"));
    silent.setStartTime(QStringLiteral("2026-12-12 15:00:00"));
    silent.setIsSilence(1);
    silent.commit();
}

} // namespace

namespace MainStoryboard {

void registerReportsScreens(Storyboard& board)
{
    board.registerViewController<NQReportMainController>(NQReportMainController::StoryboardIdentifier);
    board.registerViewController(QStringLiteral("NQReportListViewController"), [] {
        auto list = std::make_shared<NQReportListViewController>(TableView::Style::Plain);
        if (isScreenshotRun()) {
            openSampleStore();
            list->setTaskType(SampleTaskType);
            list->navigationItem()->setTitle(QStringLiteral("网络测速"));
        }
        return list;
    });
    board.registerViewController(QStringLiteral("NQReportDetailViewController"), []() -> std::shared_ptr<ViewController> {
        auto detail = std::make_shared<NQReportDetailViewController>(TableView::Style::Grouped);
        if (!isScreenshotRun())
            return detail;
        openSampleStore();
        // The newest run, as the list's first row opens it.
        auto run = std::make_shared<NQTaskManager>();
        run->setTaskType(SampleTaskType);
        run->moveReportListToPosition(0);
        detail->setTaskType(SampleTaskType);
        detail->setTaskId(run->_id());
        detail->setTaskTypeId(run->taskTypeId());
        detail->setTaskManager(run);
        // The detail has no title of its own: it is shown pushed over the
        // list, with the bar's way back, as a tester sees it.
        auto list = std::make_shared<NQReportListViewController>(TableView::Style::Plain);
        list->setTaskType(SampleTaskType);
        list->navigationItem()->setTitle(QStringLiteral("网络测速"));
        auto navigation = std::make_shared<NavigationController>();
        navigation->setViewControllers({list, detail}, false);
        return navigation;
    });
}

} // namespace MainStoryboard
