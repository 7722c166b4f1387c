// The speed screen's download by a name whose first address is silent, run
// for real (plan runner, task, screen, pre-test ping, rate session) inside a
// test namespace whose name server (at the machine's resolver address) is
// the DNS stand-in:
//   multi.plenvix.test  192.0.2.21 (nftables drops what reaches it),
//                       192.0.2.22 (answers echoes 30 ms late and serves
//                       the test server stand-in), 192.0.2.23 (unused)
// The pre-test ping gives the second address its turn once the first stays
// silent, so the transfer is not refused: the row is a success with the
// delay measured at the address that answered.
#include "DnsmasqInNamespace.h"
#include "FreshDatabase.h"
#include "IcmpEchoRecorder.h"
#include "InProcessStandIn.h"
#include "LiveScreenRun.h"
#include "NamespacePeers.h"
#include "NetNamespace.h"
#include "ResolverNamespace.h"
#include "StandInServer.h"
#include "WaitFor.h"

#include "config/NQHttpRateConfig.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Storyboard.h"
#include "probes/rate/NQSpeedTestPingDelay.h"
#include "ui/measure/live/NQSpeedTestViewController.h"
#include "ui/measure/widgets/NQInfoView.h"

#include <gtest/gtest.h>

#include <QLabel>

using namespace plenvix::test;

namespace {

constexpr int kEchoDelayMs = 30;

class SpeedScreenSilentFirstAddress : public FreshDatabase {
protected:
    void SetUp() override
    {
        FreshDatabase::SetUp();
        QString resolver;
        openResolverNamespace(ns, QStringLiteral("spdsil"), {QStringLiteral("192.0.2.21"), QStringLiteral("192.0.2.22")},
                              &resolver);
        if (!ns)
            return;
        ASSERT_NO_FATAL_FAILURE(dropEverythingTo(*ns, {QStringLiteral("192.0.2.21")}));
        QString why;
        // Echoes are answered late by the responder, not at once by the
        // kernel, so the delay is well above a millisecond.
        ASSERT_TRUE(ns->setEchoIgnoreAll(true, &why)) << why.toStdString();
        ASSERT_TRUE(ns->startEchoResponder({QStringLiteral("--delay-ms"), QString::number(kEchoDelayMs)}, &why))
            << why.toStdString();
        ASSERT_NO_FATAL_FAILURE(startDnsStandIn(*ns, resolver));
        inside = ns->enter(&why);
        ASSERT_TRUE(inside) << why.toStdString();
        if (!canOpenIcmpSocket(&why))
            GTEST_SKIP() << "the pre-test ping needs ICMP: " << why.toStdString();

        ASSERT_NO_FATAL_FAILURE(startStandInServer(server, nextStandInDataDir(), QStringLiteral("192.0.2.22")));

        Storyboard::storyboardWithName(Storyboard::mainStoryboardName())
            .registerViewController<NQSpeedTestViewController>(NQSpeedTestViewController::StoryboardIdentifier);
        run = std::make_unique<LiveScreenRun>();
    }
    void TearDown() override
    {
        run.reset();
        if (server)
            server->stop();
        server.reset();
        inside.reset();
        ns.reset();
        FreshDatabase::TearDown();
    }

    std::unique_ptr<NetNamespace> ns;
    std::unique_ptr<NetNamespace::Entered> inside;
    std::unique_ptr<plenvix::server::StandInServer> server;
    std::unique_ptr<LiveScreenRun> run;
};

} // namespace

TEST_F(SpeedScreenSilentFirstAddress, TheDownloadIsMeasuredWithTheDelayOfTheAnsweringAddress)
{
    NQHttpRateConfig row;
    row.setID(1);
    row.setName(QStringLiteral("本地测速"));
    row.setDesName(QStringLiteral("测速服务器"));
    row.setDest(QStringLiteral("http://multi.plenvix.test:%1/download/2000000").arg(server->port()));
    row.setTransMode(QStringLiteral("1"));
    row.setUploadFileSize(QStringLiteral("0"));
    row.setTimeout(10);
    row.setIsSelect(1);
    row.setCustomerSelected(1);
    row.setOneClickTest(1);
    row.commit();

    QPointer<NQSpeedTestViewController> screen = run->start<NQSpeedTestViewController>(8);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor(
        [&] {
            const QString title = screen->stopItem()->title();
            return title == QStringLiteral("测试失败") || title == QStringLiteral("测试完成");
        },
        40000));

    const QString pingDelay = NQSpeedTestPingDelay::read(screen);
    EXPECT_GE(pingDelay.toDouble(), kEchoDelayMs) << pingDelay.toStdString();
    EXPECT_EQ(screen->stopItem()->title(), "测试完成") << screen->infoText().toStdString();
    const QList<QVariantMap> rows = db().queryArray(QStringLiteral("select * from Report_HttpRate order by _id"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("STATE").toString(), "1");
    EXPECT_EQ(rows[0].value("PINGDELAY").toString(), pingDelay);
    EXPECT_GT(rows[0].value("DNAVGRATE").toLongLong(), 0);
}
