// A first start of the application as the README runs it: the launch with
// the real storyboard against the test server stand-in (its executable),
// nothing stored. The registration is presented; the tester enters a
// number, picks the home city and registers; the home screen then fetches
// the test script, and "一键测试" runs its download test against the
// stand-in to the end, whose results are then uploaded.
#include "AppTestSupport.h"
#include "UserInput.h"
#include "FreshDatabase.h"
#include "QtGTestPrinters.h"
#include "ScreenshotWhenAsked.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "app/NQAppDelegate.h"
#include "config/NQHttpRateConfig.h"
#include "core/DefaultsKeys.h"
#include "core/NQUtils.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/StorageState.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TextField.h"
#include "platform/ui/UIAnimation.h"
#include "platform/ui/Window.h"
#include "reports/NQReportHttpRate.h"
#include "reports/NQSilenceLogUploader.h"
#include "ui/measure/home/NQMainViewController.h"
#include "ui/reports/NQCityViewController.h"
#include "ui/reports/NQRegisterViewController.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QPushButton>
#include <gtest/gtest.h>

using plenvix::test::spin;
using plenvix::test::waitFor;

namespace {

class FirstStartTest : public FreshDatabase {
protected:
    void SetUp() override
    {
        FreshDatabase::SetUp();
        UIAnimation::setAnimationsEnabled(false);
        for (const QString& key : {DefaultsKeys::PhoneNumber, DefaultsKeys::PhoneLocationProv,
                                   DefaultsKeys::PhoneLocationCity, DefaultsKeys::PhoneLocationUpload,
                                   DefaultsKeys::UpdateConfigDate, DefaultsKeys::UpdateConfigCity,
                                   DefaultsKeys::RegistDate})
            UserDefaults::standard().removeObject(key);
        ASSERT_TRUE(server.start()) << serverLog().toStdString();
        UserDefaults::standard().setString(server.busiMsgUrl(), DefaultsKeys::ServerAddress);
        // This machine's network state is not the test's business.
        NQMainViewController::DeviceHooks hooks;
        hooks.reachability = [] { return NetworkReachability::ReachableViaWiFi; };
        NQMainViewController::setDeviceHooks(hooks);
    }
    void TearDown() override
    {
        NQSilenceLogUploader::sharedInstance().waitForIdle(30000);
        NQMainViewController::setDeviceHooks({});
        UserDefaults::standard().removeObject(DefaultsKeys::ServerAddress);
        server.stop();
        FreshDatabase::TearDown();
    }

    static AlertView* waitForAlert(const QString& message)
    {
        AlertView* found = nullptr;
        waitFor(
            [&] {
                for (AlertView* alert : AlertView::visibleAlerts())
                    if (alert->message() == message)
                        found = alert;
                return found != nullptr;
            },
            30000);
        return found;
    }

    // What the stand-in printed so far (one line per request).
    QString serverLog()
    {
        m_serverLog += QString::fromUtf8(server.output());
        return m_serverLog;
    }

    plenvix::test::TestServerProcess server;

private:
    QString m_serverLog;
};

} // namespace

