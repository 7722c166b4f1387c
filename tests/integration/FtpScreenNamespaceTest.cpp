// The FTP screen in both-directions mode over a link named like a phone's
// local network ("en0"), so the interface counters see the transfer: the
// test process enters a phone namespace whose veth leads to a namespace
// where the FTP peer serves, each direction rate-limited (tc tbf). The
// gauge follows each report's current rate (as kilobits per second), the
// current-rate view shows it, the peak of each direction goes to its own
// view, and at the end gauge and current rate read 0 while the peaks stay.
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

#include <algorithm>

using namespace plenvix::test;
using liveroad::LiveScreenRoad;

namespace {

// The FTP screen, noting each current rate it was given and where the
// needle then stood.
class RecordingFtpScreen : public NQFtpViewController {
public:
    struct Reading {
        double rate = 0;
        double needle = 0;
        bool uploading = false;
    };
    QList<Reading> readings;
    void onTaskInfo(const QVariantMap& info) override
    {
        NQFtpViewController::onTaskInfo(info);
        if (info.contains("TestDataRate"))
            readings << Reading{info.value("TestDataRate").toString().toDouble(), gaugeView()->value(), isUpload()};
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
    storeRow(QStringLiteral("上传"), QStringLiteral("2"), QStringLiteral("1048576"));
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
