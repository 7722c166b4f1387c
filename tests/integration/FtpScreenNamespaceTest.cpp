// The FTP screen in both-directions mode over a link named like a phone's
// local network ("en0"): the test process enters a phone namespace whose
// veth leads to a namespace where the FTP peer serves, each direction
// rate-limited (tc tbf). The
// gauge follows each report's current rate (as kilobits per second), the
// current-rate view shows it, the peak of each direction goes to its own
// view, and at the end gauge and current rate read 0 while the peaks stay.
//
// Over loopback, a download whose file holds more than its name tells: at
// every report the average shown is not above the peak shown, and the
// progress goes by the server's size and ends at a whole file.
//
// With PLENVIX_SCREENSHOT_DIR set, the running FTP test is saved there
// (scripts/screenshots.sh).
#include "../ui/LiveScreenRoad.h"

#include "FtpPeer.h"
#include "NamespacePeers.h"
#include "NetNamespace.h"

#include "config/NQFtpConfig.h"
#include "engine/NQSessionManager.h"
#include "engine/NQTaskBaseClass.h"
#include "ui/measure/widgets/NQGaugeView.h"
#include "ui/measure/widgets/NQInfoView.h"

#include "platform/ui/ProgressView.h"

#include <QLabel>
#include <QRegularExpression>
#include <algorithm>

using namespace plenvix::test;
using liveroad::LiveScreenRoad;

namespace {

// A rate as an info view shows it, in bits per second.
double shownRate(const NQInfoView* view)
{
    const QString unit = view->unitLabel()->text();
    const double scale = unit == QLatin1String("Mbps") ? 1048576.0 : unit == QLatin1String("Kbps") ? 1024.0 : 1.0;
    return view->valueLabel()->text().toDouble() * scale;
}

// The FTP screen, noting each current rate it was given and where the
// needle then stood, and what its views showed after each report.
class RecordingFtpScreen : public NQFtpViewController {
public:
    struct Reading {
        double rate = 0;
        double needle = 0;
        bool uploading = false;
    };
    struct Shown {
        double average = 0; // bits per second
        double peak = 0;
        QString averageText;
        QString peakText;
        QString state;
        float progress = 0;
    };
    QList<Reading> readings;
    QList<Shown> shown;
    void onTaskInfo(const QVariantMap& info) override
    {
        NQFtpViewController::onTaskInfo(info);
        if (info.contains("TestDataRate"))
            readings << Reading{info.value("TestDataRate").toString().toDouble(), gaugeView()->value(), isUpload()};
        shown << Shown{shownRate(avgSpeed()), shownRate(maxSpeedLabel()),
                       avgSpeed()->valueLabel()->text() + " " + avgSpeed()->unitLabel()->text(),
                       maxSpeedLabel()->valueLabel()->text() + " " + maxSpeedLabel()->unitLabel()->text(),
                       taskInfo()->text(), fileProgress()->progress()};
    }
};

class FtpScreenNamespace : public LiveScreenRoad {
protected:
    void SetUp() override
    {
        LiveScreenRoad::SetUp();
        QString why = peerNamespaceUnavailable();
        if (why.isEmpty())
            why = FtpPeer::unavailableReason();
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        phone = std::make_unique<NetNamespace>(QStringLiteral("fscrph"));
        network = std::make_unique<NetNamespace>(QStringLiteral("fscrnet"));
        ASSERT_TRUE(phone->create(&why)) << why.toStdString();
        ASSERT_TRUE(network->create(&why)) << why.toStdString();
        const auto link = phone->linkTo(*network, &why);
        ASSERT_TRUE(link.has_value()) << why.toStdString();
        const int rc = phone->run({"ip", "link", "set", link->interfaceA, "down"})
            | phone->run({"ip", "link", "set", link->interfaceA, "name", "en0"})
            | phone->run({"ip", "link", "set", "en0", "up"});
        ASSERT_EQ(rc, 0);
        ASSERT_EQ(phone->run({"ping", "-c1", "-W2", link->addressB}), 0);
        // About 300 kB/s each way.
        ASSERT_TRUE(network->setRate(link->interfaceB, "2400kbit", &why)) << why.toStdString();
        ASSERT_TRUE(phone->setRate("en0", "2400kbit", &why)) << why.toStdString();

        FtpPeer::Options options;
        options.host = link->addressB;
        options.files = {QStringLiteral("pub/1M.bin=1048576")};
        options.prefix = {"ip", "netns", "exec", network->name()};
        ASSERT_TRUE(peer.start(options, &why)) << why.toStdString();
        server = link->addressB;
        inside = phone->enter(&why);
        ASSERT_TRUE(inside) << why.toStdString();
        Storyboard::storyboardWithName(Storyboard::mainStoryboardName())
            .registerViewController<RecordingFtpScreen>(NQFtpViewController::StoryboardIdentifier);
    }
    void TearDown() override
    {
        LiveScreenRoad::TearDown();
        inside.reset();
        peer.stop();
        network.reset();
        phone.reset();
    }

    void storeRow(const QString& name, const QString& transMode, const QString& uploadSize)
    {
        NQFtpConfig row;
        row.setID(7);
        row.setName(QStringLiteral("FTP"));
        row.setDesName(name);
        row.setIP(server);
        row.setPort(QString::number(peer.port()));
        row.setLogin(QStringLiteral("tester"));
        row.setPassword(QStringLiteral("secret"));
        row.setFileFullPath(QStringLiteral("/pub/1M.bin"));
        row.setUploadFileSize(uploadSize);
        row.setTransMode(transMode);
        row.setTimeout(10);
        row.setIsSelect(1);
        row.setOneClickTest(1);
        row.commit();
    }

