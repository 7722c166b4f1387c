// The external-address lookup against a loopback HTTP server of the test:
// the reply shapes, what a failed or odd reply leaves, the 10-second timer
// that runs it on a worker thread, and a slow service.
#include "LoopbackHttpServer.h"
#include "QtGTestPrinters.h"
#include "WaitFor.h"

#include "core/DefaultsKeys.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/UserDefaults.h"
#include "radio/ExternalIPLookup.h"
#include "radio/NQCellMonitorParser.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTcpServer>
#include <atomic>
#include <thread>

#include <sys/stat.h>

using plenvix::test::LoopbackHttpServer;
using plenvix::test::spin;
using plenvix::test::waitFor;

namespace {

QString stored()
{
    return UserDefaults::standard().stringForKey(DefaultsKeys::ExternalIP);
}

LoopbackHttpServer::Handler reply(int status, const QByteArray& body, int delayMs = 0)
{
    return [=](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response r;
        r.status = status;
        r.body = body;
        r.delayMs = delayMs;
        return r;
    };
}

// One lookup as the timer runs it: on a worker thread, while this thread's
// event loop serves the loopback server.
void lookUp(NQCellMonitorParser& parser)
{
    std::atomic<bool> done{false};
    std::thread worker([&] {
        parser.getExternalIP();
        done = true;
    });
    waitFor([&] { return done.load(); }, 30000);
    worker.join();
}

class ExternalIP : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::standard().removeObject(DefaultsKeys::ExternalIP);
        UserDefaults::standard().removeObject(DefaultsKeys::ExternalIPService);
    }
    void TearDown() override { UserDefaults::standard().removeObject(DefaultsKeys::ExternalIPService); }
    QString base() const { return server.url(QString()); }

    LoopbackHttpServer server;
};

} // namespace

TEST_F(ExternalIP, ReplyShapes)
{
    EXPECT_EQ(ExternalIPLookup::addressIn(R"({"code":0,"data":{"ip":"203.0.113.7","country":"CN"}})"),
              QStringLiteral("203.0.113.7"));
    for (const QByteArray& body : {QByteArray("<html>busy</html>"), QByteArray(R"({"data":"203.0.113.7"})"),
                                   QByteArray(R"({"data":{"ip":7}})"), QByteArray(R"({"ip":"203.0.113.7"})"),
                                   QByteArray("[]"), QByteArray(R"({"data":{"ip":"1.2.3.4")")})
        EXPECT_FALSE(ExternalIPLookup::addressIn(body).has_value()) << body.constData();
}

TEST_F(ExternalIP, ServiceAddressFromTheSetting)
{
    EXPECT_EQ(ExternalIPLookup::serviceUrl().toString(),
              QStringLiteral("http://127.0.0.1:9901/service/getIpInfo2.php?ip=myip"));
    UserDefaults::standard().setString(QStringLiteral("http://ip.example.test:8080/"), DefaultsKeys::ExternalIPService);
    EXPECT_EQ(ExternalIPLookup::serviceUrl().toString(),
              QStringLiteral("http://ip.example.test:8080/service/getIpInfo2.php?ip=myip"));
}

TEST_F(ExternalIP, GoodReplyLandsInOuterAddressAndDefaults)
{
    server.setHandler(reply(200, R"({"code":0,"data":{"ip":"203.0.113.7"}})"));
    UserDefaults::standard().setString(base(), DefaultsKeys::ExternalIPService);
    NQCellMonitorParser parser(nullptr);
    lookUp(parser);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().at(0).method, QByteArray("GET"));
    EXPECT_EQ(server.requests().at(0).url.path(), QStringLiteral("/service/getIpInfo2.php"));
    EXPECT_EQ(server.requests().at(0).queryItem(QStringLiteral("ip")), QStringLiteral("myip"));
    EXPECT_EQ(parser.OUTERIP(), QStringLiteral("203.0.113.7"));
    EXPECT_EQ(stored(), QStringLiteral("203.0.113.7"));

    // A new parser starts from the stored address.
    NQCellMonitorParser next(nullptr);
    EXPECT_EQ(next.OUTERIP(), QStringLiteral("203.0.113.7"));
    EXPECT_EQ(NQCellMonitorParser::externalIP(), QStringLiteral("203.0.113.7"));
}

TEST_F(ExternalIP, NonJsonReplyClearsOnlyTheOuterAddress)
{
    NQCellMonitorParser parser(nullptr);
    parser.setExternalIPServiceUrl(ExternalIPLookup::serviceUrlFor(base()));
    server.setHandler(reply(200, R"({"data":{"ip":"198.51.100.1"}})"));
    lookUp(parser);
    ASSERT_EQ(parser.OUTERIP(), QStringLiteral("198.51.100.1"));

    server.setHandler(reply(200, "<html>rate limited</html>"));
    lookUp(parser);
    EXPECT_TRUE(parser.OUTERIP().isNull()) << "absent until the next good reply";
    EXPECT_EQ(stored(), QStringLiteral("198.51.100.1")) << "the stored address stays";
    EXPECT_EQ(NQSignalData::snapshotWithId(parser.getSingnalData()._id()).OUTERIP(), QStringLiteral("(null)"));

    server.setHandler(reply(200, R"({"data":{"ip":"198.51.100.2"}})"));
    lookUp(parser);
    EXPECT_EQ(parser.OUTERIP(), QStringLiteral("198.51.100.2"));
}

