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

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// The id CURL-1 stands in both the Auth element and the IMSI, and the default-port test later asks
// the page on port 9902 for that same id, so a change here has to be made there too.
const QString kDocument = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><BusiMsg><Auth>5806=CURL-1</Auth>"
    "<IARequest><CLASS>1</CLASS><IMSI>CURL-1</IMSI></IARequest></BusiMsg>");

// Tries to listen on the loopback port; the probe's destructor lets go of it on return. The answer
// holds only for that moment, so callers must keep other tests away from the port themselves.
bool portFree(quint16 port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, port);
}

// Polls for up to 10 seconds until something accepts a connection on the port. It cannot tell
// whose listener answered, so the port has to be free before the process is started.
bool waitForPort(QProcess& process, quint16 port)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000 && process.state() == QProcess::Running) {
        // Each try gets a fresh socket, and leaving the scope closes it. The server therefore sees
        // probes that connect and go away without sending a request.
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(200))
            return true;
        QThread::msleep(50);
    }
    return false;
}

// Posts kDocument and returns what runCommand collected. The exit code of curl is dropped here, so
// a failed transfer shows up in the callers as a reply without the expected status text. Giving
// --data-binary makes curl send a POST, and the explicit Content-Type replaces its default form
// type.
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
        // A server that ignores SIGTERM for 10 seconds is killed and waited for, so it does not
        // linger and keep its port while later tests run.
        process.kill();
        process.waitForFinished(2000);
        return -1;
    }
    // An exit code means something only after a normal exit. A server that dies of the signal
    // instead of handling it counts as a crash and gives -1, so a result of 0 proves that it shut
    // itself down.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

class Executable : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so without curl every test of this
        // fixture is skipped, including those that never call it.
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
    // Zero turns off expiry by age. With Qt's default of 30 seconds, a waiting test could take the
    // lock from a holder that is merely slow and still using the ports.
    defaultPorts.setStaleLockTime(0);
    ASSERT_TRUE(defaultPorts.tryLock(120000)) << "another test held the default ports for two minutes";
    // Checked only once the lock is held: before that, a busy port could simply be another test's
    // server, and this test would be skipped for no reason.
    if (!portFree(9901) || !portFree(9902))
        GTEST_SKIP() << "ports 9901 and 9902 are in use on this machine, so the default run cannot be tried";
    // Declared after the lock, so it is destroyed first: if an assertion returns early, the
    // QProcess destructor kills the server before the lock lets the next test at the ports.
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
    // The server inherits this process's environment, so both work out the same folder: with
    // XDG_DATA_HOME set to /tmp/h, the store is expected at
    // /tmp/h/plenvix-testserver/testserver.sqlite.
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
    // With -f curl exits with an error for a status of 400 or above, so exit code 0 also vouches
    // for the status. The packed file goes to disk through -o.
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
    // The second server gets a data folder of its own, which leaves the port as the thing both
    // compete for. Exit code 1 stands for a failed start, as opposed to 2 for refused options.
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
    // 70000 is above 65535, the highest TCP port, so the value must be refused when options are
    // read.
    EXPECT_EQ(plenvix::test::runCommand(plenvix::test::testServerExecutable(), {"--port", "70000"}, 10000, &error), 2);
    EXPECT_TRUE(error.contains("--port"));
    EXPECT_EQ(plenvix::test::runCommand(plenvix::test::testServerExecutable(), {"--bogus"}, 10000, &error), 2);
    // The form with the equals sign passes an empty value, which must be refused like a bad one
    // rather than taken as a version.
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
    // The whole body is compared, so an added parameter or even a blank in the JSON fails this
    // test.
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
    // Comes to about 8.7 MB before packing: 60,000 lines of up to 146 bytes, each with its own
    // number so that a lost or misplaced line can be told.
    std::string text;
    for (int i = 0; i < 60000; ++i)
        text += "SILENCE_PING3\t20240101120000000\tDEV-A\t" + std::to_string(i) + "\t" + std::string(100, 'p') + "\t\r\n";
    // The same content goes up twice, and the store must keep it as two uploads of 60,000 lines
    // each, not merge them.
    for (int upload = 0; upload < 2; ++upload) {
        const plenvix::servertest::HttpReply reply = plenvix::servertest::httpRequest(
            port, "POST", "/hmu", plenvix::servertest::logUploadBody("bob", "ios.bob.gz", plenvix::servertest::gzip(text)),
            plenvix::servertest::kMultipartType);
        ASSERT_EQ(reply.status, 200);
        ASSERT_NE(reply.body.find("<StatusCode>200</StatusCode>"), std::string::npos) << reply.body;
    }
    // SIGKILL cannot be handled, so no shutdown code gets a chance to finish pending work. The
    // wait that follows makes sure the process is gone before the test opens its store file.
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
        // The last line must be number 59999, with its closing tab kept and its line end removed.
        EXPECT_EQ(lines.back().text, "SILENCE_PING3\t20240101120000000\tDEV-A\t59999\t" + std::string(100, 'p') + "\t");
    }
}

