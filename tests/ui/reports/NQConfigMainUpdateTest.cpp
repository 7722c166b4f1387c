// "更新配置" on the configuration menu against real peers: the test server
// stand-in answers (the script is then downloaded and stored), the server
// cannot be reached, or a peer takes the request and never answers. While
// the update runs the overlay covers the navigation view and the
// navigation controller's item is busy; each outcome ends in its alert.
#include "CompressSupport.h"
#include "UserInput.h"
#include "ConfigScreensSupport.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"

#include "config/NQHttpRateConfig.h"
#include "config/NQPingConfig.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ProgressHUD.h"
#include "ui/reports/NQConfigListViewController.h"
#include "ui/reports/NQConfigMainViewController.h"

#include <QToolButton>

using plenvix::test::LoopbackHttpServer;
using plenvix::test::TestServerProcess;
using plenvix::test::waitFor;

namespace {

class ConfigUpdateTest : public ConfigScreensFixture {
protected:
    void TearDown() override
    {
        NQConfigMainViewController::setRequestTimeoutMs(0);
        menu.reset();
        ConfigScreensFixture::TearDown();
    }

    void showMenu()
    {
        menu = std::make_shared<NQConfigMainViewController>();
        push(menu);
    }
    // A tap on the update button in the bar.
    void tapUpdate()
    {
        QToolButton* button = navigation->navigationBar()->rightButton();
        ASSERT_TRUE(button && button->isVisible());
        ASSERT_EQ(button->text(), QStringLiteral("更新配置"));
        EXPECT_TRUE(plenvix::test::clickReaches(button));
    }
    NavigationItem* parentItem() const { return navigation->navigationItem(); }
    static AlertView* resultAlert()
    {
        for (AlertView* alert : AlertView::visibleAlerts())
            if (alert->tag() == NQConfigMainViewController::kResultAlertTag)
                return alert;
        return nullptr;
    }

    std::shared_ptr<NQConfigMainViewController> menu;
};

} // namespace

TEST_F(ConfigUpdateTest, EachOutcomeEndsInItsAlert)
{
    TestServerProcess standIn;
    ASSERT_TRUE(standIn.start()) << standIn.output().toStdString();
    LoopbackHttpServer silent;
    silent.setHandler([](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response r;
        r.neverAnswer = true;
        return r;
    });
    const quint16 closedPort = plenvix::test::freeLoopbackPort();
    // A hotspot's login page: a 200 with well-formed XML, but no answer.
    LoopbackHttpServer portal;
    portal.setHandler([](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response r;
        r.contentType = "application/xhtml+xml; charset=utf-8";
        r.body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><html xmlns=\"http://www.w3.org/1999/xhtml\">"
                 "<head><title>Login</title></head><body><form action=\"/login\"/></body></html>";
        return r;
    });

    // A server whose answer names a script file that is a gzipped login page.
    LoopbackHttpServer pageAsScript;
    pageAsScript.setHandler([&pageAsScript](const LoopbackHttpServer::Request& request) {
        LoopbackHttpServer::Response r;
        if (request.method == "POST") {
            r.contentType = "text/xml; charset=utf-8";
            r.body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><BusiMsg><StatusCode>200</StatusCode><BobScriptPath>"
                     + pageAsScript.url(QStringLiteral("/files/script.xml.gz")).toUtf8() + "</BobScriptPath></BusiMsg>";
        } else {
            r.contentType = "application/octet-stream";
            r.body = plenvix::test::gzipBytes("<?xml version=\"1.0\" encoding=\"utf-8\"?><html xmlns=\"http://www.w3.org/1999/xhtml\">"
                                              "<head><title>Login</title></head><body><form action=\"/login\"/></body></html>");
        }
        return r;
    });

    struct Case {
        const char* name;
        QString server;
        QString title;
    };
    const QList<Case> cases = {
        {"captive portal page", portal.url(QStringLiteral("/hmu")), QStringLiteral("获取配置失败")},
        {"a gzipped login page as the script file", pageAsScript.url(QStringLiteral("/hmu")), QStringLiteral("获取配置失败")},
        {"stand-in answers", standIn.busiMsgUrl(), QStringLiteral("获取配置成功")},
        {"nobody listens", QStringLiteral("http://127.0.0.1:%1/hmu").arg(closedPort), QStringLiteral("获取配置失败")},
        {"peer never answers", silent.url(QStringLiteral("/hmu")), QStringLiteral("获取配置超时")},
    };
    NQConfigMainViewController::setRequestTimeoutMs(1500);
    showMenu();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserDefaults::standard().setString(c.server, DefaultsKeys::ServerAddress);
        tapUpdate();

        // Busy: the overlay over the whole navigation view, the navigation
        // controller's item busy, the menu's own button untouched.
        ProgressHUD* overlay = menu->hud();
        ASSERT_NE(overlay, nullptr);
        EXPECT_EQ(overlay->parentWidget(), navigation->view());
        EXPECT_TRUE(overlay->isShowing());
        ASSERT_NE(parentItem()->rightBarButtonItem(), nullptr);
        EXPECT_EQ(parentItem()->rightBarButtonItem()->title(), QStringLiteral("正在更新"));
        EXPECT_FALSE(parentItem()->rightBarButtonItem()->isEnabled());
        EXPECT_TRUE(parentItem()->hidesBackButton());
        EXPECT_EQ(menu->navigationItem()->rightBarButtonItem()->title(), QStringLiteral("更新配置"));
        EXPECT_TRUE(menu->navigationItem()->rightBarButtonItem()->isEnabled());

        ASSERT_TRUE(waitFor([] { return resultAlert() != nullptr; }, 15000));
        AlertView* alert = resultAlert();
        EXPECT_EQ(alert->title(), c.title);
        EXPECT_TRUE(alert->message().isEmpty());
        if (&c == &cases.front()) {
            // On this fresh home the default script stands in, unannounced.
            EXPECT_TRUE(waitFor([] { return NQPingConfig().rowCount() > 0; }));
        }
        EXPECT_EQ(alert->buttonTitles(), QStringList{"确定"});
        EXPECT_EQ(alert->delegate(), nullptr);
        EXPECT_FALSE(overlay->isShowing());
        EXPECT_EQ(parentItem()->rightBarButtonItem()->title(), QStringLiteral("更新配置"));
        EXPECT_TRUE(parentItem()->rightBarButtonItem()->isEnabled());
        EXPECT_FALSE(parentItem()->hidesBackButton());
        // One outcome per update.
        plenvix::test::spin(100);
        EXPECT_EQ(AlertView::visibleAlerts().size(), 1);
        EXPECT_TRUE(plenvix::test::clickAlertButton(alert, 0));
        plenvix::test::spin(10);
    }
    EXPECT_EQ(silent.requests().size(), 1);
}

