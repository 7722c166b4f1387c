// The upload's count of bytes sent on a link slower than the kernel's send
// buffer: the test server stand-in runs in a peer namespace behind a veth
// link whose side in our namespace is shaped with tc tbf. The kernel takes
// far more of the body than the link carries in a tick; the bytes counted as
// sent must be those that left (handed over minus still unacknowledged),
// never the ones still waiting in the send buffer.
#include "InProcessStandIn.h"
#include "NetNamespace.h"
#include "RateTestSupport.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "probes/NQHttpRateConnection.h"
#include "probes/NQRateMeasurement.h"

#include <gtest/gtest.h>

#include <QProcess>

using namespace plenvix::test;
using namespace ratetest;

namespace {

class UploadLeftBytes : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        if (!canUseNetworkNamespaces(&why))
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(peer.create(&why)) << why.toStdString();
        link = peer.linkFromHost(&why);
        ASSERT_TRUE(link) << why.toStdString();
        // Our side sends at 4 Mbit/s: about 500 kB in a second.
        ASSERT_EQ(runCommand(QStringLiteral("tc"),
                             {"qdisc", "replace", "dev", link->interfaceA, "root", "tbf", "rate", "4mbit", "burst",
                              "32kbit", "latency", "400ms"},
                             10000),
                  0);
        plenvix::server::ServerOptions options;
        options.address = link->addressB.toStdString();
        options.port = 0;
        options.complaintPort = -1;
        options.dataDir = nextStandInDataDir().toStdString();
        options.logRequests = false;
        {
            // The listening socket belongs to the namespace it is made in.
            auto entered = peer.enter(&why);
            ASSERT_TRUE(entered) << why.toStdString();
            server = std::make_unique<plenvix::server::StandInServer>(options);
            std::string error;
            ASSERT_TRUE(server->start(&error)) << error;
        }
    }
    void TearDown() override
    {
        if (server)
            server->stop();
    }

    NetNamespace peer{QStringLiteral("upleft")};
    std::optional<NetNamespace::Link> link;
    std::unique_ptr<plenvix::server::StandInServer> server;
};

} // namespace

TEST_F(UploadLeftBytes, BytesStillInTheSendBufferAreNotCountedAsSent)
{
    NQRateMeasurement::Options o;
    o.direction = NQRateMeasurement::Direction::Upload;
    o.url = QUrl(QString::fromStdString(server->baseUrl()) + QStringLiteral("/upload"));
    o.requestTimeoutSeconds = 30;
    o.tickLimit = 2;
    o.uploadSize = 8 << 20; // 16 s at the shaped rate: still going at the ticks
    MeasurementRecorder r;
    QList<QPair<qint64, qint64>> atTicks; // (counted as sent, handed to the socket)
    r.onInfo = [&](NQRateMeasurement* m, const QVariantMap& info) {
        if (info.contains(QStringLiteral("speed")) && m->connection())
            atTicks << qMakePair(m->meter().recvDataSize(), m->connection()->handedBytes());
    };
    NQRateMeasurement m(o, &r);
    m.start();
    ASSERT_TRUE(waitFor([&] { return r.ended(); }, 20000));
    ASSERT_TRUE(r.end.has_value()) << r.failure.value_or(QString()).toStdString();
    ASSERT_EQ(atTicks.size(), 2);
    for (const auto& [counted, handed] : atTicks) {
        EXPECT_GT(counted, 0);
        EXPECT_LT(counted, handed) << "what the kernel still holds has not left";
    }
    EXPECT_GT(atTicks[1].first, atTicks[0].first);
}
