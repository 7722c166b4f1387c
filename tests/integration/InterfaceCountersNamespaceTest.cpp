// The interface byte counters on interfaces named like a phone's: inside a
// namespace of its own, this test process gets a veth "en0" (local network)
// and a veth "pdp_ip0" (cellular) towards a second namespace where the FTP
// peer runs. Transfers through each link must show in its own kind of
// counters only, and a transfer through "en0" gives a positive link rate.
#include "platform/net/system/TrafficMeter.h"
#include "probes/ftp/FtpController.h"
#include "probes/ftp/FtpSessionThread.h"
#include "probes/rate/NQNetSpeed.h"

#include "FtpPeer.h"
#include "NetNamespace.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

using namespace plenvix::test;

namespace {

struct DoneRecorder : FtpControllerDelegate {
    QVariantMap done;
    QList<double> rates;
    void onSessionInfo(const QVariantMap& info) override
    {
        if (info.contains("TestDataRate"))
            rates << info.value("TestDataRate").toString().toDouble();
    }
    void onSessionDone(const QVariantMap& info) override { done = info; }
};

class PhoneInterfacesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        if (!canUseNetworkNamespaces(&why))
            GTEST_SKIP() << why.toStdString();
        why = FtpPeer::unavailableReason();
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();

        ASSERT_TRUE(m_phone.create(&why)) << why.toStdString();
        ASSERT_TRUE(m_network.create(&why)) << why.toStdString();
        // No IPv6 chatter (router solicitations) on the links: the only
        // traffic is the test's own.
        for (NetNamespace* ns : {&m_phone, &m_network}) {
            ns->run({"sysctl", "-qw", "net.ipv6.conf.all.disable_ipv6=1"});
            ns->run({"sysctl", "-qw", "net.ipv6.conf.default.disable_ipv6=1"});
        }
        m_local = renamedLink("en0");
        m_cellular = renamedLink("pdp_ip0");
        ASSERT_FALSE(m_local.isEmpty());
        ASSERT_FALSE(m_cellular.isEmpty());
    }

    // A link from the phone namespace to the network namespace whose phone
    // side is called name; returns the network side's address.
    QString renamedLink(const QString& name)
    {
        QString why;
        const auto link = m_phone.linkTo(m_network, &why);
        EXPECT_TRUE(link.has_value()) << why.toStdString();
        if (!link)
            return QString();
        const int rc = m_phone.run({"ip", "link", "set", link->interfaceA, "down"}) |
                       m_phone.run({"ip", "link", "set", link->interfaceA, "name", name}) |
                       m_phone.run({"ip", "link", "set", name, "up"});
        EXPECT_EQ(rc, 0) << "cannot rename " << link->interfaceA.toStdString();
        // Wait for the link to carry traffic again.
        EXPECT_EQ(m_phone.run({"ping", "-c1", "-W2", link->addressB}), 0);
        return link->addressB;
    }

    void startPeer(qint64 rate = 0)
    {
        FtpPeer::Options options;
        options.host = "0.0.0.0";
        options.files = {"pub/2M.bin=2097152", "pub/3M.bin=3145728"};
        options.rate = rate;
        options.prefix = {"ip", "netns", "exec", m_network.name()};
        QString why;
        ASSERT_TRUE(m_peer.start(options, &why)) << why.toStdString();
    }

    QVariantMap parameters(const QString& host, const QString& path) const
    {
        return {{"serverAddress", host},       {"serverPort", m_peer.port()},
                {"username", "tester"},        {"password", "secret"},
                {"downloadFileName", path.section('/', -1)},
                {"downloadFilePathName", path}, {"passiveMode", 1},
                {"uploadFileSize", ""},        {"sessionTimeouts", 30}};
    }

    QVariantMap download(const QString& host, const QString& path, DoneRecorder* recorder)
    {
        auto controller = FtpController::create();
        controller->setDelegate(recorder);
        FtpSessionThread thread;
        thread.start(controller, parameters(host, path));
        EXPECT_TRUE(waitFor([&] { return !recorder->done.isEmpty() && !thread.isRunning(); }, 60000));
        return recorder->done;
    }

    // Declared first: removed last, after the test process has left them.
    NetNamespace m_phone{QStringLiteral("phone")};
    NetNamespace m_network{QStringLiteral("net")};
    FtpPeer m_peer;
    QString m_local;
    QString m_cellular;
};

TEST_F(PhoneInterfacesTest, EachLinkCountsInItsOwnKind)
{
    startPeer();
    QString why;
    const auto inside = m_phone.enter(&why);
    ASSERT_TRUE(inside) << why.toStdString();

    TrafficMeter meter;
    const TrafficTotals start = meter.sample();
    const qint64 wwanAtStart = NQNetSpeed::getWWANDataCounters();

    DoneRecorder overLocal;
    EXPECT_EQ(download(m_local, "/pub/2M.bin", &overLocal).value("fileSize").toString(), "2097152");
    const TrafficTotals afterLocal = meter.sample();
    const qint64 wwanAfterLocal = NQNetSpeed::getWWANDataCounters();
    EXPECT_GE(afterLocal.localReceived - start.localReceived, 2097152u);
    EXPECT_GT(afterLocal.localSent, start.localSent);
    EXPECT_LT(afterLocal.cellular() - start.cellular(), 4096u) << "nothing went over pdp_ip0";
    EXPECT_LT(wwanAfterLocal - wwanAtStart, 4096);

    const qint64 receivedBefore = NQNetSpeed::getReceivedDataCounters();
    DoneRecorder overCellular;
    EXPECT_EQ(download(m_cellular, "/pub/2M.bin", &overCellular).value("fileSize").toString(), "2097152");
    const TrafficTotals afterCellular = meter.sample();
    EXPECT_GE(afterCellular.cellularReceived - afterLocal.cellularReceived, 2097152u);
    EXPECT_LT(afterCellular.localReceived + afterCellular.localSent - afterLocal.localReceived - afterLocal.localSent,
              4096u) << "nothing went over en0";
    EXPECT_GE(NQNetSpeed::getWWANDataCounters() - wwanAfterLocal, 2097152);
    EXPECT_GE(NQNetSpeed::getReceivedDataCounters() - receivedBefore, 2097152);
}

TEST_F(PhoneInterfacesTest, TransferThroughEn0GivesAPositiveLinkRate)
{
    startPeer(1024 * 1024); // about three seconds for 3 MB
    QString why;
    const auto inside = m_phone.enter(&why);
    ASSERT_TRUE(inside) << why.toStdString();

    NQNetSpeed sampler;
    sampler.startSpeedTest();
    DoneRecorder recorder;
    const QVariantMap done = download(m_local, "/pub/3M.bin", &recorder);
    const double peak = sampler.maxSpeed();
    sampler.stopSpeedTest();

    EXPECT_EQ(done.value("fileSize").toString(), "3145728");
    EXPECT_GT(peak, 0.0) << "the sampler saw the transfer on en0";
    EXPECT_GT(done.value("maxRate").toString().toDouble(), 0.0);
    EXPECT_GT(done.value("minRate").toString().toDouble(), 0.0);
    bool positive = false;
    for (double rate : recorder.rates)
        positive = positive || rate > 0;
    EXPECT_TRUE(positive) << "a rate report showed the link's traffic";
}

} // namespace