TEST_F(ExternalIP, NoReplyChangesNothing)
{
    NQCellMonitorParser parser(nullptr);
    parser.setOUTERIP(QStringLiteral("198.51.100.9"));
    NQCellMonitorParser::setExternalIP(QStringLiteral("198.51.100.9"));

    // A port where nothing listens: connection refused.
    quint16 port = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    parser.setExternalIPServiceUrl(ExternalIPLookup::serviceUrlFor(QStringLiteral("http://127.0.0.1:%1").arg(port)));
    lookUp(parser);
    EXPECT_EQ(parser.OUTERIP(), QStringLiteral("198.51.100.9"));

    // An empty body is no body either.
    parser.setExternalIPServiceUrl(ExternalIPLookup::serviceUrlFor(base()));
    server.setHandler(reply(200, QByteArray()));
    lookUp(parser);
    EXPECT_EQ(parser.OUTERIP(), QStringLiteral("198.51.100.9"));

    // Nor is a reply too large to be an address.
    server.setHandler(reply(200, QByteArray(ExternalIPLookup::MaxReplyBytes + 10, 'x')));
    lookUp(parser);
    EXPECT_EQ(parser.OUTERIP(), QStringLiteral("198.51.100.9"));
    EXPECT_EQ(stored(), QStringLiteral("198.51.100.9"));
    EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(ExternalIP, TimerRunsLookupsOnAWorkerThread)
{
    server.setHandler(reply(200, R"({"data":{"ip":"203.0.113.20"}})"));
    NQCellMonitorParser parser(nullptr);
    parser.setExternalIPServiceUrl(ExternalIPLookup::serviceUrlFor(base()));
    parser.setExternalIPInterval(30);
    ASSERT_TRUE(waitFor([&] { return server.requests().size() >= 3; }));
    ASSERT_TRUE(waitFor([&] { return parser.OUTERIP() == QStringLiteral("203.0.113.20"); }));
    EXPECT_EQ(stored(), QStringLiteral("203.0.113.20"));
}

TEST_F(ExternalIP, SlowServiceIsAskedOnceAtATimeAndTeardownJoinsTheLookup)
{
    server.setHandler(reply(200, R"({"data":{"ip":"203.0.113.30"}})", 5000));
    {
        NQCellMonitorParser parser(nullptr);
        parser.setExternalIPServiceUrl(ExternalIPLookup::serviceUrlFor(base()));
        parser.setExternalIPInterval(20);
        ASSERT_TRUE(waitFor([&] { return server.requests().size() >= 1; }));
        spin(400); // many ticks pass while the first answer is pending
        EXPECT_EQ(server.requests().size(), 1) << "no second lookup while one is waiting";
    } // destroying the parser cancels the pending lookup and joins its thread
    EXPECT_TRUE(stored().isNull()) << "a cancelled lookup stores nothing";
}

// The lookup runs every 10 s for as long as the application runs, and the
// address seldom changes: a round that finds the stored address again
// leaves the settings file alone (same file, same time), and only a new
// address is written. Six rounds stand for the application's idle minute.
TEST_F(ExternalIP, SameAddressAgainLeavesTheSettingsFileAlone)
{
    server.setHandler(reply(200, R"({"data":{"ip":"203.0.113.40"}})"));
    NQCellMonitorParser parser(nullptr);
    parser.setExternalIPServiceUrl(ExternalIPLookup::serviceUrlFor(base()));
    lookUp(parser);
    ASSERT_EQ(stored(), QStringLiteral("203.0.113.40"));

    const QByteArray file = QFile::encodeName(AppPaths::settingsFile());
    struct stat before {};
    ASSERT_EQ(::stat(file.constData(), &before), 0);
    spin(20); // a write now would show in the time as well
    for (int round = 0; round < 6; ++round)
        lookUp(parser);
    ASSERT_EQ(server.requests().size(), 7);
    struct stat after {};
    ASSERT_EQ(::stat(file.constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the settings file was replaced";
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    server.setHandler(reply(200, R"({"data":{"ip":"203.0.113.41"}})"));
    lookUp(parser);
    EXPECT_EQ(stored(), QStringLiteral("203.0.113.41"));
    ASSERT_EQ(::stat(file.constData(), &after), 0);
    EXPECT_TRUE(after.st_ino != before.st_ino || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec)
        << "a new address is stored";
}
