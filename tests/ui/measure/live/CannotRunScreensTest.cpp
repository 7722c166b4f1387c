// Tests whose part cannot run here, on the road a tester takes: the plan
// runner pushes the live screen of the code and the real task and probe run
// the stored target, but a module the probe needs is missing (withheld from
// this process, so the loader answers as for a missing file), or the target
// names no usable address or clip. Nothing is measured, so nothing is
// stored: the screen ends the test as failed with one alert, "无法测试",
// that names what is missing; no result row is written, and no module alert
// is stacked on top.
#include "../../LiveScreenRoad.h"

#include "config/NQFtpConfig.h"
#include "config/NQHttpConfig.h"
#include "config/NQHttpRateConfig.h"
#include "config/NQMediaConfig.h"
#include "engine/NQTaskManager.h"
#include "plans/NQAnalyzerPlan.h"
#include "platform/curl/CurlLibrary.h"
#include "platform/foundation/LazyModule.h"
#include "platform/ftp/FtpClient.h"
#include "platform/video/VideoDecoder.h"
#include "reports/NQReportFTP.h"
#include "reports/NQReportHttp.h"
#include "reports/NQReportHttpRate.h"
#include "reports/NQReportMediaRate.h"
#include "ui/measure/live/NQSpeedTestViewController.h"

#include "MediaTargetRow.h"
#include "SelectedRow.h"

using namespace plenvix::test;
using liveroad::LiveScreenRoad;

namespace {

struct Case {
    const char* name;
    int code;                 // task-type code started from the menu
    const char* module;       // withheld module, or null
    const char* table;        // the result table that stays empty (for the trace)
    const char* missing;      // what the alert names first
    const char* detailPart;   // and a part of its detail
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// The rows of the code's result table (made when missing).
int resultRows(int code)
{
    switch (code) {
    case 4:
        return NQReportHttp().rowCount();
    case 1:
    case 2:
        return NQReportFTP().rowCount();
    case 8:
    case 9:
        return NQReportHttpRate().rowCount();
    default:
        return NQReportMediaRate().rowCount();
    }
}

// Stores the selected target row of the case; address "" means none.
void storeTarget(int code, const QString& address)
{
    switch (code) {
    case 4: {
        NQHttpConfig row;
        row.setID(4);
        row.setName(QStringLiteral("网页"));
        row.setDesName(QStringLiteral("首页"));
        row.setDest(address);
        row.setTimeout(10);
        commitSelected(row);
        break;
    }
    case 1:
    case 2: {
        NQFtpConfig row;
        row.setID(7);
        row.setName(QStringLiteral("本地FTP"));
        row.setDesName(QStringLiteral("FTP服务器"));
        row.setIP(address);
        row.setPort(QString::number(freeLoopbackPort()));
        row.setLogin(QStringLiteral("tester"));
        row.setPassword(QStringLiteral("secret"));
        row.setFileFullPath(QStringLiteral("/pub/1M.bin"));
        row.setUploadFileSize(code == 2 ? QStringLiteral("4096") : QString());
        row.setTransMode(QString::number(code));
        row.setTimeout(10);
        commitSelected(row);
        break;
    }
    case 8:
    case 9: {
        NQHttpRateConfig row;
        row.setID(40);
        row.setName(QStringLiteral("测速"));
        row.setDesName(QStringLiteral("测速服务器"));
        row.setDest(address);
        row.setTransMode(code == 8 ? QStringLiteral("1") : QStringLiteral("2"));
        row.setUploadFileSize(QStringLiteral("4096"));
        row.setTimeout(10);
        commitSelected(row);
        break;
    }
    case 10:
        storeMediaTarget(QStringLiteral("本地视频"), address, QStringLiteral("3"));
        break;
    }
}

const Case kCases[] = {
    {"PageWithoutCurlModule", 4, CurlLibrary::kModuleName, "Report_Http", "缺少网络传输组件",
     "libplenvix-curl.so"},
    {"PageWithoutAddress", 4, nullptr, "Report_Http", "测试目标没有可用的地址", "(空)"},
    {"FtpDownloadWithoutModule", 1, FtpClientSession::kModuleName, "Report_FTP", "缺少FTP传输组件",
     "libplenvix-ftp.so"},
    {"FtpUploadWithoutAddress", 2, nullptr, "Report_FTP", "测试目标没有可用的地址", ":"},
    {"VideoWithoutModule", 10, VideoDecoder::kModuleName, "Report_MedioRate", "缺少视频解码组件",
     "libplenvix-video.so"},
    {"VideoWithoutClip", 10, nullptr, "Report_MedioRate", "缺少视频文件", "missing-clip.mp4"},
    {"VideoWithoutHost", 10, nullptr, "Report_MedioRate", "测试目标没有可用的地址", "http:///nohost.mp4"},
    {"DownloadRateWithoutAddress", 8, nullptr, "Report_HttpRate", "测试目标没有可用的地址", "(空)"},
    {"UploadRateWithoutAddress", 9, nullptr, "Report_HttpRate", "测试目标没有可用的地址", "not an address"},
};

class CannotRunScreens : public LiveScreenRoad, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        LiveScreenRoad::SetUp();
        Storyboard::storyboardWithName(Storyboard::mainStoryboardName())
            .registerViewController<NQSpeedTestViewController>(NQSpeedTestViewController::StoryboardIdentifier);
        if (GetParam().module)
            LazyModule::setWithheld(QString::fromLatin1(GetParam().module), true);
    }
    void TearDown() override
    {
        if (GetParam().module)
            LazyModule::setWithheld(QString::fromLatin1(GetParam().module), false);
        LiveScreenRoad::TearDown();
    }

