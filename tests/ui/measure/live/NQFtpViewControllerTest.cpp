// The FTP screen on the road a tester takes: the plan runner pushes it for
// codes 1, 2 and 0, the real FTP task runs its probes against the FTP peer
// (pyftpdlib on loopback, throttled so that progress reports arrive), and
// the screen shows the captions of its mode, the progress text and bar, the
// file sizes, the average rates (in both-directions mode in the views of the
// running session's direction), the transfer's log lines, and its end: the
// gauge, current rate and bar back to 0, the end alert, or after a stop the
// cancel alert with the task row gone; a transfer that failed (login denied,
// data connection dropped, control connection reset) ends the test as failed
// with the average it is stored with, 0.
//
// With PLENVIX_SCREENSHOT_DIR set, the end of a failed download is saved
// there (scripts/screenshots.sh). The current rate is the transfer's own
// bytes, so it moves on loopback too.
#include "UserInput.h"
#include "platform/ui/NavigationController.h"
#include "../../LiveScreenRoad.h"

#include "FtpPeer.h"

#include "config/NQFtpConfig.h"
#include "engine/NQSessionManager.h"
#include "engine/NQTaskBaseClass.h"
#include "engine/NQTaskManager.h"
#include "platform/ui/ProgressView.h"
#include "ui/measure/widgets/NQGaugeView.h"
#include "ui/measure/widgets/NQInfoView.h"
#include "ui/measure/widgets/NQTimerLabel.h"

using namespace plenvix::test;
using liveroad::LiveScreenRoad;

namespace {

// The FTP screen, noting the text of its info line after every event.
class RecordingFtpScreen : public NQFtpViewController {
public:
    QStringList texts;
    void onTaskInfo(const QVariantMap& info) override
    {
        NQFtpViewController::onTaskInfo(info);
        note();
    }
    void onTaskLog(const QVariantMap& info) override
    {
        NQFtpViewController::onTaskLog(info);
        note();
    }

private:
    void note()
    {
        const QString text = taskInfo()->text();
        if (texts.isEmpty() || texts.last() != text)
            texts << text;
    }
};

QString shown(NQInfoView* view)
{
    return view->valueLabel()->text() + QStringLiteral(" ") + view->unitLabel()->text();
}

class FtpScreen : public LiveScreenRoad {
protected:
    void SetUp() override
    {
        const QString why = FtpPeer::unavailableReason();
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        LiveScreenRoad::SetUp();
        Storyboard::storyboardWithName(Storyboard::mainStoryboardName())
            .registerViewController<RecordingFtpScreen>(NQFtpViewController::StoryboardIdentifier);
    }

    void startPeer(qint64 rate = 400000, QStringList users = {QStringLiteral("tester:secret")},
                   QStringList extra = {})
    {
        FtpPeer::Options options;
        options.users = users;
        options.files = {QStringLiteral("pub/1M.bin=1048576")};
        options.rate = rate;
        options.extra = extra;
        QString error;
        ASSERT_TRUE(peer.start(options, &error)) << error.toStdString();
    }

    // One selected target row of item 7.
    void storeRow(const QString& name, const QString& transMode, const QString& uploadSize = QString(),
                  const QString& password = QStringLiteral("secret"))
    {
        NQFtpConfig row;
        row.setID(7);
        row.setName(QStringLiteral("本地FTP"));
        row.setDesName(name);
        row.setIP(QStringLiteral("127.0.0.1"));
        row.setPort(QString::number(peer.port()));
        row.setLogin(QStringLiteral("tester"));
        row.setPassword(password);
        row.setFileFullPath(QStringLiteral("/pub/1M.bin"));
        row.setUploadFileSize(uploadSize);
        row.setTransMode(transMode);
        row.setTimeout(10);
        row.setIsSelect(1);
        row.setOneClickTest(1);
        row.commit();
    }

