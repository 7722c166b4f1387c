// plenvix-testserver as a user runs it: from the build tree, with or
// without arguments, answering curl, and stopping cleanly on SIGTERM.
#include "ServerStore.h"
#include "ServerTestSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>

namespace {

const QString kDocument = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><BusiMsg><Auth>5806=CURL-1</Auth>"
    "<IARequest><CLASS>1</CLASS><IMSI>CURL-1</IMSI></IARequest></BusiMsg>");

bool portFree(quint16 port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, port);
}

bool waitForPort(QProcess& process, quint16 port)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000 && process.state() == QProcess::Running) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(200))
            return true;
        QThread::msleep(50);
    }
    return false;
}

QByteArray curlPost(const QString& url)
{
    QByteArray out;
    plenvix::test::runCommand(QStringLiteral("curl"),
                              {"-s", "--max-time", "10", "-H", "Connection: close", "-H", "Charset: UTF-8", "-H",
                               "Content-Type: application/X-aims-BusiMsg", "--data-binary", kDocument, url},
                              20000, &out);
    return out;
}

// Ends the server with SIGTERM and returns its exit code (-1: did not stop).
int terminate(QProcess& process)
{
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(2000);
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

class Executable : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
            GTEST_SKIP() << "curl is not installed (scripts/install-deps.sh installs it)";
    }
};

TEST_F(Executable, StartsWithoutArgumentsAndAnswersCurl)
{
    // The default ports are the machine's: this test run alone and the
    // same test inside its executable's whole run may start at once, and
    // both would find the ports free before either server binds them. A
    // lock file shared by every test process takes them one at a time.
    QLockFile defaultPorts(QDir::tempPath() + QStringLiteral("/plenvix-testserver-default-ports.lock"));
    defaultPorts.setStaleLockTime(0);
    ASSERT_TRUE(defaultPorts.tryLock(120000)) << "another test held the default ports for two minutes";
    if (!portFree(9901) || !portFree(9902))
        GTEST_SKIP() << "ports 9901 and 9902 are in use on this machine, so the default run cannot be tried";
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    // The default data folder follows XDG_DATA_HOME, which the test main points into the temporary home.
    server.start(plenvix::test::testServerExecutable(), {});
    ASSERT_TRUE(server.waitForStarted(5000));
    ASSERT_TRUE(waitForPort(server, 9901)) << server.readAll().toStdString();

    const QByteArray reply = curlPost(QStringLiteral("http://127.0.0.1:9901/hmu"));
    EXPECT_TRUE(reply.contains("<StatusCode>200</StatusCode>")) << reply.toStdString();
    QByteArray page;
    plenvix::test::runCommand(QStringLiteral("curl"),
                              {"-s", "--max-time", "10", "http://127.0.0.1:9902/crf6?IMEI=CURL-1&CUSTOMERID=1"}, 20000,
                              &page);
    EXPECT_TRUE(page.contains("CURL-1"));

    EXPECT_EQ(terminate(server), 0);
    const QString data = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/plenvix-testserver");
    EXPECT_TRUE(QFile::exists(data + QStringLiteral("/testserver.sqlite")));
    EXPECT_TRUE(QFile::exists(data + QStringLiteral("/files/scripts/default.xml.gz")));
}

TEST_F(Executable, OptionsChoosePortsAndDataFolder)
{
    plenvix::test::TestServerProcess server;
    ASSERT_TRUE(server.start({"--quiet"}));
    const QByteArray reply = curlPost(server.busiMsgUrl());
    EXPECT_TRUE(reply.contains("<StatusCode>200</StatusCode>")) << reply.toStdString();
    QByteArray script;
    EXPECT_EQ(plenvix::test::runCommand(QStringLiteral("curl"),
                                        {"-s", "-f", "--max-time", "10", "-o",
                                         plenvix::test::homeDir() + QStringLiteral("/script.gz"),
                                         server.baseUrl() + QStringLiteral("/files/scripts/default.xml.gz")},
                                        20000, &script),
              0);
    EXPECT_TRUE(QFile::exists(server.dataDir() + QStringLiteral("/testserver.sqlite")));
    server.stop();
}

TEST_F(Executable, StopsCleanlyOnSigterm)
{
    const quint16 port = plenvix::test::freeLoopbackPort();
    QProcess server;
    server.start(plenvix::test::testServerExecutable(),
                 {"--port", QString::number(port), "--complaint-port", "-1", "--data",
                  plenvix::test::homeDir() + QStringLiteral("/sigterm"), "--quiet"});
    ASSERT_TRUE(server.waitForStarted(5000));
    ASSERT_TRUE(waitForPort(server, port));
    EXPECT_EQ(terminate(server), 0);
}