    // The address of the case: one where nothing listens when only the
    // module is missing, else what the case lacks.
    QString address() const
    {
        const Case& c = GetParam();
        const QString closed = QStringLiteral("127.0.0.1:%1").arg(freeLoopbackPort());
        if (c.module)
            return c.code == 1 || c.code == 2 ? QStringLiteral("127.0.0.1")
                                              : QStringLiteral("http://%1/clip.mp4").arg(closed);
        if (c.code == 10 && QByteArray(c.detailPart).startsWith("http:"))
            return QString::fromLatin1(c.detailPart);
        if (c.code == 10)
            return QUrl::fromLocalFile(homeDir() + QStringLiteral("/missing-clip.mp4")).toString();
        if (c.code == 9)
            return QStringLiteral("not an address");
        return QString();
    }
};

} // namespace

TEST_P(CannotRunScreens, EndsWithAnAlertNamingWhatIsMissingAndStoresNoRow)
{
    const Case& c = GetParam();
    storeTarget(c.code, address());
    auto* screen = startScreen<NQBaseViewController>(c.code);
    ASSERT_NE(screen, nullptr);

    ASSERT_TRUE(waitFor([&] { return screen->cannotRunAlert() != nullptr; }, 20000))
        << "stop item: " << stopTitle(screen).toStdString();
    AlertView* alert = screen->cannotRunAlert();
    EXPECT_EQ(alert->title(), NQBaseViewController::CannotRunTitle);
    EXPECT_TRUE(alert->message().startsWith(QString::fromUtf8(c.missing))) << alert->message().toStdString();
    EXPECT_TRUE(alert->message().contains(QString::fromUtf8(c.detailPart))) << alert->message().toStdString();
    EXPECT_EQ(alert->buttonTitles(), QStringList{QStringLiteral("确定")});
    EXPECT_EQ(stopTitle(screen), NQBaseViewController::FailedTitle);
    EXPECT_FALSE(screen->stopItem()->isEnabled());
    EXPECT_FALSE(screen->navigationItem()->hidesBackButton());

    // Nothing more comes: no row, no second alert, no module alert.
    spin(1500);
    saveScreen(QStringLiteral("cannot-run-%1").arg(QString::fromLatin1(c.name)));
    EXPECT_EQ(resultRows(c.code), 0) << c.table;
    EXPECT_EQ(AlertView::visibleAlerts().size(), 1);
    EXPECT_EQ(screen->cannotRunAlert(), alert);
    EXPECT_EQ(menu->finished + menu->cancelled, 0) << "the test stays open until the tester leaves it";

    // The tester closes the alert and leaves; the plan then ends.
    alert->clickButtonAtIndex(0);
    navigation->popViewControllerAnimated(false);
    ASSERT_TRUE(waitFor([&] { return menu->finished == 1; }));
    EXPECT_EQ(resultRows(c.code), 0);
    // Nor is the attempt a run: no task row (the report list shows no empty
    // run), no session row left open, no plan row to send.
    spin(100);
    EXPECT_EQ(NQTaskManager().getTaskCount(c.code), 0);
    for (const char* table : {"Task_Manager", "Session_Manager", "plan_config"})
        EXPECT_EQ(rowCount(QLatin1String(table)), 0) << table;
    // Nothing was measured, so nothing was judged: no diagnosis.
    EXPECT_TRUE(NQAnalyzerPlan::sharedInstance()->analyzerResultArray()->isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Parts, CannotRunScreens, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