    // Waits for the end of the test (finished or failed); seenTexts are
    // then the texts its info line showed.
    bool runToEnd(NQFtpViewController* screen, int timeoutMs = 60000)
    {
        const bool ended = waitFor([&] {
            return stopTitle(screen) == NQBaseViewController::FinishedTitle
                || stopTitle(screen) == NQBaseViewController::FailedTitle;
        }, timeoutMs);
        if (auto* recording = dynamic_cast<RecordingFtpScreen*>(screen))
            seenTexts = recording->texts;
        return ended;
    }

    FtpPeer peer;
    QStringList seenTexts;
};

} // namespace

TEST_F(FtpScreen, DownloadShowsProgressSizesAndLogLinesThenEnds)
{
    ASSERT_NO_FATAL_FAILURE(startPeer());
    storeRow(QStringLiteral("下载服务器"), QStringLiteral("1"));
    QPointer<NQFtpViewController> screen = startScreen<NQFtpViewController>(1);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->ftpType(), 1);
    EXPECT_EQ(screen->title(), "FTP下载测试");
    EXPECT_EQ(screen->totalTransferSizeLabel()->titleLabel()->text(), "已下载文件大小");
    EXPECT_TRUE(screen->serverAddress()->isHidden());
    EXPECT_TRUE(screen->serverAddressTitle()->isHidden());
    EXPECT_EQ(screen->gaugeView()->scaleStartAngle(), 45);
    EXPECT_EQ(screen->gaugeView()->maxValue(), 100);

    ASSERT_TRUE(waitFor([&] { return stopTitle(screen) == "停止测试"; }));
    EXPECT_TRUE(screen->navigationItem()->hidesBackButton());
    EXPECT_TRUE(screen->taskTimerLabel()->isRunning());
    EXPECT_FALSE(screen->isUpload());

    // Under way: the bar moves and the sizes show.
    ASSERT_TRUE(waitFor([&] { return screen->fileProgress()->progress() > 0.1f; }, 20000));
    EXPECT_EQ(shown(screen->totalFileSizeLabel()), "1.00 MB");
    EXPECT_NE(screen->totalTransferSizeLabel()->valueLabel()->text(), "0");

    ASSERT_TRUE(runToEnd(screen));
    EXPECT_EQ(stopTitle(screen), "测试完成");
    // The transfer's log lines and its progress text both reached the line.
    EXPECT_TRUE(seenTexts.contains(QStringLiteral("Connect to 127.0.0.1:%1").arg(peer.port())))
        << seenTexts.join(" / ").toStdString();
    EXPECT_TRUE(seenTexts.filter(QRegularExpression("^File Downloading\\.\\.\\. \\(\\d+\\.\\d\\d%\\)$")).size() >= 1)
        << seenTexts.join(" / ").toStdString();

    // The end: gauge, current rate and bar at 0; sizes and average kept.
    EXPECT_FALSE(screen->stopItem()->isEnabled());
    EXPECT_FALSE(screen->navigationItem()->hidesBackButton());
    EXPECT_FALSE(screen->taskTimerLabel()->isRunning());
    EXPECT_EQ(screen->speed()->valueLabel()->text(), "0");
    EXPECT_FLOAT_EQ(screen->fileProgress()->progress(), 0.0f);
    ASSERT_TRUE(waitFor([&] { return screen->gaugeView()->value() == NQGaugeView::calculateDegree(0.0f); }));
    EXPECT_EQ(shown(screen->totalFileSizeLabel()), "1.00 MB");
    EXPECT_EQ(shown(screen->totalTransferSizeLabel()), "1.00 MB");
    EXPECT_NE(screen->avgSpeed()->valueLabel()->text(), "0") << "the transfer's own average";
    EXPECT_TRUE(screen->avgSpeed()->unitLabel()->text().endsWith("bps"));
    ASSERT_NE(screen->endAlert(), nullptr);
    EXPECT_EQ(screen->endAlert()->title(), "");
    EXPECT_EQ(screen->endAlert()->message(), "测试完成");
    EXPECT_EQ(screen->endAlert()->numberOfButtons(), 0);
    EXPECT_EQ(rowCount("Report_FTP"), 1);
    // The alert closes after 2 s; the screen stays for the tester.
    ASSERT_TRUE(waitFor([&] { return !screen->endAlert() || !screen->endAlert()->isVisible(); }, 4000));
    EXPECT_EQ(navigation->topViewController(), screen.data());
}

