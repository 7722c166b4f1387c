// A name whose first address is silent and whose second serves through a
// throttled link: the rate measured is the link's. Two namespaces of the
// test's own:
//   client  the test thread; its name server (at the machine's resolver
//           address) is the DNS stand-in, so multi.plenvix.test is
//           192.0.2.21 (silent: nftables drops what reaches it), then
//           192.0.2.22; 192.0.2.22 is routed over the veth link
//   server  at 192.0.2.22, behind the link: the test server stand-in for
//           http://, the TLS peer (a certificate for multi.plenvix.test
//           that the test trusts) for https://
// Each direction's sending side of the link is shaped with tc tbf. The
// attempt at the silent address costs neither the average nor the
// transfer's ticks: the transfer has its whole time after the connection.
// An upload whose server answers late after the whole body is timed to
// its last body byte acknowledged, on either path.
#include "DnsmasqInNamespace.h"
#include "FreshDatabase.h"
#include "InProcessStandIn.h"
#include "NamespacePeers.h"
#include "NetNamespace.h"
#include "QtGTestPrinters.h"
#include "RateSessionRun.h"
#include "ResolverNamespace.h"
#include "TestSupport.h"
#include "TlsUploadPeer.h"
#include "WaitFor.h"

#include "config/NQHttpRateConfig.h"
#include "platform/net/http/AddressConnector.h"
#include "probes/rate/NQSessionHttpRate.h"
#include "probes/rate/NQSessionHttpUploadRate.h"
#include "probes/rate/NQSpeedTestPingDelay.h"
#include "reports/NQReportHttpRate.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>

#include <memory>
#include <optional>

using namespace plenvix::test;

// Named, not anonymous: the folder's tests compile in batches.
namespace ratesilentthrottled {

constexpr int kLinkBitsPerSecond = 8000000;

class SilentThenThrottled : public FreshDatabase {
protected:
    void SetUp() override
    {
        FreshDatabase::SetUp();
        QString resolver;
        openResolverNamespace(client, QStringLiteral("rstcli"), {QStringLiteral("192.0.2.21")}, &resolver);
        if (!client)
            return;
        QString why;
        server = std::make_unique<NetNamespace>(QStringLiteral("rstsrv"));
        ASSERT_TRUE(server->create(&why)) << why.toStdString();
        const auto link = client->linkTo(*server, &why);
        ASSERT_TRUE(link) << why.toStdString();
        ASSERT_EQ(server->run({"ip", "addr", "add", "192.0.2.22/32", "dev", "lo"}), 0);
        ASSERT_TRUE(client->addRoute(QStringLiteral("192.0.2.22/32"), link->addressB, &why)) << why.toStdString();
        ASSERT_NO_FATAL_FAILURE(dropEverythingTo(*client, {QStringLiteral("192.0.2.21")}));
        const QString rate = QStringLiteral("%1kbit").arg(kLinkBitsPerSecond / 1000);
        ASSERT_TRUE(client->setRate(link->interfaceA, rate, &why)) << why.toStdString();
        ASSERT_TRUE(server->setRate(link->interfaceB, rate, &why)) << why.toStdString();
        ASSERT_NO_FATAL_FAILURE(startDnsStandIn(*client, resolver));
        {
            // The listening socket belongs to the namespace it is made in.
            auto entered = server->enter(&why);
            ASSERT_TRUE(entered) << why.toStdString();
            ASSERT_NO_FATAL_FAILURE(startStandInServer(standIn, nextStandInDataDir(), QStringLiteral("192.0.2.22")));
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

// One session run as the task runs it, under a screen whose pre-test ping
// answered: its end event, reason, running time and stored average.
struct RateRun {
    ratetest::SessionEvents events;
    qint64 ms = -1;
    QString state;
    double average = -1; // bits per second, as stored
};

RateRun runSession(const QString& url, bool upload, int uploadSize, int timeout)
{
    const ratetest::SessionRun session = ratetest::runRateSession(ratetest::rateRow(url, timeout, upload, uploadSize),
                                                                  upload, (timeout + 20) * 1000, 200);
    RateRun run;
    run.events = session.events;
    run.ms = session.ms;
    if (session.row) {
        run.state = session.row->STATE();
        run.average = (upload ? session.row->UPAVGRATE() : session.row->DNAVGRATE()).toDouble();
    }
    return run;
}

// The rate probe tool's line for one session (started from this thread:
// inside the client namespace); empty when it did not end.
QString probeLine(const QStringList& arguments, int timeout)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("PLENVIX_HOME"));
    tool.setProcessEnvironment(env);
    tool.start(binaryPath(QStringLiteral("tests/plenvix-rateprobe")), arguments);
    if (!tool.waitForStarted(10000))
        return {};
    if (!tool.waitForFinished((timeout + 20) * 1000)) {
        tool.kill();
        tool.waitForFinished(5000);
        return {};
    }
    const QString line = QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    std::printf("plenvix-rateprobe: %s\n", line.toUtf8().constData());
    return line;
}

// The average a probe line stores, bits per second; -1 when it has none.
double probeAverage(const QString& line)
{
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral(" avg_bps=(\\d+)")).match(line);
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

// The same namespaces with the TLS peer at 192.0.2.22 of the server's; it
// answers an upload answerDelayMs after the whole body was read.
class SilentThenThrottledTls : public SilentThenThrottled {
protected:
    static constexpr int kAnswerDelayMs = 3000;

