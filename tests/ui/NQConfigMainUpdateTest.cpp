// "更新配置" on the configuration menu against real peers: the test server
// stand-in answers (the script is then downloaded and stored), the server
// cannot be reached, or a peer takes the request and never answers. While
// the update runs the overlay covers the navigation view and the
// navigation controller's item is busy; each outcome ends in its alert.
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
        button->click();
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

    struct Case {
        const char* name;
        QString server;
        QString title;
    };
    const QList<Case> cases = {
        {"captive portal page", portal.url(QStringLiteral("/hmu")), QStringLiteral("获取配置失败")},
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
        alert->clickButtonAtIndex(0);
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
    resultAlert()->clickButtonAtIndex(0);
    ASSERT_TRUE(waitFor([] { return NQHttpRateConfig().rowCount() > 0; }, 15000));

    menu->tableView()->tapRowAtIndexPath({0, 0});
    ASSERT_TRUE(waitFor([this] { return dynamic_cast<NQConfigListViewController*>(top()); }));
    auto* list = dynamic_cast<NQConfigListViewController*>(top());
    EXPECT_EQ(rowsOf(list->tableView()), QStringList{"📋  测试服务器下载|💡"});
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
    EXPECT_TRUE(second->trigger());
    ASSERT_TRUE(waitFor([] { return resultAlert() != nullptr; }, 15000));
    EXPECT_EQ(resultAlert()->title(), QStringLiteral("获取配置失败"));
}
