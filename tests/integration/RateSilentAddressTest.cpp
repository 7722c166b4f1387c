// Rate tests and HTTP clients against addresses that drop every packet, in a
// test namespace whose name server (at the machine's resolver address) is
// the DNS stand-in:
//   a.plenvix.test      192.0.2.10, silent (nftables drops what reaches it)
//   multi.plenvix.test  192.0.2.21 (silent), 192.0.2.22 (the test server
//                       stand-in, or a small peer), 192.0.2.23 (unused)
// A download or an upload that never connected moved no byte of its body:
// it ends at its time limit as a failed test with the reason the screen
// shows ("连接服务器超时"), never as a success. A name whose first address
// is silent is measured at its second, and every client that tries a name's
// addresses in turn reaches the second one well inside its own time limit.
#include "CountingSnapshots.h"
#include "DnsmasqInNamespace.h"
#include "InProcessStandIn.h"
#include "FreshDatabase.h"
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
#include "platform/net/http/HttpRequestOperation.h"
#include "platform/net/http/LookedUpNetworkAccess.h"
#include "platform/net/http/RawHttpExchange.h"
#include "probes/rate/NQHttpRateConnection.h"
#include "probes/rate/NQSessionHttpRate.h"
#include "probes/rate/NQSessionHttpUploadRate.h"
#include "probes/rate/NQSpeedTestPingDelay.h"
#include "probes/video/NQFileInfo.h"
#include "reports/NQReportHttpRate.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>

using namespace plenvix::test;

// Named, not anonymous: the folder's tests compile in batches.
namespace ratesilent {

const char* const kSilentAddress = "192.0.2.10";
const char* const kServingAddress = "192.0.2.22";

// The namespace, its name server and its addresses; the calling thread is
// moved in, so what it makes (sockets, the stand-in, child processes) lives
// there. Skips where namespaces or a resolver address are not available.
class SilentAddressNamespace : public FreshDatabase {
protected:
    void SetUp() override
    {
        FreshDatabase::SetUp();
        QString resolver;
        openResolverNamespace(ns, QStringLiteral("ratesil"), {kSilentAddress, QStringLiteral("192.0.2.21"), kServingAddress},
                              &resolver);
        if (!ns)
            return;
        ASSERT_NO_FATAL_FAILURE(dropEverythingTo(*ns, {kSilentAddress, QStringLiteral("192.0.2.21")}));
        ASSERT_NO_FATAL_FAILURE(startDnsStandIn(*ns, resolver));
        QString why;
        inside = ns->enter(&why);
        ASSERT_TRUE(inside) << why.toStdString();
    }
    void TearDown() override
    {
        inside.reset();
        ns.reset();
        FreshDatabase::TearDown();
    }

    std::unique_ptr<NetNamespace> ns;
    std::unique_ptr<NetNamespace::Entered> inside;
};

using RateRun = ratetest::SessionRun;

// Runs one session as the task does, under a screen whose pre-test ping
// answered (so the transfer is tried), and reads its row.
RateRun runSession(const QString& url, int timeout, bool upload)
{
    CountingSnapshots snapshots;
    return ratetest::runRateSession(ratetest::rateRow(url, timeout, upload, 20 << 20), upload, (timeout + 10) * 1000,
                                    200);
}

// A peer at one address: answers every request with "HTTP/1.1 200" and the
// body "at ADDRESS", delayMs after the request's head arrived.
class AddressPeer {
public:
    explicit AddressPeer(const QHostAddress& address, int delayMs = 0)
    {
        m_server.listen(address, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this, delayMs] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, delayMs] {
                    buffer->append(socket->readAll());
                    if (buffer->indexOf("\r\n\r\n") < 0)
                        return;
                    buffer->clear();
                    const QByteArray body = "at " + m_server.serverAddress().toString().toLatin1();
                    QTimer::singleShot(delayMs, socket, [socket, body] {
                        socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size())
                                      + "\r\nConnection: close\r\n\r\n" + body);
                        socket->disconnectFromHost();
                    });
                });
            }
        });
    }
    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
};

