// A name whose first address is silent and whose second serves through a
// throttled link: the rate measured is the link's. Two namespaces of the
// test's own:
//   client  the test thread; its name server (at the machine's resolver
//           address) is the DNS stand-in, so multi.plenvix.test is
//           192.0.2.21 (silent: nftables drops what reaches it), then
//           192.0.2.22; 192.0.2.22 is routed over the veth link
//   server  the test server stand-in at 192.0.2.22, behind the link
// Each direction's sending side of the link is shaped with tc tbf. The
// attempt at the silent address costs neither the average nor the
// transfer's ticks: the transfer has its whole time after the connection.
#include "DnsmasqInNamespace.h"
#include "FreshDatabase.h"
#include "InProcessStandIn.h"
#include "NamespacePeers.h"
#include "NetNamespace.h"
#include "QtGTestPrinters.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "config/NQHttpRateConfig.h"
#include "platform/net/http/AddressConnector.h"
#include "probes/rate/NQSessionHttpRate.h"
#include "probes/rate/NQSessionHttpUploadRate.h"
#include "probes/rate/NQSpeedTestPingDelay.h"
#include "reports/NQReportHttpRate.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <memory>
#include <optional>

using namespace plenvix::test;

// Named, not anonymous: the folder's tests compile in batches.
namespace ratesilentthrottled {

constexpr int kLinkBitsPerSecond = 8000000;

struct Events : NQSessionClassDelegate {
    QStringList names;
    QString reason;
    void onSessionStart(const QVariantMap&) override { names << "start"; }
    void onSessionFinish(const QVariantMap&) override { names << "finish"; }
    void onSessionError(const QVariantMap&) override { names << "error"; }
    void onSessionCancel(const QVariantMap&) override { names << "cancel"; }
    void onSessionInfo(const QVariantMap& info) override
    {
        if (info.contains(QStringLiteral("info")))
            reason = info.value(QStringLiteral("info")).toString();
    }
    bool ended() const { return names.contains("finish") || names.contains("error") || names.contains("cancel"); }
};

class SilentThenThrottled : public FreshDatabase {
protected:
    void SetUp() override
    {
        FreshDatabase::SetUp();
        QString why = peerNamespaceUnavailable();
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        const QString resolver = systemNameServer();
        if (resolver.isEmpty())
            GTEST_SKIP() << "/etc/resolv.conf names no IPv4 name server";
        client = std::make_unique<NetNamespace>(QStringLiteral("rstcli"));
        server = std::make_unique<NetNamespace>(QStringLiteral("rstsrv"));
        ASSERT_TRUE(client->create(&why)) << why.toStdString();
        ASSERT_TRUE(server->create(&why)) << why.toStdString();
        const auto link = client->linkTo(*server, &why);
        ASSERT_TRUE(link) << why.toStdString();
        QStringList local{QStringLiteral("192.0.2.21")};
        if (!resolver.startsWith(QLatin1String("127.")))
            local << resolver;
        for (const QString& address : local)
            ASSERT_EQ(client->run({"ip", "addr", "add", address + QStringLiteral("/32"), "dev", "lo"}), 0);
        ASSERT_EQ(server->run({"ip", "addr", "add", "192.0.2.22/32", "dev", "lo"}), 0);
        ASSERT_TRUE(client->addRoute(QStringLiteral("192.0.2.22/32"), link->addressB, &why)) << why.toStdString();
        ASSERT_TRUE(client->loadNftables(QStringLiteral("table ip plenvix_silentfirst {\n"
                                                        "  chain in {\n"
                                                        "    type filter hook input priority 0; policy accept;\n"
                                                        "    ip daddr 192.0.2.21 drop\n"
                                                        "  }\n"
                                                        "}\n"),
                                         &why))
            << why.toStdString();
        const QString rate = QStringLiteral("%1kbit").arg(kLinkBitsPerSecond / 1000);
        ASSERT_TRUE(client->setRate(link->interfaceA, rate, &why)) << why.toStdString();
        ASSERT_TRUE(server->setRate(link->interfaceB, rate, &why)) << why.toStdString();
        ASSERT_TRUE(client->startPeerScript(QStringLiteral("dns_standin.py"), {"--listen", resolver}, nullptr, &why))
            << why.toStdString();
        {
            // The listening socket belongs to the namespace it is made in.
            auto entered = server->enter(&why);
            ASSERT_TRUE(entered) << why.toStdString();
            plenvix::server::ServerOptions options;
            options.address = "192.0.2.22";
            options.port = 0;
            options.complaintPort = -1;
            options.dataDir = nextStandInDataDir().toStdString();
            options.logRequests = false;
            standIn = std::make_unique<plenvix::server::StandInServer>(options);
            std::string error;
            ASSERT_TRUE(standIn->start(&error)) << error;
        }
        inside = client->enter(&why);
        ASSERT_TRUE(inside) << why.toStdString();
    }
    void TearDown() override
    {
        inside.reset();
        if (standIn)
            standIn->stop();
        client.reset();
        server.reset();
        FreshDatabase::TearDown();
    }

