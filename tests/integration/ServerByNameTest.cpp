// The servers given by name, inside a test namespace whose name server (at
// the machine's resolver address) is the DNS stand-in:
//   - a registered application whose test server, online parameters,
//     feedback and reverse geocoding are names that the name server never
//     answers (the test-script request, the crash report's post and the
//     online parameters all waiting on their lookups), ended by SIGTERM 3 s
//     after its start, exits within a second. It runs as installed
//     (plenvix itself, offscreen);
//   - a name with several addresses: the BusiMsg exchange and the Qt client
//     go to the next address when one refuses the connection, with the name
//     in "Host";
//   - a name that is never answered: the lookup is bounded by the
//     exchange's time limits, an abort ends the reply at once, and the
//     indoor search's screen going ends its query's thread at once.
#include "NeverFrozenChild.h"

#include "NamespacePeers.h"
#include "NetNamespace.h"
#include "ResolverNamespace.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "core/BusiMsgExchange.h"
#include "core/DefaultsKeys.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/location/ReverseGeocoder.h"
#include "platform/net/http/LookedUpNetworkAccess.h"
#include "platform/net/http/RawHttpExchange.h"
#include "platform/net/names/HostLookup.h"
#include "platform/services/HttpAnalyticsService.h"
#include "platform/services/HttpFeedbackService.h"
#include "ui/monitor/NQIndoorSearchViewController.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkReply>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>

#include <csignal>
#include <memory>
#include <optional>

using namespace plenvix::test;
using namespace neverfrozen;

namespace {

// The namespace with the DNS stand-in at the machine's resolver address,
// logging every name it is asked for; the test skips where namespaces or
// the resolver address are not available.
struct NamedServers {
    void open(const QString& tag)
    {
        QString resolver;
        openResolverNamespace(ns, tag, {}, &resolver);
        if (!ns)
            return;
        log = homeDir() + QStringLiteral("/%1-dns.log").arg(tag);
        QFile::remove(log);
        startDnsStandIn(*ns, resolver, {QStringLiteral("--log"), log});
    }
    // The names the stand-in was asked for so far.
    QStringList askedNames() const
    {
        QFile file(log);
        QStringList names;
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray& line : file.readAll().split('\n'))
                if (!line.isEmpty()) {
                    QString name = QString::fromLatin1(line.split(' ').value(0));
                    if (name.endsWith(QLatin1Char('.')))
                        name.chop(1);
                    names << name;
                }
        return names;
    }

    std::unique_ptr<NetNamespace> ns;
    QString log;
};

// A peer at one address of the namespace: answers every request with
// "HTTP/1.1 200" and the body "at ADDRESS", and keeps the request heads.
class AddressPeer {
public:
    explicit AddressPeer(const QHostAddress& address)
    {
        m_server.listen(address, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    heads << buffer->left(end + 4);
                    buffer->clear();
                    const QByteArray body = "at " + m_server.serverAddress().toString().toLatin1();
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size())
                                  + "\r\nConnection: close\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
            }
        });
    }
    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    QList<QByteArray> heads;

private:
    QTcpServer m_server;
};

QByteArray hostField(const QByteArray& head)
{
    for (const QByteArray& line : head.split('\n'))
        if (line.toLower().startsWith("host:"))
            return line.mid(5).trimmed();
    return {};
}

} // namespace