// After the stand-in's answer the script it names is downloaded and stored:
// the menu's first list then shows its download group.
TEST_F(ConfigUpdateTest, TheUpdatedScriptShowsInTheLists)
{
    TestServerProcess standIn;
    ASSERT_TRUE(standIn.start()) << standIn.output().toStdString();
    UserDefaults::standard().setString(standIn.busiMsgUrl(), DefaultsKeys::ServerAddress);
    showMenu();
    tapUpdate();
    ASSERT_TRUE(waitFor([] { return resultAlert() != nullptr; }, 15000));
    EXPECT_EQ(resultAlert()->title(), QStringLiteral("获取配置成功"));
    EXPECT_TRUE(plenvix::test::clickAlertButton(resultAlert(), 0));
    ASSERT_TRUE(waitFor([] { return NQHttpRateConfig().rowCount() > 0; }, 15000));

    EXPECT_TRUE(plenvix::test::clickRow(menu->tableView(), {0, 0}));
    ASSERT_TRUE(waitFor([this] { return dynamic_cast<NQConfigListViewController*>(top()); }));
    auto* list = dynamic_cast<NQConfigListViewController*>(top());
    EXPECT_EQ(rowsOf(list->tableView()), QStringList{"📋  测试服务器下载|💡"});
}

// A peer on loopback answers the request with StatusCode 200 and the
// address of a script file that it serves late. "获取配置成功" comes only
// once that file has been fetched and stored; a file that is no script (an
// error page, a login page, garbage, a cut-off archive) is "获取配置失败",
// stores nothing of it, and on this fresh home the default script is there
// by the time the alert shows.
TEST_F(ConfigUpdateTest, UpdateIsAnnouncedOnlyOnceTheScriptIsStored)
{
    const QByteArray script = R"(<?xml version="1.0" encoding="utf-8"?>
<VedAzor><Active>
  <SilencePing ID="31" Name="served ping" Count="1" Timeout="3" OneClickTest="1" PackageSize="64" Loop="4"><Session DesName="S" Dest="127.0.0.9"/></SilencePing>
  <SilenceHttpRate ID="45" Name="served down"><Session DesName="d" Dest="http://127.0.0.1/d" TransMode="1"/></SilenceHttpRate>
</Active></VedAzor>)";
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        QString title;
    };
    const QList<Case> cases = {
        {"login page", 200, "<html><head><title>WLAN</title></head><body><form action=\"/login\"></form></body></html>",
         QStringLiteral("获取配置失败")},
        {"404", 404, "<html><body>Not Found</body></html>", QStringLiteral("获取配置失败")},
        {"garbage", 200, QByteArray(2048, '\x17'), QStringLiteral("获取配置失败")},
        {"cut-off gzip archive", 200, plenvix::test::gzipBytes(script).left(90), QStringLiteral("获取配置失败")},
        {"the script", 200, plenvix::test::gzipBytes(script), QStringLiteral("获取配置成功")},
        {"cut-off zlib archive after a script was stored", 200, plenvix::test::zlibBytes(script).chopped(5),
         QStringLiteral("获取配置失败")},
    };
    constexpr int kFileDelayMs = 700;
    const Case* current = nullptr;
    LoopbackHttpServer peer;
    peer.setHandler([&](const LoopbackHttpServer::Request& request) {
        LoopbackHttpServer::Response r;
        r.contentType = "application/octet-stream";
        if (request.method == "POST") {
            r.contentType = "text/xml; charset=utf-8";
            r.body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><BusiMsg><StatusCode>200</StatusCode><BobScriptPath>"
                     + peer.url(QStringLiteral("/scripts/s.xml.gz")).toUtf8() + "</BobScriptPath></BusiMsg>";
            return r;
        }
        r.status = current->status;
        r.body = current->body;
        r.delayMs = kFileDelayMs;
        return r;
    });
    ASSERT_TRUE(peer.isListening());
    UserDefaults::standard().setString(peer.url(QStringLiteral("/hmu")), DefaultsKeys::ServerAddress);
    showMenu();

    QList<QVariantMap> stored;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        current = &c;
        const qsizetype before = peer.requests().size();
        tapUpdate();
        // The file is asked for; while it is on its way nothing is announced.
        ASSERT_TRUE(waitFor([&] { return peer.requests().size() == before + 2; }, 10000));
        EXPECT_EQ(peer.requests().at(before + 1).method, QByteArray("GET"));
        plenvix::test::spin(kFileDelayMs / 2);
        EXPECT_EQ(resultAlert(), nullptr) << "announced before the script file came";
        EXPECT_TRUE(menu->hud() && menu->hud()->isShowing());

        ASSERT_TRUE(waitFor([] { return resultAlert() != nullptr; }, 15000));
        EXPECT_EQ(resultAlert()->title(), c.title);
        // What the alert says is already in the tables when it shows.
        const int served = NQPingConfig().rowCountWith(QStringLiteral("Name='served ping'"));
        if (c.title == QStringLiteral("获取配置成功")) {
            EXPECT_EQ(served, 1);
            EXPECT_EQ(NQHttpRateConfig().rowCountWith(QStringLiteral("Name='served down'")), 1);
            stored = db().queryArray(QStringLiteral("select * from Ping_Config order by _id"));
        } else if (stored.isEmpty()) {
            EXPECT_EQ(served, 0);
            EXPECT_GT(NQPingConfig().rowCount(), 0) << "the default script stands in on a fresh home";
        } else {
            EXPECT_EQ(db().queryArray(QStringLiteral("select * from Ping_Config order by _id")), stored);
        }
        EXPECT_TRUE(plenvix::test::clickAlertButton(resultAlert(), 0));
        plenvix::test::spin(10);
    }
    EXPECT_FALSE(stored.isEmpty());
}

TEST_F(ConfigUpdateTest, LeavingClearsTheNavigationButtonAndComingBackSetsAFreshOne)
{
    showMenu();
    BarButtonItem* first = parentItem()->rightBarButtonItem();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->title(), QStringLiteral("更新配置"));
    popTo(root.get());
    ASSERT_TRUE(waitFor([this] { return parentItem()->rightBarButtonItem() == nullptr; }));
    push(menu);
    BarButtonItem* second = parentItem()->rightBarButtonItem();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->title(), QStringLiteral("更新配置"));
    EXPECT_TRUE(second->isEnabled());
    // A new button, whose tap updates as the menu's own does.
    UserDefaults::standard().setString(QStringLiteral("http://127.0.0.1:%1/hmu").arg(plenvix::test::freeLoopbackPort()),
                                       DefaultsKeys::ServerAddress);
    ASSERT_NO_FATAL_FAILURE(tapUpdate());
    ASSERT_TRUE(waitFor([] { return resultAlert() != nullptr; }, 15000));
    EXPECT_EQ(resultAlert()->title(), QStringLiteral("获取配置失败"));
}
