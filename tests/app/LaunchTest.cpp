#include "AppTestSupport.h"
#include "UserInput.h"
#include "WaitFor.h"

#include "app/MainStoryboard.h"
#include "app/NQAppDelegate.h"
#include "core/NQUncaughtExceptionHandler.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/FirstFrame.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include <QFile>

using plenvix::test::spin;
using plenvix::test::waitFor;

namespace {
void writeCrashFile(const QString& text)
{
    ASSERT_TRUE(NQUncaughtExceptionHandler::writeCrashText(text));
}

// Launches and waits for the first frame, after which the outside services
// have been started.
bool launch(NQAppDelegate& delegate)
{
    return delegate.didFinishLaunchingWithOptions() && waitFor([] { return !FirstFrame::isAwaited(); });
}
} // namespace

// Just after the first frame the launch calls the outside services in
// their fixed order, with the keys
// and the tester's contact, posts the crash text of an earlier run, and
// leaves the window showing the root navigation screen.
TEST(Launch, ServicesAreCalledInTheLaunchOrder)
{
    FakeServices services;
    UserDefaults::standard().setString(QStringLiteral("13800000000"), QStringLiteral("Phone-Number"));
    writeCrashFile(QStringLiteral("crash of an earlier run"));

    NQAppDelegate delegate;
    ASSERT_TRUE(launch(delegate));
    EXPECT_EQ(ServiceCallLog::shared().lines(),
              (QStringList{"messaging.registerApp wx0a9b8c7d6e5f4a3b", "analytics.setCrashReportEnabled false",
                           "analytics.start a1b2c3d4e5f60718293a4b5c 0 -", "analytics.updateOnlineConfig",
                           "feedback.setAppkey a1b2c3d4e5f60718293a4b5c", "feedback.setUserInfo",
                           "feedback.post user_reply", "map.start Kd8rTq2mXw5LpV9zHc4NjB7s"}));

    const QVariantMap contact = services.feedback->userInfo().value("contact").toMap();
    EXPECT_EQ(contact.value("phone").toString(), "13800000000");
    EXPECT_EQ(contact.value("plain").toString().size(), 36);
    ASSERT_EQ(services.feedback->posts().size(), 1);
    EXPECT_EQ(services.feedback->posts()[0],
              (QVariantMap{{"content", "crash of an earlier run"}, {"gender", ""}, {"age_group", ""},
                           {"type", "user_reply"}}));
    EXPECT_TRUE(NQUncaughtExceptionHandler::isInstalled());
    EXPECT_EQ(services.map->generalDelegate(), &delegate);
    EXPECT_TRUE(Application::sharedApplication().isIdleTimerDisabled());

    Window* window = delegate.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isKeyWindow());
    auto* root = qobject_cast<NavigationController*>(window->rootViewController());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->storyboardIdentifier(), MainStoryboard::RootIdentifier);
    EXPECT_FALSE(root->isInteractivePopGestureEnabled());
    ASSERT_NE(root->topViewController(), nullptr);
    EXPECT_EQ(root->topViewController()->storyboardIdentifier(), MainStoryboard::HomeIdentifier);
    EXPECT_TRUE(waitFor([&] { return root->topViewController()->isAppeared(); }));
}

// The crash text goes out once: deleted after delivery, so a second launch
// posts nothing; a post that was not delivered keeps it for the next launch.
TEST(Launch, CrashTextIsPostedOnceAndDeletedOnlyWhenDelivered)
{
    FakeServices services;
    const QString path = NQUncaughtExceptionHandler::crashFilePath();
    writeCrashFile(QStringLiteral("first crash"));

    services.feedback->setDelivers(false);
    {
        NQAppDelegate delegate;
        ASSERT_TRUE(launch(delegate));
        ASSERT_TRUE(waitFor([&] { return services.feedback->completed() == 1; }));
    }
    EXPECT_TRUE(QFile::exists(path)) << "an undelivered crash text is kept";

    services.feedback->setDelivers(true);
    {
        NQAppDelegate delegate;
        ASSERT_TRUE(launch(delegate));
        ASSERT_TRUE(waitFor([&] { return services.feedback->completed() == 2; }));
    }
    EXPECT_FALSE(QFile::exists(path));
    {
        NQAppDelegate delegate;
        ASSERT_TRUE(launch(delegate));
        spin(100);
    }
    EXPECT_EQ(services.feedback->posts().size(), 2);
    EXPECT_EQ(services.feedback->posts()[1].value("content").toString(), "first crash");
}

