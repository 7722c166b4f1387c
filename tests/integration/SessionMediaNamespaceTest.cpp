// The video session over a link named like a phone's local network ("en0"):
// this test process enters a namespace of its own whose veth "en0" leads to
// a second namespace where Python's http.server serves an ffmpeg-made clip,
// with the link's rate limited (tc tbf) so that the player has to wait. The
// interface counters then see the stream: the row carries the traffic, a
// positive average and peak rate, and at least one stall.
#include "config/NQMediaConfig.h"
#include "probes/video/NQSessionMedia.h"
#include "reports/NQReportMediaRate.h"

#include "CountingSnapshots.h"
#include "FreshDatabase.h"
#include "MediaClipServer.h"
#include "NetNamespace.h"
#include "SessionEventLog.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace plenvix::test;

namespace {

class SessionMediaNamespace : public FreshDatabase {
protected:
    void SetUp() override
    {
        QString why;
        if (!canUseNetworkNamespaces(&why))
            GTEST_SKIP() << why.toStdString();
        FreshDatabase::SetUp();
        clip = makeClip("ns6s400k", 6, 400);
        if (clip.isEmpty())
            GTEST_SKIP() << "the ffmpeg command is missing or cannot make a clip";
        ASSERT_TRUE(m_phone.create(&why)) << why.toStdString();
        ASSERT_TRUE(m_network.create(&why)) << why.toStdString();
        for (NetNamespace* ns : {&m_phone, &m_network}) {
            ns->run({"sysctl", "-qw", "net.ipv6.conf.all.disable_ipv6=1"});
            ns->run({"sysctl", "-qw", "net.ipv6.conf.default.disable_ipv6=1"});
        }
        const auto link = m_phone.linkTo(m_network, &why);
        ASSERT_TRUE(link.has_value()) << why.toStdString();
        const int rc = m_phone.run({"ip", "link", "set", link->interfaceA, "down"}) |
                       m_phone.run({"ip", "link", "set", link->interfaceA, "name", "en0"}) |
                       m_phone.run({"ip", "link", "set", "en0", "up"});
        ASSERT_EQ(rc, 0);
        ASSERT_EQ(m_phone.run({"ping", "-c1", "-W2", link->addressB}), 0);
        m_serverAddress = link->addressB;
        // About a third of the clip's own rate: the player must wait.
        ASSERT_TRUE(m_network.setRate(link->interfaceB, "160kbit", &why)) << why.toStdString();
        m_port = 8088;
        ASSERT_NE(m_network.start({"/usr/bin/python3", "-m", "http.server", QString::number(m_port), "--bind",
                                   "0.0.0.0", "--directory", homeDir()}, &why),
                  nullptr) << why.toStdString();
    }

    QByteArray clip;
    // Declared first: removed last, after the test process has left them.
    NetNamespace m_phone{QStringLiteral("vphone")};
    NetNamespace m_network{QStringLiteral("vnet")};
    QString m_serverAddress;
    quint16 m_port = 0;
};

TEST_F(SessionMediaNamespace, TheRowCarriesTrafficRatesAndStalls)
{
    QString why;
    const auto inside = m_phone.enter(&why);
    ASSERT_TRUE(inside) << why.toStdString();
    ASSERT_TRUE(waitFor([&] {
        QTcpSocket probe;
        probe.connectToHost(m_serverAddress, m_port);
        return probe.waitForConnected(300);
    }, 15000)) << "the clip server did not start";

    CountingSnapshots snapshots;
    SessionEventLog log;
    auto config = std::make_shared<NQMediaConfig>();
    config->setID(9);
    config->setDesName("clip");
    config->setDest(QString("http://%1:%2/ns6s400k.mp4").arg(m_serverAddress).arg(m_port));
    config->setDuration("3");
    config->setTimeout(20);
    auto session = NQSessionClass::create<NQSessionMedia>();
    session->setSessionDelegate(&log);
    session->setSessionConfig(config);
    session->runSession(config);
    ASSERT_TRUE(waitFor([&] { return log.has("finish"); }, 90000)) << log.names().join(",").toStdString();
    EXPECT_FALSE(log.has("error"));

    const auto report = log.all("finish").last().info.value("report").value<std::shared_ptr<NQReportMediaRate>>();
    ASSERT_TRUE(report);
    EXPECT_EQ(session->urlDesLength(), QString::number(clip.size()));
    EXPECT_GT(report->TOTALTRAFFIC().toLongLong(), 0);
    EXPECT_GT(report->RATE().toLongLong(), 0);
    EXPECT_GE(report->MAXRATE().toLongLong(), report->RATE().toLongLong());
    EXPECT_GE(report->CACHEDCOUNT().toInt(), 1);
    EXPECT_GT(report->CONNDELAY().toInt(), 0);
    EXPECT_EQ(report->SVRIP(), m_serverAddress);
    EXPECT_EQ(report->endSignalId(), 2);
}

} // namespace