// The end of a registered application never waits for a name server.
TEST(NeverFrozen, ARegisteredApplicationWhoseServersAreNamesExitsAtOnceWhileTheNameServerIsSilent)
{
    NamedServers named;
    named.open(QStringLiteral("nfnames"));
    if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure())
        return;
    const QString home = homeDir() + QStringLiteral("/nfnames-home");
    QDir(home).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/Documents")));
    {
        QSettings settings(home + QStringLiteral("/settings.ini"), QSettings::IniFormat);
        // Registered; the test script is not fetched yet today, so the home
        // screen asks for it at once.
        settings.setValue(DefaultsKeys::PhoneNumber, QStringLiteral("13800138000"));
        settings.setValue(DefaultsKeys::ServerAddress, QStringLiteral("http://silent.plenvix.test:9901/hmu"));
        settings.setValue(HttpAnalyticsService::AddressSettingKey,
                          QStringLiteral("http://silent.plenvix.test:9901/online-params"));
        settings.setValue(HttpFeedbackService::AddressSettingKey,
                          QStringLiteral("http://silent.plenvix.test:9901/feedback"));
        settings.setValue(ReverseGeocoder::AddressSettingKey, QStringLiteral("http://silent.plenvix.test:9901/geocode"));
    }
    // A crash report of an earlier run: it is posted at the start.
    {
        QFile crash(home + QStringLiteral("/Documents/Exception.txt"));
        ASSERT_TRUE(crash.open(QIODevice::WriteOnly));
        crash.write("SWVersion:1  OSVersion:test=============异常崩溃报告=============\nname:\nx\nreason:\ny\n"
                    "callStackSymbols:\nz");
    }

    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PLENVIX_HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/plenvix-test"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/plenvix-test"));
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    {
        // The application is made by this thread: it lives in the namespace.
        QString why;
        const auto inside = named.ns->enter(&why);
        ASSERT_TRUE(inside) << why.toStdString();
        clock.start();
        app.start(appExecutable(), {});
        ASSERT_TRUE(app.waitForStarted(10000));
    }
    // 3 s after the start, once the lookups of the servers' name are under
    // way (a crowded machine may take longer to start the application).
    while ((clock.elapsed() < 3000 || !named.askedNames().contains(QStringLiteral("silent.plenvix.test")))
           && clock.elapsed() < 30000 && app.state() == QProcess::Running)
        app.waitForFinished(20);
    ASSERT_EQ(app.state(), QProcess::Running) << app.readAll().toStdString();
    ASSERT_TRUE(named.askedNames().contains(QStringLiteral("silent.plenvix.test")))
        << "the application asked for the servers' name: " << named.askedNames().join(' ').toStdString();

    const qint64 sent = clock.elapsed();
    ASSERT_EQ(::kill(pid_t(app.processId()), SIGTERM), 0);
    const bool exited = app.waitForFinished(30000);
    const qint64 exitMs = clock.elapsed() - sent;
    std::fprintf(stderr, "exit after SIGTERM: %lld ms\n", static_cast<long long>(exitMs));
    ASSERT_TRUE(exited) << "the application exited within 30 s";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0) << app.readAll().toStdString();
    if (!sanitizedBuild()) {
        EXPECT_LT(exitMs, kExitBoundMs) << "from SIGTERM to the process gone";
    }
}

// multi.plenvix.test has the addresses 192.0.2.21, .22 and .23, in that
// order; .21 refuses connections and the peer listens at .22.
TEST(ServerByName, ANameWithSeveralAddressesIsAskedAtTheNextWhenOneRefuses)
{
    NamedServers named;
    named.open(QStringLiteral("byname"));
    if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure())
        return;
    for (const char* address : {"192.0.2.21/32", "192.0.2.22/32"}) {
        ASSERT_EQ(named.ns->run({"ip", "addr", "add", address, "dev", "lo"}), 0);
    }
    QString why;
    const auto inside = named.ns->enter(&why);
    ASSERT_TRUE(inside) << why.toStdString();
    AddressPeer peer(QHostAddress(QStringLiteral("192.0.2.22")));
    ASSERT_TRUE(peer.isListening());
    const QUrl url(QStringLiteral("http://multi.plenvix.test:%1/p").arg(peer.port()));
    const QByteArray host = "multi.plenvix.test:" + QByteArray::number(peer.port());

    // The exchange that writes its request itself (the BusiMsg requests).
    {
        RawHttpExchange http;
        http.setIdleTimeoutMs(5000);
        std::optional<RawHttpExchange::Result> result;
        QObject::connect(&http, &RawHttpExchange::finished, [&](const RawHttpExchange::Result& r) { result = r; });
        http.start(url, RawHttpExchange::requestBytes("POST", url, "/p", {{"Connection", "close"}}, "doc"));
        ASSERT_TRUE(waitFor([&] { return result.has_value(); }, 10000));
        EXPECT_TRUE(result->replied) << result->error.toStdString();
        EXPECT_EQ(result->body, "at 192.0.2.22");
        ASSERT_EQ(peer.heads.size(), 1);
        EXPECT_EQ(hostField(peer.heads.last()), host);
    }
    // The Qt client's requests (script file, services, map tiles).
    {
        LookedUpNetworkAccess manager;
        std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(url)));
        ASSERT_TRUE(waitFor([&] { return reply->isFinished(); }, 10000));
        EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
        EXPECT_EQ(reply->readAll(), "at 192.0.2.22");
        ASSERT_EQ(peer.heads.size(), 2);
        EXPECT_EQ(hostField(peer.heads.last()), host);
    }
}