// A text that is not UTF-8 is neither posted nor deleted.
TEST(Launch, UnreadableCrashFileStays)
{
    FakeServices services;
    QFile file(NQUncaughtExceptionHandler::crashFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\xff\xfe\xfa broken");
    file.close();
    NQAppDelegate delegate;
    ASSERT_TRUE(launch(delegate));
    spin(50);
    EXPECT_TRUE(services.feedback->posts().isEmpty());
    EXPECT_TRUE(file.exists());
}

// The update check compares the online parameter with the version as text.
TEST(Launch, UpdateCheckComparesVersionsAsText)
{
    struct Case {
        const char* parameter;
        const char* version;
        bool alert;
    };
    const Case cases[] = {{"1.10", "1.9", false}, {"2.0", "1.9", true}, {"1.9", "1.9", false},
                          {"1.9.1", "1.9", true}, {"0.9", "1.0", false}, {"", "1.0", false}};
    FakeServices services;
    NQAppDelegate delegate;
    ASSERT_TRUE(launch(delegate));
    for (const Case& c : cases) {
        delegate.setBundleVersion(QString::fromLatin1(c.version));
        services.analytics->deliverOnlineConfig({{"TARGET_DRAVINA", QString::fromLatin1(c.parameter)}});
        AlertView* alert = AlertView::topAlert();
        EXPECT_EQ(alert != nullptr, c.alert) << c.parameter << " against " << c.version;
        if (alert) {
            EXPECT_EQ(alert->title(), "检测到新版本，请升级。");
            EXPECT_TRUE(alert->message().isEmpty());
            EXPECT_EQ(alert->buttonTitles(), QStringList{"确定"});
            alert->dismissWithClickedButtonIndex(0, false);
        }
    }
    services.analytics->deliverOnlineConfig({{"OTHER", "9.9"}});
    EXPECT_EQ(AlertView::topAlert(), nullptr) << "a missing parameter shows nothing";
}

// The update alert's button opens the install link; a desktop without a
// handler for its scheme gets the manifest address instead.
TEST(Launch, UpdateAlertOpensTheInstallLink)
{
    FakeServices services;
    QList<QUrl> opened;
    Application::sharedApplication().setURLOpener([&](const QUrl& url) {
        opened.append(url);
        return url.scheme() != "itms-services";
    });
    NQAppDelegate delegate;
    ASSERT_TRUE(launch(delegate));
    delegate.setBundleVersion("1.0");
    services.analytics->deliverOnlineConfig({{"TARGET_DRAVINA", "2.0"}});
    ASSERT_NE(AlertView::topAlert(), nullptr);
    EXPECT_TRUE(plenvix::test::clickAlertButton(AlertView::topAlert(), 0));
    Application::sharedApplication().setURLOpener({});

    ASSERT_EQ(opened.size(), 2);
    const QString link = opened[0].toString();
    const QString prefix = "itms-services://?action=download-manifest&url=https://127.0.0.1/qelo-dravina.plist?";
    ASSERT_TRUE(link.startsWith(prefix)) << link.toStdString();
    bool number = false;
    const int random = link.mid(prefix.size()).toInt(&number);
    EXPECT_TRUE(number);
    EXPECT_GE(random, 0);
    EXPECT_LT(random, 100000);
    EXPECT_EQ(opened[1].toString(), link.mid(link.indexOf("url=") + 4));
    EXPECT_EQ(NQAppDelegate::installLinkText(4294967295u).right(6), "?67295");
}

// Coming back to the foreground asks for the online parameters again; URLs
// handed to the application go to the messaging service.
TEST(Launch, ForegroundAsksAgainAndURLsGoToMessaging)
{
    FakeServices services;
    NQAppDelegate delegate;
    ASSERT_TRUE(launch(delegate));
    EXPECT_EQ(services.analytics->updateRequests(), 1);
    Application::sharedApplication().setWindowMinimized(true);
    EXPECT_EQ(services.analytics->updateRequests(), 1);
    Application::sharedApplication().setWindowMinimized(false);
    EXPECT_EQ(services.analytics->updateRequests(), 2);

    EXPECT_TRUE(delegate.handleOpenURL(QUrl("wx0a9b8c7d6e5f4a3b://oauth?code=1")));
    EXPECT_FALSE(delegate.handleOpenURL(QUrl("https://example.invalid/")));
    EXPECT_EQ(services.messaging->handledURLs().size(), 2);
}
