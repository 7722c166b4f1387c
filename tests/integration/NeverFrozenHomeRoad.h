// Shared by the never-frozen tests that start from the application's home
// screen: a port that never answers, and the home screen in a test namespace
// with the test server stand-in and silent peers. Header-only.
#pragma once

#include "UserInput.h"
#include "FreshDatabase.h"
#include "HomeRoad.h"
#include "IcmpEchoRecorder.h"
#include "LoopStallMeter.h"
#include "NamespacePeers.h"
#include "PeerNamespaceSetUp.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "InProcessStandIn.h"
#include "StandInServer.h"

#include "config/NQConfigAssistantHttpRate.h"
#include "config/NQHttpRateConfig.h"
#include "ui/measure/live/NQSpeedTestViewController.h"

#include <QPushButton>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace neverfrozen {

using namespace plenvix::test;

// A TCP port on `address` whose connections the kernel completes (they wait
// in its backlog) and nobody ever accepts, reads or answers. Made in the
// namespace of the calling thread.
class SilentPort {
public:
    explicit SilentPort(const char* address)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &at.sin_addr);
        socklen_t length = sizeof at;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(m_fd, 16) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&at), &length) != 0)
            return;
        m_port = ntohs(at.sin_port);
    }
    ~SilentPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    // 0 when the port could not be opened.
    quint16 port() const { return m_port; }
    // True once a connection waits in the backlog.
    bool hasWaitingConnection() const
    {
        pollfd p{m_fd, POLLIN, 0};
        return m_fd >= 0 && ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
    }
    // Stops listening: the kernel resets the connections that still wait,
    // so a client waiting for the first word fails at once instead of after
    // its own time-out.
    void resetWaiting()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};


// The home screen of the application in a test namespace of its own (the
// DNS stand-in its name server, with the options given), the test server
// stand-in inside, the function entry replaced by a menu stand-in, and two
// silent peers: 127.0.0.2, whose echoes are dropped and whose port never
// answers, and a port of 127.0.0.1 that never answers. No threshold is
// stored, so no diagnosis follows unless a test stores one.
class HomeRun : public FreshDatabase {
public:
    ~HomeRun() override { TearDown(); }
    void TestBody() override {}
    bool open(QStringList dnsOptions = {}, bool pages = false)
    {
        m_dnsOptions = std::move(dnsOptions);
        m_pages = pages;
        SetUp();
        return !HasFatalFailure() && !IsSkipped() && ns;
    }

protected:
    void SetUp() override
    {
        FreshDatabase::SetUp();
        openPeerNamespace(ns, QStringLiteral("nfhome"),
                          {.nameServers = {QStringLiteral("127.0.0.1")}, .dns = m_dnsOptions, .pages = m_pages});
        if (!ns)
            return;
        QString why;
        if (!canOpenIcmpSocket(&why))
            GTEST_SKIP() << why.toStdString();
        // 127.0.0.2 answers no echo; its port below never answers either.
        ASSERT_TRUE(ns->netns().loadNftables(QStringLiteral("table ip plenvix_silent {\n"
                                                             "  chain in {\n"
                                                             "    type filter hook input priority 0; policy accept;\n"
                                                             "    ip daddr 127.0.0.2 icmp type echo-request drop\n"
                                                             "  }\n"
                                                             "}\n"),
                                              &why))
            << why.toStdString();
        silentHost = std::make_unique<SilentPort>("127.0.0.2");
        ASSERT_NE(silentHost->port(), 0);
        silentPort = std::make_unique<SilentPort>("127.0.0.1");
        ASSERT_NE(silentPort->port(), 0);
        ASSERT_NO_FATAL_FAILURE(startStandInServer(server, homeDir() + QStringLiteral("/stand-in")));
        prepareHomeRoad(QString::fromStdString(server->busiMsgUrl()));
        ASSERT_NO_FATAL_FAILURE(openHomeWithMenuStandIn(window, navigation, menu, home));
        storeDownloadThreshold(0);
    }
    void TearDown() override
    {
        if (m_tornDown)
            return;
        m_tornDown = true;
        closeHomeWindow(window);
        // The diagnosis runner is process-wide; its upload a second after
        // a diagnosis would start in the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        NQAnalyzerPlan::sharedInstanceInit();
        if (server)
            server->stop();
        restoreHomeRoad();
        silentPort.reset();
        silentHost.reset();
        ns.reset();
        FreshDatabase::TearDown();
    }

public:
    // The silent address (no echo, no answer), or the silent port of
    // 127.0.0.1 (echoes answered, no answer on the port).
    QString silentUrl(const QString& path, bool wholeHost = true) const
    {
        return wholeHost ? QStringLiteral("http://127.0.0.2:%1%2").arg(silentHost->port()).arg(path)
                         : QStringLiteral("http://127.0.0.1:%1%2").arg(silentPort->port()).arg(path);
    }
    // The download rate (kbit/s) under which a diagnosis follows; 0: none.
    void storeDownloadThreshold(int kbps)
    {
        NQConfigAssistantHttpRate limit;
        limit.setDn_3g(kbps);
        limit.setDn_4g(kbps);
        limit.setDn_wifi(kbps);
        limit.commit();
    }
    QString standInUrl(const QString& path) const { return QString::fromStdString(server->baseUrl()) + path; }

    void storeRateTarget(const QString& name, const QString& dest, const QString& transMode, int timeoutSeconds)
    {
        NQHttpRateConfig row;
        row.setID(1);
        row.setName(QStringLiteral("本地测速"));
        row.setDesName(name);
        row.setDest(dest);
        row.setTransMode(transMode);
        row.setUploadFileSize(QStringLiteral("1000000"));
        row.setTimeout(timeoutSeconds);
        row.setIsSelect(1);
        row.setCustomerSelected(1);
        row.setOneClickTest(1);
        row.commit();
    }

    // Home screen -> function entry -> the rate code's live screen.
    QPushButton* homeButton(const QString& text)
    {
        for (QPushButton* button : home->view()->findChildren<QPushButton*>())
            if (button->text() == text)
                return button;
        return nullptr;
    }
    NQSpeedTestViewController* start(int code)
    {
        QPushButton* entry = nullptr;
        for (QPushButton* button : home->view()->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("功能入口"))
                entry = button;
        if (!entry)
            return nullptr;
        plenvix::test::clickOn(entry);
        if (!waitFor([&] { return menu && menu->isAppeared(); }))
            return nullptr;
        menu->start(code);
        if (!waitFor([&] { return dynamic_cast<NQSpeedTestViewController*>(navigation->topViewController()); }))
            return nullptr;
        return dynamic_cast<NQSpeedTestViewController*>(navigation->topViewController());
    }
    int rows(const QString& table)
    {
        return db().rowCount(QStringLiteral("select count(*) from %1").arg(table));
    }

    std::unique_ptr<PeerNamespace> ns;
    std::unique_ptr<SilentPort> silentHost;
    std::unique_ptr<SilentPort> silentPort;
    std::unique_ptr<plenvix::server::StandInServer> server;
    std::unique_ptr<Window> window;
    NavigationController* navigation = nullptr;
    NQMainViewController* home = nullptr;
    QPointer<PlanMenuStandIn> menu;
    LoopStallMeter meter;

private:
    bool m_tornDown = false;
    QStringList m_dnsOptions;
    bool m_pages = false;
};

} // namespace neverfrozen