    void SetUp() override
    {
        SilentThenThrottled::SetUp();
        if (!inside)
            return;
        const QString why = tlspeer::makeCertificate(homeDir() + QStringLiteral("/tls-throttled"),
                                                     {QStringLiteral("multi.plenvix.test")}, &cert, &key);
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        trust = std::make_unique<tlspeer::Trust>(cert);
        QString error;
        auto entered = server->enter(&error); // the peer's socket belongs to the server's namespace
        ASSERT_TRUE(entered) << error.toStdString();
        peer = std::make_unique<tlspeer::TlsUploadPeer>();
        ASSERT_TRUE(peer->start(cert, key, 200,
                                {QStringLiteral("--listen"), QStringLiteral("192.0.2.22"),
                                 QStringLiteral("--answer-delay-ms"), QString::number(kAnswerDelayMs)}));
    }
    void TearDown() override
    {
        peer.reset();
        trust.reset();
        SilentThenThrottled::TearDown();
    }

    QString cert;
    QString key;
    std::unique_ptr<tlspeer::Trust> trust;
    std::unique_ptr<tlspeer::TlsUploadPeer> peer;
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
        const QString url = upload ? QStringLiteral("http://multi.plenvix.test:%1/upload").arg(port)
                                   : QStringLiteral("http://multi.plenvix.test:%1/download/100000000").arg(port);
        const ratesilentthrottled::RateRun run = ratesilentthrottled::runSession(url, upload, 100000000, kTimeout);
        ASSERT_FALSE(run.events.names.isEmpty());
        EXPECT_EQ(run.events.names.last(), "finish") << run.events.reason.toStdString();
        // The silent address had its turn, and the transfer its whole time after it.
        EXPECT_GE(run.ms, AddressConnector::AttemptTimeoutMs + kTimeout * 1000 - 200);
        EXPECT_EQ(run.state, "1");
        EXPECT_NEAR(run.average, ratesilentthrottled::kLinkBitsPerSecond, ratesilentthrottled::kLinkBitsPerSecond * 0.10)
            << "the link's rate, not the time at the silent address";
    }
}

class RateSilentThrottledTls : public ratesilentthrottled::SilentThenThrottledTls {};

// Over HTTPS (the Qt client's path) the attempt at the silent address is no
// part of the measured time either: the download's average is the link's,
// by the name itself and after a redirect to it from a plain-HTTP server on
// this machine (whose own connection the time no longer starts from), and
// from the probe tool.
TEST_F(RateSilentThrottledTls, TheHttpsDownloadsAverageIsTheThrottledLinksAfterASilentFirstAddress)
{
    if (!inside || !peer)
        return;
    constexpr int kTimeout = 4;
    const QString url = QStringLiteral("https://multi.plenvix.test:%1/download/100000000").arg(peer->port());
    // Answers every request with a redirect to url.
    QTcpServer redirector;
    ASSERT_TRUE(redirector.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    QObject::connect(&redirector, &QTcpServer::newConnection, &redirector, [&] {
        while (QTcpSocket* socket = redirector.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            auto head = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, url, head] {
                head->append(socket->readAll());
                if (!head->contains("\r\n\r\n"))
                    return;
                socket->write("HTTP/1.1 302 Found\r\nLocation: " + url.toLatin1()
                              + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
            });
        }
    });
    const struct {
        const char* name;
        QString url;
    } cases[] = {
        {"by the name", url},
        {"redirected to the name", QStringLiteral("http://127.0.0.1:%1/download").arg(redirector.serverPort())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ratesilentthrottled::RateRun run = ratesilentthrottled::runSession(c.url, false, 0, kTimeout);
        ASSERT_FALSE(run.events.names.isEmpty());
        EXPECT_EQ(run.events.names.last(), "finish") << run.events.reason.toStdString();
        EXPECT_GE(run.ms, AddressConnector::AttemptTimeoutMs + kTimeout * 1000 - 200)
            << "the silent address had its turn, and the transfer its whole time after it";
        EXPECT_EQ(run.state, "1");
        EXPECT_NEAR(run.average, ratesilentthrottled::kLinkBitsPerSecond,
                    ratesilentthrottled::kLinkBitsPerSecond * 0.10)
            << "the link's rate, not the time at the silent address";
    }

    const QString line = ratesilentthrottled::probeLine(
        {QStringLiteral("--ca"), cert, QStringLiteral("--timeout"), QString::number(kTimeout),
         QStringLiteral("download"), url},
        kTimeout + AddressConnector::AttemptTimeoutMs / 1000);
    EXPECT_TRUE(line.startsWith(QStringLiteral("done state=1 "))) << line.toStdString();
    EXPECT_NEAR(ratesilentthrottled::probeAverage(line), ratesilentthrottled::kLinkBitsPerSecond,
                ratesilentthrottled::kLinkBitsPerSecond * 0.10)
        << line.toStdString();
}

// An HTTPS upload whose server reads the body as fast as the link brings it
// and answers 3 s later: the time ends with the last body byte
// acknowledged and starts at the second address's connection, so the
// average is the rate the body went at, the link's.
TEST_F(RateSilentThrottledTls, AnHttpsUploadAnsweredLateAveragesTheRateTheBodyWent)
{
    if (!inside || !peer)
        return;
    // About 3 s of body on the link; the answer comes 3 s after it, well
    // inside the time limit.
    constexpr int kSize = 3000000;
    constexpr int kTimeout = 10;
    const QString url = QStringLiteral("https://multi.plenvix.test:%1/upload").arg(peer->port());
    const ratesilentthrottled::RateRun run = ratesilentthrottled::runSession(url, true, kSize, kTimeout);
    ASSERT_FALSE(run.events.names.isEmpty());
    EXPECT_EQ(run.events.names.last(), "finish") << run.events.reason.toStdString();
    EXPECT_EQ(run.state, "1");
    EXPECT_GE(run.ms, AddressConnector::AttemptTimeoutMs + kAnswerDelayMs) << "it ended at the late answer";
    EXPECT_NEAR(run.average, ratesilentthrottled::kLinkBitsPerSecond, ratesilentthrottled::kLinkBitsPerSecond * 0.10)
        << "the rate the body went at, not the wait for the answer nor the silent address";
    ASSERT_TRUE(waitFor([&] { return !peer->records().isEmpty(); }, 10000));
    EXPECT_EQ(peer->records().first().value(QStringLiteral("body")).toInt(), kSize) << "the peer read the whole body";

    const QString line = ratesilentthrottled::probeLine(
        {QStringLiteral("--ca"), cert, QStringLiteral("--timeout"), QString::number(kTimeout),
         QStringLiteral("--size"), QString::number(kSize), QStringLiteral("upload"), url},
        kTimeout + AddressConnector::AttemptTimeoutMs / 1000);
    EXPECT_TRUE(line.startsWith(QStringLiteral("done state=1 bytes=%1 ").arg(kSize))) << line.toStdString();
    EXPECT_NEAR(ratesilentthrottled::probeAverage(line), ratesilentthrottled::kLinkBitsPerSecond,
                ratesilentthrottled::kLinkBitsPerSecond * 0.10)
        << line.toStdString();
}