// The clients that try a name's addresses in turn, each asked for url
// within limitMs; done(ok, body) once (the size probe's body: "at ADDRESS"
// when the length it read is that text's).
using Done = std::function<void(bool, QByteArray)>;
struct Client {
    const char* name;
    std::function<void(const QUrl& url, int limitMs, Done done)> run;
};

const Client kClients[] = {
    {"own exchange",
     [](const QUrl& url, int limitMs, Done done) {
         auto* http = new RawHttpExchange;
         http->setIdleTimeoutMs(limitMs);
         QObject::connect(http, &RawHttpExchange::finished, http, [http, done](const RawHttpExchange::Result& r) {
             done(r.replied, r.body);
             http->deleteLater();
         });
         http->start(url, RawHttpExchange::requestBytes("GET", url, "/p", {{"Connection", "close"}}));
     }},
    {"looked-up Qt client",
     [](const QUrl& url, int limitMs, Done done) {
         auto* manager = new LookedUpNetworkAccess;
         QNetworkRequest request(url);
         request.setTransferTimeout(limitMs);
         QNetworkReply* reply = manager->get(request);
         QObject::connect(reply, &QNetworkReply::finished, manager, [manager, reply, done] {
             done(reply->error() == QNetworkReply::NoError, reply->readAll());
             manager->deleteLater();
         });
     }},
    {"request operation",
     [](const QUrl& url, int limitMs, Done done) {
         auto* operation = new HttpRequestOperation(QNetworkRequest(url));
         operation->setTimeoutMs(limitMs);
         operation->start([operation, done](const HttpRequestOperation::Result& r) {
             done(r.ok, r.body);
             operation->deleteLater();
         });
     }},
    {"size probe",
     [](const QUrl& url, int limitMs, Done done) {
         NQFileInfo::getFileZiseWithURL(
             url.toString(),
             [done](const std::optional<QString>& length) {
                 done(length.has_value(), length ? "length " + length->toLatin1() : QByteArray());
             },
             nullptr, limitMs);
     }},
};

// What a client answered for a body "at ADDRESS" (the size probe: its length).
QByteArray expectedAnswer(const char* client, const QByteArray& body)
{
    return QByteArray(client) == "size probe" ? "length " + QByteArray::number(body.size()) : body;
}

} // namespace ratesilent

class RateSilentAddress : public ratesilent::SilentAddressNamespace {};