TEST_F(FtpScreen, UploadShowsTheUploadedSize)
{
    // Loopback socket buffers take a few megabytes at once: the upload must
    // be larger than that to report progress under the peer's limit.
    ASSERT_NO_FATAL_FAILURE(startPeer(3000000));
    storeRow(QStringLiteral("上传服务器"), QStringLiteral("2"), QStringLiteral("12000000"));
    QPointer<NQFtpViewController> screen = startScreen<NQFtpViewController>(2);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->title(), "FTP上传测试");
    EXPECT_EQ(screen->totalTransferSizeLabel()->titleLabel()->text(), "已上传文件大小");
    ASSERT_TRUE(runToEnd(screen));
    EXPECT_EQ(stopTitle(screen), "测试完成");
    EXPECT_TRUE(screen->isUpload());
    EXPECT_TRUE(seenTexts.filter(QRegularExpression("^File Uploading\\.\\.\\. ")).size() >= 1)
        << seenTexts.join(" / ").toStdString();
    EXPECT_EQ(shown(screen->totalFileSizeLabel()), "11.44 MB");
    EXPECT_EQ(shown(screen->totalTransferSizeLabel()), "11.44 MB");
    EXPECT_NE(screen->avgSpeed()->valueLabel()->text(), "0");
}

TEST_F(FtpScreen, BothDirectionsWriteTheViewsOfTheRunningDirection)
{
    ASSERT_NO_FATAL_FAILURE(startPeer(350000));
    storeRow(QStringLiteral("下载"), QStringLiteral("1"));
    storeRow(QStringLiteral("上传"), QStringLiteral("2"), QStringLiteral("500000"));
    QPointer<NQFtpViewController> screen = startScreen<NQFtpViewController>(0);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->title(), "FTP测试");
    // The four views are the upload and download peak and average.
    EXPECT_EQ(screen->maxSpeedLabel()->titleLabel()->text(), "上传峰值速率");
    EXPECT_EQ(screen->totalFileSizeLabel()->titleLabel()->text(), "下载峰值速率");
    EXPECT_EQ(screen->avgSpeed()->titleLabel()->text(), "上传平均速率");
    EXPECT_EQ(screen->totalTransferSizeLabel()->titleLabel()->text(), "下载平均速率");
    for (NQInfoView* view : {screen->maxSpeedLabel(), screen->totalFileSizeLabel(), screen->avgSpeed(),
                             screen->totalTransferSizeLabel()})
        EXPECT_EQ(shown(view), "0 bps");

    // While the download runs, only the download average moves.
    auto uploading = [&] {
        NQTaskBaseClass* task = screen->taskObject();
        return task && task->sessionManager() && task->sessionManager()->config()
            && task->sessionManager()->config()->ownText("TransMode") == "2";
    };
    ASSERT_TRUE(waitFor([&] { return screen->totalTransferSizeLabel()->valueLabel()->text() != "0" || uploading(); },
                        20000));
    ASSERT_FALSE(uploading()) << "the download reported no average";
    EXPECT_EQ(screen->avgSpeed()->valueLabel()->text(), "0");

    // Then the upload writes the upload average and leaves the download's.
    ASSERT_TRUE(waitFor([&] { return uploading() && screen->avgSpeed()->valueLabel()->text() != "0"; }, 30000));
    EXPECT_TRUE(screen->isUpload());
    const QString downloadAverage = shown(screen->totalTransferSizeLabel());
    ASSERT_TRUE(runToEnd(screen));
    EXPECT_EQ(stopTitle(screen), "测试完成");
    EXPECT_EQ(shown(screen->totalTransferSizeLabel()), downloadAverage);
    EXPECT_TRUE(downloadAverage.endsWith("bps")) << "no sizes in this mode";
    EXPECT_EQ(screen->totalTransferSizeLabel()->titleLabel()->text(), "下载平均速率");
    EXPECT_EQ(screen->avgSpeed()->titleLabel()->text(), "上传平均速率");
    EXPECT_EQ(rowCount("Report_FTP"), 2);
}

