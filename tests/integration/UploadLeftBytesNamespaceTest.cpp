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

#include "probes/rate/NQHttpRateConnection.h"
#include "probes/rate/NQRateMeasurement.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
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
        // Our side sends at 1 Mbit/s: about 125 kB in a second, so that the
        // sender keeps bytes waiting in the kernel even when a busy machine
        // lets it run only now and then.
        ASSERT_EQ(runCommand(QStringLiteral("tc"),
                             {"qdisc", "replace", "dev", link->interfaceA, "root", "tbf", "rate", "1mbit", "burst",
                              "32kbit", "latency", "400ms"},
                             10000),
                  0);
        {
            // The listening socket belongs to the namespace it is made in.
            auto entered = peer.enter(&why);
            ASSERT_TRUE(entered) << why.toStdString();
            ASSERT_NO_FATAL_FAILURE(startStandInServer(server, nextStandInDataDir(), link->addressB));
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
    o.tickLimit = 4;
    o.uploadSize = 8 << 20; // a minute at the shaped rate: still going at the ticks
    MeasurementRecorder r;
    struct Tick {
        qint64 counted; // as sent
        qint64 handed; // to the socket
        qint64 linkBound; // the most the shaped link can have carried by then
    };
    QList<Tick> atTicks;
    QElapsedTimer sinceStart;
    r.onInfo = [&](NQRateMeasurement* m, const QVariantMap& info) {
        if (!info.contains(QStringLiteral("speed")) || !m->connection())
            return;
        // 125 000 bytes a second on the wire (headers included), after a
        // full bucket of 4000 bytes; a little more for the request head.
        const qint64 bound = sinceStart.elapsed() * 125 + 4000 + 1500;
        atTicks << Tick{m->meter().recvDataSize(), m->connection()->handedBytes(), bound};
    };
    NQRateMeasurement m(o, &r);
    sinceStart.start();
    m.start();
    ASSERT_TRUE(waitFor([&] { return r.ended(); }, 30000));
    ASSERT_TRUE(r.end.has_value()) << r.failure.value_or(QString()).toStdString();
    ASSERT_EQ(atTicks.size(), o.tickLimit);
    // What was handed and is not acknowledged yet waits in the kernel, and
    // the kernel takes far more than the link carries in a second: at no
    // tick may more count than can have crossed the link. A sender starved
    // by a busy machine may find the buffer empty at a tick, and then all it
    // handed has left and counts; a tick that found bytes waiting (as the
    // link's pace makes sure of at some tick) counts fewer than handed.
    int withBytesWaiting = 0;
    for (const Tick& t : atTicks) {
        const std::string at = "counted " + std::to_string(t.counted) + ", handed " + std::to_string(t.handed);
        EXPECT_GT(t.counted, 0) << at;
        EXPECT_LE(t.counted, t.linkBound) << at << ": more than the link carries";
        withBytesWaiting += t.counted < t.handed;
    }
    EXPECT_GE(withBytesWaiting, 1) << "what the kernel still holds has not left";
    EXPECT_GT(atTicks.back().counted, atTicks.front().counted);
}