    // Declared first: removed last, after the test process has left them.
    std::unique_ptr<NetNamespace> phone;
    std::unique_ptr<NetNamespace> network;
    std::unique_ptr<NetNamespace::Entered> inside;
    FtpPeer peer;
    QString server;
};

} // namespace

TEST_F(FtpScreenNamespace, GaugeAndPeaksFollowEachDirection)
{
    storeRow(QStringLiteral("下载"), QStringLiteral("1"), QString());
    // More than the kernel's buffers take at once: the upload's own
    // bytes are counted over several of its reports, not in one.
    storeRow(QStringLiteral("上传"), QStringLiteral("2"), QStringLiteral("3145728"));
    QPointer<RecordingFtpScreen> screen = dynamic_cast<RecordingFtpScreen*>(startScreen<NQFtpViewController>(0));
    ASSERT_TRUE(screen);

    // The download moves the needle and writes only the download peak.
    ASSERT_TRUE(waitFor([&] { return screen->gaugeView()->value() > 0 && !screen->isUpload(); }, 30000));
    EXPECT_NE(screen->totalFileSizeLabel()->valueLabel()->text(), "0");
    EXPECT_EQ(screen->totalFileSizeLabel()->titleLabel()->text(), "下载峰值速率");
    EXPECT_EQ(screen->maxSpeedLabel()->valueLabel()->text(), "0");
    EXPECT_NE(screen->speed()->valueLabel()->text(), "0");
    saveScreen(QStringLiteral("ftp-running"));

    ASSERT_TRUE(waitFor([&] { return stopTitle(screen) == "测试完成"; }, 60000));
    // Every report put the needle at its rate in kilobits per second.
    ASSERT_FALSE(screen->readings.isEmpty());
    for (const auto& reading : screen->readings)
        EXPECT_FLOAT_EQ(float(reading.needle), NQGaugeView::calculateDegree(float(reading.rate * 8 / 1024)));
    const bool uploadMeasured = std::any_of(screen->readings.begin(), screen->readings.end(),
                                            [](const auto& r) { return r.uploading && r.rate > 0; });
    EXPECT_TRUE(uploadMeasured);
    EXPECT_NE(screen->maxSpeedLabel()->valueLabel()->text(), "0") << "the upload peak";
    EXPECT_EQ(screen->maxSpeedLabel()->titleLabel()->text(), "上传峰值速率");
    EXPECT_NE(screen->totalFileSizeLabel()->valueLabel()->text(), "0");
    // The end: needle and current rate at 0, the peaks kept.
    EXPECT_EQ(screen->speed()->valueLabel()->text(), "0");
    ASSERT_TRUE(waitFor([&] { return screen->gaugeView()->value() == NQGaugeView::calculateDegree(0.0f); }));
}

namespace {

// The FTP screen over loopback, the peer on this machine.
class FtpScreenLoopback : public LiveScreenRoad {
protected:
    void SetUp() override
    {
        LiveScreenRoad::SetUp();
        const QString why = FtpPeer::unavailableReason();
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        Storyboard::storyboardWithName(Storyboard::mainStoryboardName())
            .registerViewController<RecordingFtpScreen>(NQFtpViewController::StoryboardIdentifier);
    }
    void TearDown() override
    {
        LiveScreenRoad::TearDown();
        peer.stop();
    }
    FtpPeer peer;
};

} // namespace

TEST_F(FtpScreenLoopback, AverageNeverAbovePeakAndProgressEndsAtAWholeFile)
{
    // The name tells 8 MB, the file holds 24 MB; about three seconds.
    FtpPeer::Options options;
    options.files = {QStringLiteral("pub/8M.dat=25165824")};
    options.rate = 8 * 1024 * 1024;
    QString why;
    ASSERT_TRUE(peer.start(options, &why)) << why.toStdString();
    NQFtpConfig row;
    row.setID(7);
    row.setName(QStringLiteral("FTP"));
    row.setDesName(QStringLiteral("下载"));
    row.setIP(QStringLiteral("127.0.0.1"));
    row.setPort(QString::number(peer.port()));
    row.setLogin(QStringLiteral("tester"));
    row.setPassword(QStringLiteral("secret"));
    row.setFileFullPath(QStringLiteral("/pub/8M.dat"));
    row.setTransMode(QStringLiteral("1"));
    row.setTimeout(10);
    row.setIsSelect(1);
    row.setOneClickTest(1);
    row.commit();

    QPointer<RecordingFtpScreen> screen = dynamic_cast<RecordingFtpScreen*>(startScreen<NQFtpViewController>(1));
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return stopTitle(screen) == "测试完成"; }, 60000));

    ASSERT_GE(screen->shown.size(), 3) << "reports while the file arrived";
    const QRegularExpression percent(QStringLiteral(R"(\((\d+\.\d\d)%\))"));
    bool sawProgress = false;
    for (const auto& s : screen->shown) {
        EXPECT_LE(s.average, s.peak) << "平均速率 " << s.averageText.toStdString() << " above 峰值速率 "
                                     << s.peakText.toStdString();
        EXPECT_LE(s.progress, 1.0f);
        const auto match = percent.match(s.state);
        if (match.hasMatch()) {
            sawProgress = true;
            EXPECT_LE(match.captured(1).toDouble(), 100.0) << s.state.toStdString();
        }
    }
    EXPECT_TRUE(sawProgress);
    EXPECT_GT(screen->shown.last().average, 0.0);
    // The total size is the server's, not the name's.
    EXPECT_EQ(screen->totalFileSizeLabel()->valueLabel()->text() + " " + screen->totalFileSizeLabel()->unitLabel()->text(),
              "24.00 MB");
}