// A download or an upload to an address that never answers, by address and
// by name, and a download whose server takes the connection and never
// answers: a failed test at its time limit, with the reason, no rate.
TEST_F(RateSilentAddress, ATransferThatMovedNothingFailsAtItsTimeLimitWithTheReason)
{
    if (!inside)
        return;
    // Takes connections (the kernel completes them) and never answers.
    QTcpServer mute;
    ASSERT_TRUE(mute.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    constexpr int kTimeout = 2;
    const QString connectTimedOut = QStringLiteral("连接服务器超时");
    const struct {
        const char* name;
        QString url;
        bool upload;
        QString reason;
    } cases[] = {
        {"download by address", QStringLiteral("http://192.0.2.10:8080/download/1000000"), false, connectTimedOut},
        {"download by name", QStringLiteral("http://a.plenvix.test:8080/download/1000000"), false, connectTimedOut},
        {"upload by address", QStringLiteral("http://192.0.2.10:8080/upload"), true, connectTimedOut},
        {"upload by name", QStringLiteral("http://a.plenvix.test:8080/upload"), true, connectTimedOut},
        {"download, connected, no reply head",
         QStringLiteral("http://127.0.0.1:%1/download/1000000").arg(mute.serverPort()), false,
         QStringLiteral("服务器无响应")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ratesilent::RateRun run = ratesilent::runSession(c.url, kTimeout, c.upload);
        ASSERT_FALSE(run.events.names.isEmpty());
        EXPECT_EQ(run.events.names.last(), c.upload ? "error" : "finish");
        EXPECT_EQ(run.events.failure.value("info"), c.reason);
        EXPECT_EQ(run.events.failure.value("result"), "0");
        EXPECT_GE(run.ms, kTimeout * 1000 - 100) << "it ends at its time limit";
        EXPECT_LT(run.ms, kTimeout * 1000 + 1500) << "it ends at its time limit";
        ASSERT_TRUE(run.row);
        EXPECT_EQ(run.row->STATE(), "0");
        EXPECT_EQ(run.row->UPORDN(), c.upload ? "1" : "2");
        for (const QString& rate : {run.row->DNAVGRATE(), run.row->DNMAXRATE(), run.row->UPAVGRATE(),
                                    run.row->UPMAXRATE()})
            EXPECT_EQ(rate, "0");
        EXPECT_EQ(run.row->PINGDELAY(), "3.0");
    }
    EXPECT_EQ(NQHttpRateConnection::connectTimedOutText(), connectTimedOut);
    EXPECT_EQ(NQRateMeasurement::nothingMovedText(false), connectTimedOut);
}

// A name whose first address is silent: its second one has its turn once
// the first one's attempt is over, and the transfer is measured there.
TEST_F(RateSilentAddress, ANameWhoseFirstAddressIsSilentIsMeasuredAtItsSecond)
{
    if (!inside)
        return;
    std::unique_ptr<plenvix::server::StandInServer> server;
    ASSERT_NO_FATAL_FAILURE(startStandInServer(server, nextStandInDataDir(), ratesilent::kServingAddress));
    const int port = server->port();
    // Time for the first address's attempt, then a few seconds of transfer.
    const int timeout = AddressConnector::AttemptTimeoutMs / 1000 + 3;
    for (const bool upload : {false, true}) {
        SCOPED_TRACE(upload ? "upload" : "download");
        const QString url = upload ? QStringLiteral("http://multi.plenvix.test:%1/upload").arg(port)
                                   : QStringLiteral("http://multi.plenvix.test:%1/download/2000000").arg(port);
        const ratesilent::RateRun run = ratesilent::runSession(url, timeout, upload);
        EXPECT_EQ(run.events.names.last(), "finish");
        EXPECT_TRUE(run.events.failure.isEmpty()) << run.events.failure.value("info").toString().toStdString();
        EXPECT_GT(run.events.bytes, 0);
        ASSERT_TRUE(run.row);
        EXPECT_EQ(run.row->STATE(), "1");
        EXPECT_GT((upload ? run.row->UPAVGRATE() : run.row->DNAVGRATE()).toLongLong(), 0);
    }
    server->stop();
}

// Every client that tries a name's addresses in turn leaves the silent first
// one after its attempt's bound and is answered at the second, well inside
// its own time limit (which alone would have ended it with no answer).
TEST_F(RateSilentAddress, EveryClientTriesTheNextAddressAfterASilentOne)
{
    if (!inside)
        return;
    ratesilent::AddressPeer peer{QHostAddress(QString::fromLatin1(ratesilent::kServingAddress))};
    ASSERT_TRUE(peer.isListening());
    const QUrl url(QStringLiteral("http://multi.plenvix.test:%1/p").arg(peer.port()));
    constexpr int kLimitMs = 8000;
    const int bound = AddressConnector::AttemptTimeoutMs;
    for (const ratesilent::Client& c : ratesilent::kClients) {
        SCOPED_TRACE(c.name);
        std::optional<std::pair<bool, QByteArray>> result;
        QElapsedTimer clock;
        clock.start();
        c.run(url, kLimitMs, [&](bool ok, QByteArray body) { result = std::make_pair(ok, body); });
        ASSERT_TRUE(waitFor([&] { return result.has_value(); }, kLimitMs + 5000));
        const qint64 ms = clock.elapsed();
        EXPECT_TRUE(result->first);
        EXPECT_EQ(result->second, ratesilent::expectedAnswer(c.name, "at " + QByteArray(ratesilent::kServingAddress)));
        EXPECT_GE(ms, bound - 100) << "the first address had its turn";
        EXPECT_LT(ms, kLimitMs - 1000) << "the second address answered, well inside the limit";
        spin(50);
    }
}

// The bound is on the connection, not on the answer: a first address that
// took the connection and answers later than the bound is waited for.
TEST_F(RateSilentAddress, AFirstAddressThatTookTheConnectionIsWaitedForPastTheBound)
{
    if (!inside)
        return;
    // many.plenvix.test: 198.51.100.1 first, then 29 addresses without a route.
    ASSERT_EQ(ns->run({"ip", "addr", "add", "198.51.100.1/32", "dev", "lo"}), 0);
    const int bound = AddressConnector::AttemptTimeoutMs;
    ratesilent::AddressPeer late{QHostAddress(QStringLiteral("198.51.100.1")), bound + 500};
    ASSERT_TRUE(late.isListening());
    const QUrl url(QStringLiteral("http://many.plenvix.test:%1/p").arg(late.port()));
    constexpr int kLimitMs = 8000;
    for (const ratesilent::Client& c : ratesilent::kClients) {
        SCOPED_TRACE(c.name);
        std::optional<std::pair<bool, QByteArray>> result;
        c.run(url, kLimitMs, [&](bool ok, QByteArray body) { result = std::make_pair(ok, body); });
        ASSERT_TRUE(waitFor([&] { return result.has_value(); }, kLimitMs + 5000));
        EXPECT_TRUE(result->first);
        EXPECT_EQ(result->second, ratesilent::expectedAnswer(c.name, "at 198.51.100.1"));
        spin(50);
    }
}

// The rate probe tool against a silent address: a failure with the reason
// at its time limit; against the name whose first address is silent: the
// bytes of the second.
TEST_F(RateSilentAddress, TheRateProbeToolPrintsTheFailureAndMeasuresTheSecondAddress)
{
    if (!inside)
        return;
    std::unique_ptr<plenvix::server::StandInServer> server;
    ASSERT_NO_FATAL_FAILURE(startStandInServer(server, nextStandInDataDir(), ratesilent::kServingAddress));
    const int port = server->port();
    const struct {
        const char* name;
        QString url;
        int timeout;
        bool measured;
    } cases[] = {
        {"silent address", QStringLiteral("http://192.0.2.10:%1/download/1000000").arg(port), 2, false},
        {"first address silent", QStringLiteral("http://multi.plenvix.test:%1/download/2000000").arg(port),
         AddressConnector::AttemptTimeoutMs / 1000 + 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess tool; // started from this thread: inside the namespace
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("PLENVIX_HOME"));
        tool.setProcessEnvironment(env);
        QElapsedTimer clock;
        clock.start();
        tool.start(binaryPath(QStringLiteral("tests/plenvix-rateprobe")),
                   {QStringLiteral("--timeout"), QString::number(c.timeout), QStringLiteral("download"), c.url});
        ASSERT_TRUE(tool.waitForStarted(10000));
        if (!tool.waitForFinished((c.timeout + 15) * 1000)) {
            tool.kill();
            tool.waitForFinished(5000);
            FAIL() << "the tool did not end";
        }
        const QString line = QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
        if (c.measured) {
            EXPECT_EQ(tool.exitCode(), 0) << line.toStdString();
            EXPECT_TRUE(line.startsWith(QStringLiteral("done state=1 "))) << line.toStdString();
            EXPECT_FALSE(line.contains(QStringLiteral(" bytes=0 "))) << line.toStdString();
        } else {
            EXPECT_EQ(tool.exitCode(), 1) << line.toStdString();
            EXPECT_TRUE(line.startsWith(QStringLiteral("done state=0 bytes=0 "))) << line.toStdString();
            EXPECT_TRUE(line.contains(QStringLiteral("avg_bps=0 "))) << line.toStdString();
            EXPECT_TRUE(line.endsWith(QStringLiteral(" reason=连接服务器超时"))) << line.toStdString();
            EXPECT_LT(clock.elapsed(), (c.timeout + 5) * 1000) << "within its time limit";
        }
    }
    server->stop();
}

// multi.plenvix.test's three addresses all served by one HTTPS peer whose
// handshake takes longer than an attempt's bound (it holds the client's
// first handshake message 3.5 s); the TCP connection is taken at once.
class RateSlowHandshake : public ratesilent::SilentAddressNamespace {
protected:
    void SetUp() override
    {
        ratesilent::SilentAddressNamespace::SetUp();
        if (!inside)
            return;
        // Every address of the name answers here.
        stopDropping(*ns);
        ASSERT_EQ(ns->run({"ip", "addr", "add", "192.0.2.23/32", "dev", "lo"}), 0);
        const QString why = tlspeer::makeCertificate(homeDir() + QStringLiteral("/tls-slow"),
                                                     {QStringLiteral("multi.plenvix.test")}, &cert, &key);
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        trust = std::make_unique<tlspeer::Trust>(cert);
        ASSERT_TRUE(peer.start(cert, key, 200,
                               {QStringLiteral("--listen"), QStringLiteral("0.0.0.0"),
                                QStringLiteral("--handshake-delay-ms"), QString::number(kHandshakeMs)}));
    }
    void TearDown() override
    {
        trust.reset();
        ratesilent::SilentAddressNamespace::TearDown();
    }

    static constexpr int kHandshakeMs = 3500;
    QString cert;
    QString key;
    std::unique_ptr<tlspeer::Trust> trust;
    tlspeer::TlsUploadPeer peer;
};

// The attempt's bound covers the TCP connect only: the first address took
// the connection, so its slow handshake is waited for, by every Qt client
// that tries a name's addresses in turn and by the rate tests, which
// measure the body there instead of moving on (each address would be left
// after its bound, the last reached after the time limit).
TEST_F(RateSlowHandshake, AnAddressThatTookTheConnectionKeepsItThroughASlowHandshake)
{
    if (!inside || !trust)
        return;
    ASSERT_GT(kHandshakeMs, AddressConnector::AttemptTimeoutMs);
    const int port = peer.port();
    constexpr int kLimitMs = 8000;
    for (const ratesilent::Client& c : ratesilent::kClients) {
        if (QByteArray(c.name) == "own exchange")
            continue; // plain HTTP only
        SCOPED_TRACE(c.name);
        std::optional<std::pair<bool, QByteArray>> result;
        c.run(QUrl(QStringLiteral("https://multi.plenvix.test:%1/p").arg(port)), kLimitMs,
              [&](bool ok, QByteArray body) { result = std::make_pair(ok, body); });
        ASSERT_TRUE(waitFor([&] { return result.has_value(); }, kLimitMs + 5000));
        EXPECT_TRUE(result->first);
        EXPECT_EQ(result->second, ratesilent::expectedAnswer(c.name, "at 192.0.2.21")) << "the first address served";
        spin(50);
    }

    const int timeout = kLimitMs / 1000;
    for (const bool upload : {false, true}) {
        SCOPED_TRACE(upload ? "upload" : "download");
        const QString url = upload ? QStringLiteral("https://multi.plenvix.test:%1/upload").arg(port)
                                   : QStringLiteral("https://multi.plenvix.test:%1/download/20000000").arg(port);
        const ratesilent::RateRun run = ratesilent::runSession(url, timeout, upload);
        ASSERT_FALSE(run.events.names.isEmpty());
        EXPECT_EQ(run.events.names.last(), "finish");
        EXPECT_TRUE(run.events.failure.isEmpty()) << run.events.failure.value("info").toString().toStdString();
        EXPECT_GT(run.events.bytes, 0);
        ASSERT_TRUE(run.row);
        EXPECT_EQ(run.row->STATE(), "1");
        EXPECT_GT((upload ? run.row->UPAVGRATE() : run.row->DNAVGRATE()).toLongLong(), 0);
    }

    // The probe tool (started from this thread: inside the namespace).
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("PLENVIX_HOME"));
    tool.setProcessEnvironment(env);
    tool.start(binaryPath(QStringLiteral("tests/plenvix-rateprobe")),
               {QStringLiteral("--ca"), cert, QStringLiteral("--timeout"), QString::number(timeout),
                QStringLiteral("download"), QStringLiteral("https://multi.plenvix.test:%1/download/20000000").arg(port)});
    ASSERT_TRUE(tool.waitForStarted(10000));
    if (!tool.waitForFinished((timeout + 15) * 1000)) {
        tool.kill();
        tool.waitForFinished(5000);
        FAIL() << "the tool did not end";
    }
    const QString line = QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    std::printf("plenvix-rateprobe: %s\n", line.toUtf8().constData());
    EXPECT_EQ(tool.exitCode(), 0) << line.toStdString();
    EXPECT_TRUE(line.startsWith(QStringLiteral("done state=1 bytes=20000000 "))) << line.toStdString();
}