    std::unique_ptr<NetNamespace> client;
    std::unique_ptr<NetNamespace> server;
    std::unique_ptr<plenvix::server::StandInServer> standIn;
    std::unique_ptr<NetNamespace::Entered> inside;
};

} // namespace ratesilentthrottled

class RateSilentThrottled : public ratesilentthrottled::SilentThenThrottled {};

TEST_F(RateSilentThrottled, TheAverageIsTheThrottledLinksAfterASilentFirstAddress)
{
    if (!inside)
        return;
    constexpr int kTimeout = 4;
    const int port = standIn->port();
    for (const bool upload : {false, true}) {
        SCOPED_TRACE(upload ? "upload" : "download");
        ratesilentthrottled::Events events;
        QObject screen;
        screen.setProperty(NQSpeedTestPingDelay::PropertyName, QStringLiteral("3.0"));
        auto row = std::make_shared<NQHttpRateConfig>();
        row->setID(14);
        row->setDesName(upload ? QStringLiteral("上传测试") : QStringLiteral("下载测试"));
        row->setDest(upload ? QStringLiteral("http://multi.plenvix.test:%1/upload").arg(port)
                            : QStringLiteral("http://multi.plenvix.test:%1/download/100000000").arg(port));
        row->setTimeout(kTimeout);
        row->setTransMode(upload ? QStringLiteral("2") : QStringLiteral("1"));
        row->setUploadFileSize(QString::number(upload ? 100000000 : 0));
        const NQConfigRow config = row;
        std::shared_ptr<NQSessionClass> session;
        if (upload)
            session = NQSessionClass::create<NQSessionHttpUploadRate>();
        else
            session = NQSessionClass::create<NQSessionHttpRate>();
        session->setController(&screen);
        session->setSessionConfig(config);
        session->setSessionDelegate(&events);
        QElapsedTimer clock;
        clock.start();
        session->runSession(config);
        ASSERT_TRUE(waitFor([&] { return events.ended(); }, (kTimeout + 20) * 1000));
        const qint64 ranMs = clock.elapsed();
        spin(200); // the upload stores its row after its end event
        session->release();
        EXPECT_EQ(events.names.last(), "finish") << events.reason.toStdString();
        // The silent address had its turn, and the transfer its whole time after it.
        EXPECT_GE(ranMs, AddressConnector::AttemptTimeoutMs + kTimeout * 1000 - 200);
        NQReportHttpRate stored;
        ASSERT_EQ(stored.rowCount(), 1);
        stored.moveToPosition(0);
        EXPECT_EQ(stored.STATE(), "1");
        const double average = (upload ? stored.UPAVGRATE() : stored.DNAVGRATE()).toDouble();
        EXPECT_NEAR(average, ratesilentthrottled::kLinkBitsPerSecond, ratesilentthrottled::kLinkBitsPerSecond * 0.10)
            << "the link's rate, not the time at the silent address";
        NQDatabase::sharedInstance().execSql(QStringLiteral("delete from Report_HttpRate"));
    }
}