// Every connection is a descriptor: started under a soft limit of 1,024
// open files, the stand-in raises it to the hard limit, sizes its
// connection cap to what it got (two descriptors a connection, its socket
// and a served or spool file, beside its own), says so in its first line
// and holds that many connections.
TEST_F(Executable, RaisesItsOpenFileLimitAndHoldsItsCap)
{
    rlimit own{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
    // This test holds the connections too.
    rlimit raised = own;
    // A process may raise its soft limit up to the hard one without privileges. The limit is read
    // back afterwards because the call can fail, and the checks below need the value really in
    // force. Child processes inherit it, so the first case has to lower it again in the shell.
    raised.rlim_cur = own.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &raised);
    ::getrlimit(RLIMIT_NOFILE, &raised);
    // Expected cap for a hard limit: 1024 gives (1024 - 64) / 2 = 480, and from 6208 on the result
    // stays at 3072. Infinity is handled first because, cast to long, it would turn into a
    // negative cap.
    const auto capFor = [](rlim_t hard) -> long {
        if (hard == RLIM_INFINITY)
            return 3072;
        return std::min<long>(3072, (static_cast<long>(hard) - 64) / 2);
    };
    struct Case {
        const char* name;
        QString limits;
        rlim_t hard;
    };
    // In bash, ulimit -Sn lowers only the soft limit, which the server can raise again, while
    // plain -n lowers both, so the second case must end at a cap of 480.
    const std::vector<Case> cases = {
        {"soft limit 1024", QStringLiteral("ulimit -Sn 1024"), own.rlim_max},
        {"hard limit 1024", QStringLiteral("ulimit -n 1024"), 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (own.rlim_max != RLIM_INFINITY && own.rlim_max < 1024)
            GTEST_SKIP() << "the hard limit of open files is below 1024 here";
        const long cap = capFor(c.hard);
        // Leaves 200 descriptors for the test's own files and pipes: a cap of 480 needs a limit of
        // 680. A skip returns from the whole test, so later cases are not tried either.
        if (raised.rlim_cur != RLIM_INFINITY && static_cast<long>(raised.rlim_cur) < cap + 200)
            GTEST_SKIP() << "this test cannot hold " << cap << " connections under its own limit";
        const quint16 port = plenvix::test::freeLoopbackPort();
        QProcess server;
        // The server's path arrives as $0 and its options as $@. Because exec replaces the shell
        // and keeps its limits, the process that terminate signals is the server itself and not
        // bash.
        server.start(QStringLiteral("bash"),
                     {"-c", c.limits + QStringLiteral("; exec \"$0\" \"$@\""), plenvix::test::testServerExecutable(),
                      "--port", QString::number(port), "--complaint-port", "-1", "--data",
                      plenvix::test::homeDir() + QStringLiteral("/descriptors"), "--quiet"});
        ASSERT_TRUE(server.waitForStarted(5000));
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        // Output may come in pieces, so it is gathered until the text "data folder" shows up, the
        // time runs out or the process ends.
        while (!out.contains("data folder") && timer.elapsed() < 10000 && server.state() == QProcess::Running) {
            server.waitForReadyRead(200);
            out += server.readAllStandardOutput();
        }
        std::smatch match;
        const std::string text = out.toStdString();
        ASSERT_TRUE(std::regex_search(text, match, std::regex("up to ([0-9]+) connections"))) << text;
        EXPECT_EQ(std::stol(match[1].str()), cap) << text;

        // That many connections, each in the middle of its head, are held.
        std::vector<int> held;
        for (long i = 0; i < cap; ++i) {
            // Close-on-exec keeps the curl process started below from inheriting these sockets.
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ASSERT_GE(fd, 0) << i;
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(port);
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << i;
            // The head has no closing blank line, so the server has to go on waiting for the rest.
            // The size less one leaves out the terminating zero byte.
            static const char kStart[] = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
            ::send(fd, kStart, sizeof kStart - 1, MSG_NOSIGNAL);
            held.push_back(fd);
        }
        QThread::msleep(1000);
        // Counts sockets with something to report. No reply is due to an unfinished head, so
        // readable data, an end or a reset all mean the server has given that connection up; poll
        // reports errors and hang-ups even though only POLLIN is asked for.
        const auto closedCount = [&] {
            int closed = 0;
            for (const int fd : held) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 0) > 0)
                    ++closed;
            }
            return closed;
        };
        EXPECT_EQ(closedCount(), 0);
        // A newcomer past them is answered: one of them gives way.
        const QByteArray reply = curlPost(QStringLiteral("http://127.0.0.1:%1/hmu").arg(port));
        EXPECT_TRUE(reply.contains("<StatusCode>200</StatusCode>")) << reply.toStdString();
        QThread::msleep(200);
        EXPECT_LE(closedCount(), 2);
        for (const int fd : held)
            ::close(fd);
        EXPECT_EQ(terminate(server), 0);
    }
}

} // namespace