TEST_F(FirstStartTest, RegistrationThenTheOneKeyTestRuns)
{
    FakeServices services;
    NQAppDelegate delegate;
    ASSERT_TRUE(delegate.didFinishLaunchingWithOptions());
    auto* root = qobject_cast<NavigationController*>(delegate.window()->rootViewController());
    ASSERT_NE(root, nullptr);
    auto* home = qobject_cast<NQMainViewController*>(root->viewControllers().value(0).get());
    ASSERT_NE(home, nullptr);

    // The registration covers the home screen.
    NQRegisterViewController* registration = nullptr;
    ASSERT_TRUE(waitFor([&] {
        auto* presented = qobject_cast<NavigationController*>(home->presentedViewController());
        registration = presented ? qobject_cast<NQRegisterViewController*>(presented->topViewController()) : nullptr;
        return registration && registration->isAppeared();
    }));
    auto* registrationNavigation = registration->navigationController();
    registration->currentText()->setText(QStringLiteral("13800138000"));

    EXPECT_TRUE(plenvix::test::clickRow(registration->selfUITableView(), {0, 1}));
    NQCityViewController* picker = nullptr;
    ASSERT_TRUE(waitFor([&] {
        picker = qobject_cast<NQCityViewController*>(registrationNavigation->topViewController());
        return picker && picker->isAppeared();
    }));
    EXPECT_TRUE(plenvix::test::clickRow(picker->selfTableView(), {1, 0})); // 北京市
    AlertView* confirm = waitForAlert(QStringLiteral("设置新的归属地为:北京市-北京市"));
    ASSERT_NE(confirm, nullptr);
    EXPECT_TRUE(plenvix::test::clickAlertButton(confirm, 1));
    ASSERT_TRUE(waitFor([&] { return registration->isAppeared(); }));

    EXPECT_TRUE(plenvix::test::clickReaches(registration->registerButton()));
    AlertView* registered = waitForAlert(QStringLiteral("\r\n注册成功！\r\n"));
    ASSERT_NE(registered, nullptr) << serverLog().toStdString();
    EXPECT_TRUE(plenvix::test::clickAlertButton(registered, 0));
    ASSERT_TRUE(waitFor([&] { return home->presentedViewController() == nullptr && home->isAppeared(); }));
    EXPECT_EQ(UserDefaults::standard().stringForKey(DefaultsKeys::PhoneNumber), QStringLiteral("13800138000"));
    EXPECT_EQ(NQUtils::getPhoneLocationCity(), QStringLiteral("北京市"));

    // The test script arrives from the stand-in.
    ASSERT_TRUE(waitFor([] { return NQHttpRateConfig().rowCount() > 0; }, 30000)) << serverLog().toStdString();
    ASSERT_TRUE(waitFor([&] { return !home->hud() || !home->hud()->isShowing(); }, 30000));

    // The page test measures its name lookup with the machine's own name
    // server, and the stand-in serves no video clip here (a failed video
    // starts a diagnosis that asks that server too): both targets are left
    // out, so the plan runs its download test alone.
    ASSERT_TRUE(NQDatabase::sharedInstance().execSql(QStringLiteral("delete from Http_Config")));
    ASSERT_TRUE(NQDatabase::sharedInstance().execSql(QStringLiteral("delete from Media_Config")));

    auto* oneKey = home->view()->findChild<QPushButton*>(QStringLiteral("onOneKeyBtnClick"));
    ASSERT_NE(oneKey, nullptr);
    EXPECT_TRUE(plenvix::test::clickReaches(oneKey));
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
    // Its first test, the download rate, runs on its live screen.
    ASSERT_TRUE(waitFor([&] {
        ViewController* top = root->topViewController();
        return top && top->storyboardIdentifier() == QLatin1String("NQSpeedTestViewController") && top->isAppeared();
    }));
    // The plan runs to its end and the results go to the stand-in.
    ASSERT_TRUE(waitFor(
        [] {
            return NQDatabase::sharedInstance().rowCount(
                       QStringLiteral("select count(*) from plan_config where planState=2"))
                > 0;
        },
        120000));
    EXPECT_EQ(NQDatabase::sharedInstance().rowCount(QStringLiteral("select count(*) from Report_HttpRate where STATE='1'")),
              1);
    ASSERT_TRUE(waitFor([&] { return root->topViewController() == home && home->isAppeared(); }));
    ASSERT_TRUE(waitFor([&] { return serverLog().contains(QStringLiteral("LogUploadRequest")); }, 30000))
        << serverLog().toStdString();
    EXPECT_TRUE(serverLog().contains(QStringLiteral("GET /download/104857600"))) << serverLog().toStdString();
}

namespace {

// Points the application's home at another folder for one test and back
// at the test's own home at the end, whatever happens in between.
class HomeSwitch {
public:
    explicit HomeSwitch(const QString& home) { moveTo(home); }
    ~HomeSwitch() { moveTo(plenvix::test::homeDir()); }

private:
    static void moveTo(const QString& home)
    {
        qputenv("PLENVIX_HOME", home.toUtf8());
        UserDefaults::standard().reload();
        NQDatabase::sharedInstance().reopen();
    }
};

// An alert's text without the zero-width spaces after path separators.
QString plain(AlertView* alert)
{
    return alert->message().remove(QChar(0x200B));
}

// Warnings printed to the terminal while it lives.
class WarningCapture {
public:
    WarningCapture()
    {
        s_lines = &m_lines;
        m_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            // Other threads may warn too.
            QMutexLocker lock(&s_mutex);
            if (s_lines && type == QtWarningMsg)
                s_lines->append(text);
        });
    }
    ~WarningCapture()
    {
        qInstallMessageHandler(m_previous);
        QMutexLocker lock(&s_mutex);
        s_lines = nullptr;
    }
    QStringList lines() const
    {
        QMutexLocker lock(&s_mutex);
        return m_lines;
    }

private:
    QStringList m_lines;
    static inline QMutex s_mutex;
    static inline QStringList* s_lines = nullptr;
    QtMessageHandler m_previous = nullptr;
};

AlertView* alertContaining(const QString& text, int boundMs = 10000)
{
    AlertView* found = nullptr;
    waitFor(
        [&] {
            for (AlertView* alert : AlertView::visibleAlerts())
                if (plain(alert).contains(text))
                    found = alert;
            return found != nullptr;
        },
        boundMs);
    return found;
}

} // namespace