TEST_F(FtpScreen, ARefusedLoginShowsTheReasonAndEndsAsFailed)
{
    ASSERT_NO_FATAL_FAILURE(startPeer());
    storeRow(QStringLiteral("下载服务器"), QStringLiteral("1"), QString(), QStringLiteral("wrong"));
    QPointer<NQFtpViewController> screen = startScreen<NQFtpViewController>(1);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(runToEnd(screen));
    EXPECT_TRUE(seenTexts.contains("FTP server connect success.")) << seenTexts.join(" / ").toStdString();
    // The library's text, in the interface's words with the server's code.
    EXPECT_TRUE(seenTexts.contains("FTP登录失败(应答码 530)")) << seenTexts.join(" / ").toStdString();
    EXPECT_FALSE(seenTexts.join(" / ").contains("Exception")) << seenTexts.join(" / ").toStdString();
    EXPECT_EQ(stopTitle(screen).toStdString(), "测试失败");
    const QString told = "FTP测试失败\nFTP登录失败(应答码 530)";
    ASSERT_NE(screen->endAlert(), nullptr);
    EXPECT_EQ(screen->endAlert()->message().toStdString(), told.toStdString());
    EXPECT_EQ(screen->taskInfo()->text().toStdString(), told.toStdString()) << "the line tells it once the alert has gone";
    EXPECT_EQ(shown(screen->totalTransferSizeLabel()), "0 B") << "nothing moved";
    EXPECT_EQ(rowCount("Report_FTP"), 1) << "a failed transfer is a result too";
}

// Two targets, a good download and then one whose login is refused: while
// the first moves its data its current rate moves; the second shows its
// own figures, nothing moved and no peak, never the first target's peak
// beside its own zeros; the test ends as failed with the login's reason.
TEST_F(FtpScreen, EachTargetShowsItsOwnFiguresAndTheCurrentRateMoves)
{
    ASSERT_NO_FATAL_FAILURE(startPeer(300000));
    storeRow(QStringLiteral("快服务器"), QStringLiteral("1"));
    storeRow(QStringLiteral("错密码"), QStringLiteral("1"), QString(), QStringLiteral("wrong"));
    QPointer<NQFtpViewController> screen = startScreen<NQFtpViewController>(1);
    ASSERT_TRUE(screen);
    auto target = [&] {
        NQTaskBaseClass* task = screen->taskObject();
        return task && task->sessionManager() && task->sessionManager()->config()
            ? task->sessionManager()->config()->ownText("DesName")
            : QString();
    };

    // The first transfer under way: its current rate is not 0.
    bool moving = false;
    ASSERT_TRUE(waitFor([&] {
        moving = moving || (target() == "快服务器" && screen->speed()->valueLabel()->text() != "0");
        return moving || target() == "错密码";
    }, 30000));
    EXPECT_TRUE(moving) << "the current rate stayed " << shown(screen->speed()).toStdString()
                        << " while the first target's data moved";
    ASSERT_TRUE(waitFor([&] { return target() == "错密码"; }, 30000));
    const QString firstPeak = shown(screen->maxSpeedLabel());

    ASSERT_TRUE(runToEnd(screen));
    EXPECT_EQ(shown(screen->maxSpeedLabel()), "0 bps") << "the first target's peak was " << firstPeak.toStdString();
    EXPECT_EQ(shown(screen->avgSpeed()), "0 bps");
    EXPECT_EQ(shown(screen->totalTransferSizeLabel()), "0 B");
    EXPECT_EQ(shown(screen->totalFileSizeLabel()), "0 B");
    EXPECT_EQ(stopTitle(screen).toStdString(), "测试失败");
    ASSERT_NE(screen->endAlert(), nullptr);
    EXPECT_EQ(screen->endAlert()->message().toStdString(), "FTP测试失败\nFTP登录失败(应答码 530)");
    const QList<QVariantMap> stored = db().queryArray("SELECT DESNAME, DNAVGRATE, DNMAXRATE FROM Report_FTP ORDER BY _id");
    ASSERT_EQ(stored.size(), 2);
    EXPECT_GT(stored.first().value("DNAVGRATE").toString().toLongLong(), 0);
    EXPECT_EQ(stored.last().value("DNAVGRATE").toString(), "0");
    EXPECT_EQ(stored.last().value("DNMAXRATE").toString(), "0");
}