TEST_F(Executable, SecondServerOnAPortInUseExitsWithOne)
{
    const quint16 port = plenvix::test::freeLoopbackPort();
    const QStringList common = {"--port", QString::number(port), "--complaint-port", "-1", "--quiet"};
    QProcess first;
    first.start(plenvix::test::testServerExecutable(),
                common + QStringList{"--data", plenvix::test::homeDir() + QStringLiteral("/first")});
    ASSERT_TRUE(first.waitForStarted(5000));
    ASSERT_TRUE(waitForPort(first, port));

    QByteArray error;
    EXPECT_EQ(plenvix::test::runCommand(plenvix::test::testServerExecutable(),
                                        common + QStringList{"--data", plenvix::test::homeDir() + QStringLiteral("/second")},
                                        10000, &error),
              1);
    EXPECT_TRUE(error.contains("cannot listen")) << error.toStdString();
    // The first server still answers every request.
    for (int i = 0; i < 3; ++i) {
        const QByteArray reply = curlPost(QStringLiteral("http://127.0.0.1:%1/hmu").arg(port));
        EXPECT_TRUE(reply.contains("<StatusCode>200</StatusCode>")) << reply.toStdString();
    }
    EXPECT_EQ(terminate(first), 0);
}

TEST_F(Executable, HelpListsEveryOptionAndBadOptionsAreRefused)
{
    QByteArray help;
    EXPECT_EQ(plenvix::test::runCommand(plenvix::test::testServerExecutable(), {"--help"}, 10000, &help), 0);
    for (const char* option : {"--address", "--port", "--complaint-port", "--data", "--path", "--public-host",
                               "--script", "--script-packing", "--print-default-script", "--max-request-mb", "--target-version", "--quiet", "--version"})
        EXPECT_TRUE(help.contains(option)) << option;
    QByteArray error;
    EXPECT_EQ(plenvix::test::runCommand(plenvix::test::testServerExecutable(), {"--port", "70000"}, 10000, &error), 2);
    EXPECT_TRUE(error.contains("--port"));
    EXPECT_EQ(plenvix::test::runCommand(plenvix::test::testServerExecutable(), {"--bogus"}, 10000, &error), 2);
    EXPECT_EQ(plenvix::test::runCommand(plenvix::test::testServerExecutable(), {"--target-version="}, 10000, &error), 2);
    EXPECT_TRUE(error.contains("--target-version"));
}

TEST_F(Executable, TargetVersionOptionSetsTheOnlineParameter)
{
    plenvix::test::TestServerProcess server;
    ASSERT_TRUE(server.start({"--quiet", "--target-version", "9.8.7"}));
    QByteArray reply;
    EXPECT_EQ(plenvix::test::runCommand(QStringLiteral("curl"),
                                        {"-s", "-f", "--max-time", "10",
                                         server.baseUrl() + QStringLiteral("/online-params?appkey=k&version=1.0.0")},
                                        20000, &reply),
              0);
    EXPECT_EQ(reply.toStdString(), "{\"TARGET_DRAVINA\":\"9.8.7\"}");
    server.stop();
}

TEST_F(Executable, KilledRightAfterItsReplyKeepsEveryStoredLine)
{
    // Large results files are folded into the store file after the reply:
    // a server killed at once still has every line it said it stored.
    const quint16 port = plenvix::test::freeLoopbackPort();
    const QString data = plenvix::test::homeDir() + QStringLiteral("/killed");
    QProcess server;
    server.start(plenvix::test::testServerExecutable(),
                 {"--port", QString::number(port), "--complaint-port", "-1", "--data", data, "--quiet"});
    ASSERT_TRUE(server.waitForStarted(5000));
    ASSERT_TRUE(waitForPort(server, port));
    std::string text;
    for (int i = 0; i < 60000; ++i)
        text += "SILENCE_PING3\t20240101120000000\tDEV-A\t" + std::to_string(i) + "\t" + std::string(100, 'p') + "\t\r\n";
    for (int upload = 0; upload < 2; ++upload) {
        const plenvix::servertest::HttpReply reply = plenvix::servertest::httpRequest(
            port, "POST", "/hmu", plenvix::servertest::logUploadBody("bob", "ios.bob.gz", plenvix::servertest::gzip(text)),
            plenvix::servertest::kMultipartType);
        ASSERT_EQ(reply.status, 200);
        ASSERT_NE(reply.body.find("<StatusCode>200</StatusCode>"), std::string::npos) << reply.body;
    }
    server.kill();
    ASSERT_TRUE(server.waitForFinished(5000));

    plenvix::server::ServerStore store;
    ASSERT_TRUE(store.open((data + QStringLiteral("/testserver.sqlite")).toStdString()));
    const auto uploads = store.uploads();
    ASSERT_EQ(uploads.size(), 2u);
    for (const auto& upload : uploads) {
        EXPECT_EQ(upload.lineCount, 60000);
        const auto lines = store.linesOfUpload(upload.id);
        ASSERT_EQ(lines.size(), 60000u);
        EXPECT_EQ(lines.back().text, "SILENCE_PING3\t20240101120000000\tDEV-A\t59999\t" + std::string(100, 'p') + "\t");
    }
}

} // namespace