// A home where nothing can be made (below a plain file, so that it holds
// for every user, root too): the start names the folders and the database,
// and the registration names the settings file instead of claiming success
// for a number that could not be kept.
TEST_F(FirstStartTest, UnwritableHomeIsNamedAndRegistrationDoesNotClaimSuccess)
{
    // A short path, as a tester's home would have.
    QTemporaryDir base(QDir::tempPath() + QStringLiteral("/plx-XXXXXX"));
    ASSERT_TRUE(base.isValid());
    const QString blocker = base.filePath(QStringLiteral("plain-file"));
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString home = blocker + QStringLiteral("/home");
    HomeSwitch switched(home);
    // Kept in memory only: the stand-in would register the number.
    UserDefaults::standard().setString(server.busiMsgUrl(), DefaultsKeys::ServerAddress);

    FakeServices services;
    NQAppDelegate delegate;
    ASSERT_TRUE(delegate.didFinishLaunchingWithOptions());
    AlertView* atStart = alertContaining(QStringLiteral("无法写入文件夹：") + home);
    ASSERT_NE(atStart, nullptr);
    EXPECT_TRUE(plain(atStart).contains(QStringLiteral("无法写入文件夹：") + home + QStringLiteral("/Documents")))
        << atStart->message().toStdString();
    EXPECT_TRUE(plain(atStart).contains(QStringLiteral("无法打开数据库：") + home + QStringLiteral("/Documents/data.sqlite")))
        << atStart->message().toStdString();
    saveScreenshotWhenAsked(delegate.window(), QStringLiteral("storage-alert-unwritable-home.png"));
    EXPECT_TRUE(plenvix::test::clickAlertButton(atStart, 0));

    auto* root = qobject_cast<NavigationController*>(delegate.window()->rootViewController());
    ASSERT_NE(root, nullptr);
    auto* mainScreen = qobject_cast<NQMainViewController*>(root->viewControllers().value(0).get());
    ASSERT_NE(mainScreen, nullptr);
    NQRegisterViewController* registration = nullptr;
    ASSERT_TRUE(waitFor([&] {
        auto* presented = qobject_cast<NavigationController*>(mainScreen->presentedViewController());
        registration = presented ? qobject_cast<NQRegisterViewController*>(presented->topViewController()) : nullptr;
        return registration && registration->isAppeared();
    }));
    UserDefaults::standard().setString(QStringLiteral("北京市"), DefaultsKeys::PhoneLocationProv);
    UserDefaults::standard().setString(QStringLiteral("北京市"), DefaultsKeys::PhoneLocationCity);
    registration->currentText()->setText(QStringLiteral("13800138000"));
    EXPECT_TRUE(plenvix::test::clickReaches(registration->registerButton()));
    AlertView* refused = alertContaining(QStringLiteral("\r\n无法写入设置文件：") + home + QStringLiteral("/settings.ini\r\n"));
    ASSERT_NE(refused, nullptr);
    saveScreenshotWhenAsked(delegate.window(), QStringLiteral("storage-alert-registration.png"));
    spin(500);
    for (AlertView* alert : AlertView::visibleAlerts())
        EXPECT_FALSE(alert->message().contains(QStringLiteral("注册成功"))) << alert->message().toStdString();
    EXPECT_EQ(serverLog().count(QStringLiteral("RCityRequest")), 0) << serverLog().toStdString();
    EXPECT_TRUE(plenvix::test::clickAlertButton(refused, 0));
}

// A settings file that cannot be parsed and a database file that is not
// one: the start names the copy of the settings and the database.
TEST_F(FirstStartTest, DamagedSettingsAndDatabaseAreNamedAtStart)
{
    {
        QFile settings(AppPaths::settingsFile());
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
        settings.write(QByteArray(300, '\0'));
        QFile database(m_path);
        ASSERT_TRUE(database.open(QIODevice::WriteOnly | QIODevice::Truncate));
        database.write(QByteArray(4096, 'x'));
    }
    UserDefaults::standard().reload();
    NQDatabase::sharedInstance().reopen(m_path);
    const QString copy = StorageState::damagedSettingsCopy();
    ASSERT_FALSE(copy.isEmpty());

    FakeServices services;
    NQAppDelegate delegate;
    WarningCapture terminal;
    ASSERT_TRUE(delegate.didFinishLaunchingWithOptions());
    AlertView* atStart = alertContaining(QStringLiteral("设置文件已损坏，已另存为：") + copy);
    ASSERT_NE(atStart, nullptr);
    EXPECT_TRUE(plain(atStart).contains(QStringLiteral("无法打开数据库：") + m_path)) << atStart->message().toStdString();
    EXPECT_FALSE(plain(atStart).contains(QStringLiteral("无法写入"))) << atStart->message().toStdString();
    // The alert's paths may wrap after each separator; the lines printed to
    // the terminal carry the paths as they are, so that a copied one works.
    EXPECT_TRUE(atStart->message().contains(QStringLiteral("/") + QChar(0x200B))) << atStart->message().toStdString();
    const QStringList printed = terminal.lines();
    EXPECT_TRUE(printed.contains(QStringLiteral("设置文件已损坏，已另存为：") + copy))
        << printed.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("无法打开数据库：") + m_path)) << printed.join(QLatin1Char('\n')).toStdString();
    for (const QString& line : printed)
        EXPECT_FALSE(line.contains(QChar(0x200B))) << line.toStdString();
    saveScreenshotWhenAsked(delegate.window(), QStringLiteral("storage-alert-damaged.png"));
    EXPECT_TRUE(plenvix::test::clickAlertButton(atStart, 0));
}