TEST(ServerByName, ANameNeverAnsweredIsBoundedByTheRequestsLimitsAndEndsAtOnce)
{
    NamedServers named;
    named.open(QStringLiteral("bysilent"));
    if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure())
        return;
    QString why;
    const auto inside = named.ns->enter(&why);
    ASSERT_TRUE(inside) << why.toStdString();
    const QUrl silent(QStringLiteral("http://silent.plenvix.test:9901/hmu"));

    // The exchange's silence limit covers its lookup.
    {
        RawHttpExchange http;
        http.setIdleTimeoutMs(300);
        std::optional<RawHttpExchange::Result> result;
        QObject::connect(&http, &RawHttpExchange::finished, [&](const RawHttpExchange::Result& r) { result = r; });
        http.start(silent, RawHttpExchange::requestBytes("POST", silent, "/hmu", {}, "doc"));
        ASSERT_TRUE(waitFor([&] { return result.has_value(); }, 3000));
        EXPECT_FALSE(result->replied);
        EXPECT_TRUE(result->timedOut);
    }
    // The Qt client's transfer time-out covers its lookup; an abort ends it
    // at once.
    {
        LookedUpNetworkAccess manager;
        QNetworkRequest request(silent);
        request.setTransferTimeout(300);
        std::unique_ptr<QNetworkReply> bounded(manager.get(request));
        ASSERT_TRUE(waitFor([&] { return bounded->isFinished(); }, 3000));
        EXPECT_EQ(bounded->error(), QNetworkReply::TimeoutError);

        std::unique_ptr<QNetworkReply> aborted(manager.get(QNetworkRequest(silent)));
        spin(200);
        EXPECT_FALSE(aborted->isFinished());
        QElapsedTimer took;
        took.start();
        aborted->abort();
        EXPECT_TRUE(aborted->isFinished());
        EXPECT_EQ(aborted->error(), QNetworkReply::OperationCanceledError);
        EXPECT_LT(took.elapsed(), 100);
    }
    // The indoor search's query waits off the window's thread; the screen
    // going ends that wait and its thread at once.
    {
        UserDefaults::standard().setString(silent.toString(), DefaultsKeys::ServerAddress);
        const int lookedUp = HostLookup::namesLookedUp();
        auto screen = std::make_unique<NQIndoorSearchViewController>();
        screen->view();
        screen->searchBarSearchButtonClicked();
        EXPECT_TRUE(screen->isSearching());
        ASSERT_TRUE(waitFor([&] { return HostLookup::namesLookedUp() > lookedUp; }, 3000))
            << "the query looks the server up through the lookup nobody waits for";
        spin(200);
        EXPECT_TRUE(screen->isSearching());
        QElapsedTimer took;
        took.start();
        screen.reset();
        EXPECT_LT(took.elapsed(), 500) << "the screen's end waits for no name server";
        UserDefaults::standard().removeObject(DefaultsKeys::ServerAddress);
    }
}