// A server that fails part-way through a transfer, either way: the test ends
// as failed with the failure's reason in the interface's words (also in the
// info line while it runs), the average shows 0 as stored, the peak
// what was reached. The peer cuts after 600 kB, so in both-directions mode a
// failed 1 MB download is followed by a complete 500 kB upload: the test
// still ends as failed, and only the download's average reads 0.
TEST_F(FtpScreen, ATransferCutPartWayEndsTheTestAsFailed)
{
    struct Case {
        const char* name;
        int ftpType;
        const char* option;
        const char* failure; // the failure's reason ("": any)
    };
    const Case cases[] = {
        {"download, data connection dropped", 1, "--drop-data-after", "FTP数据传输失败(应答码 426)"},
        {"download, control connection reset", 1, "--reset-control-after", "连接被服务器重置"},
        {"upload, data connection dropped", 2, "--drop-data-after", ""},
        {"upload, control connection reset", 2, "--reset-control-after", ""},
        {"both directions, download dropped", 0, "--drop-data-after", "FTP数据传输失败(应答码 426)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(startPeer(2000000, {QStringLiteral("tester:secret")}, {c.option, "600000"}));
        if (c.ftpType != 2)
            storeRow(QStringLiteral("下载服务器"), QStringLiteral("1"));
        if (c.ftpType == 2)
            storeRow(QStringLiteral("上传服务器"), QStringLiteral("2"), QStringLiteral("12000000"));
        if (c.ftpType == 0)
            storeRow(QStringLiteral("上传服务器"), QStringLiteral("2"), QStringLiteral("500000"));
        QPointer<NQFtpViewController> screen = startScreen<NQFtpViewController>(c.ftpType);
        ASSERT_TRUE(screen);
        ASSERT_TRUE(runToEnd(screen));

        EXPECT_EQ(stopTitle(screen).toStdString(), "测试失败");
        ASSERT_NE(screen->endAlert(), nullptr);
        const QString told = screen->endAlert()->message();
        const QString failedText = QStringLiteral("FTP测试失败\n");
        if (*c.failure) {
            EXPECT_EQ(told.toStdString(), (failedText + QString::fromUtf8(c.failure)).toStdString());
        }
        EXPECT_TRUE(told.startsWith(failedText)) << told.toStdString();
        EXPECT_GT(told.size(), failedText.size()) << "the failure's text follows";
        EXPECT_TRUE(told.mid(failedText.size()).contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]"))))
            << "in the interface's words: " << told.toStdString();
        EXPECT_EQ(screen->taskInfo()->text().toStdString(), told.toStdString());
        // The line said it in the same words when the failure came.
        if (*c.failure) {
            EXPECT_TRUE(seenTexts.contains(QString::fromUtf8(c.failure))) << seenTexts.join(" / ").toStdString();
        }
        EXPECT_FALSE(seenTexts.join(" / ").contains("Exception")) << seenTexts.join(" / ").toStdString();
        if (&c == &cases[0])
            saveScreen(QStringLiteral("ftp-failed"));

        const QList<QVariantMap> stored = db().queryArray("SELECT * FROM Report_FTP ORDER BY _id");
        ASSERT_EQ(stored.size(), c.ftpType == 0 ? 2 : 1);
        const bool upload = c.ftpType == 2;
        const QVariantMap failed = stored.first();
        EXPECT_EQ(failed.value(upload ? "UPAVGRATE" : "DNAVGRATE").toString().toStdString(), "0");
        EXPECT_GT(failed.value(upload ? "UPMAXRATE" : "DNMAXRATE").toString().toLongLong(), 0);
        // The failed direction's average view reads the stored 0; its peak
        // view the peak reached.
        NQInfoView* average = c.ftpType == 0 ? screen->totalTransferSizeLabel() : screen->avgSpeed();
        NQInfoView* peak = c.ftpType == 0 ? screen->totalFileSizeLabel() : screen->maxSpeedLabel();
        EXPECT_EQ(shown(average).toStdString(), "0 bps");
        EXPECT_NE(peak->valueLabel()->text(), "0");
        if (c.ftpType == 0) {
            EXPECT_GT(stored.last().value("UPAVGRATE").toString().toLongLong(), 0) << "the upload went through";
            EXPECT_NE(screen->avgSpeed()->valueLabel()->text(), "0");
        }

        navigation->popViewControllerAnimated(false);
        peer.stop();
        db().execSql("delete from Ftp_Config");
        db().execSql("delete from Report_FTP");
    }
}

TEST_F(FtpScreen, StopDuringTheTransferCancelsDeletesTheRunAndAsksToLeave)
{
    struct Case {
        const char* name;
        bool autoBack;
    };
    for (const Case& c : {Case{"stand-alone", false}, Case{"one step of a plan", true}}) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(startPeer(100000));
        storeRow(QStringLiteral("下载服务器"), QStringLiteral("1"));
        menu->runner.setIsAutoBack(c.autoBack);
        QPointer<NQFtpViewController> screen = startScreen<NQFtpViewController>(1);
        ASSERT_TRUE(screen);
        // A tap before the task started would do nothing; here it has started.
        ASSERT_TRUE(waitFor([&] { return screen->fileProgress()->progress() > 0.05f; }, 20000));
        EXPECT_EQ(rowCount("Task_Manager"), 1);
        plenvix::test::clickBarRight(screen->navigationController()->navigationBar());

        EXPECT_EQ(stopTitle(screen), "测试取消");
        EXPECT_FALSE(screen->stopItem()->isEnabled());
        EXPECT_FALSE(screen->navigationItem()->hidesBackButton());
        EXPECT_FALSE(screen->taskTimerLabel()->isRunning());
        EXPECT_EQ(rowCount("Task_Manager"), 0);
        ASSERT_NE(screen->cancelAlert(), nullptr);
        EXPECT_EQ(screen->cancelAlert()->title(), "FTP测试已取消");
        EXPECT_EQ(screen->cancelAlert()->tag(), 2);
        EXPECT_EQ(screen->cancelAlert()->buttonTitles(), QStringList{"确定"});
        spin(300);
        EXPECT_EQ(rowCount("Report_FTP"), 0) << "a cancelled session stores nothing";

        screen->cancelAlert()->clickButtonAtIndex(0);
        if (c.autoBack) {
            EXPECT_TRUE(waitFor([&] { return navigation->topViewController() == menu.get(); }));
        } else {
            spin(200);
            EXPECT_EQ(navigation->topViewController(), screen.data()) << "the tester leaves with the back button";
            plenvix::test::clickBarBack(navigation->navigationBar());
            EXPECT_TRUE(waitFor([&] { return navigation->topViewController() == menu.get(); }));
        }
        ASSERT_TRUE(waitFor([&] { return menu->cancelled == 1; })) << "the plan ends as cancelled";
        menu->cancelled = 0;
        peer.stop();
        db().execSql("delete from Ftp_Config");
    }
}

TEST_F(FtpScreen, StopBeforeTheTaskStartedDoesNothing)
{
    auto screen = std::make_shared<NQFtpViewController>();
    screen->setFtpType(1);
    navigation->pushViewController(screen, false);
    ASSERT_TRUE(waitFor([&] { return screen->isAppeared(); }));
    plenvix::test::clickBarRight(screen->navigationController()->navigationBar());
    EXPECT_EQ(stopTitle(screen.get()), "");
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
}
