#include "app/NQAppDelegate.h"

#include "app/MainStoryboard.h"
#include "core/DeviceInfo.h"
#include "core/NQUncaughtExceptionHandler.h"
#include "core/StorageCheck.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/names/HostLookup.h"
#include "platform/services/AnalyticsService.h"
#include "platform/services/FeedbackService.h"
#include "platform/services/MessagingService.h"
#include "platform/ui/Application.h"
#include "platform/ui/FirstFrame.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "reports/NQMonitorRadioPort.h"
#include "tasks/NQTaskClasses.h"

#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QIcon>
#include <QRandomGenerator>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcApp, "plenvix.app")

const QString NQAppDelegate::MessagingAppId = QStringLiteral("wx0a9b8c7d6e5f4a3b");
const QString NQAppDelegate::AnalyticsAppKey = QStringLiteral("a1b2c3d4e5f60718293a4b5c");
const QString NQAppDelegate::MapAccessKey = QStringLiteral("Kd8rTq2mXw5LpV9zHc4NjB7s");
const QString NQAppDelegate::UpdateParameter = QStringLiteral("TARGET_DRAVINA");
const QString NQAppDelegate::UpdateAlertTitle = QStringLiteral("检测到新版本，请升级。");
const QString NQAppDelegate::InstallManifestSettingKey = QStringLiteral("Install-Manifest-Address");
const QString NQAppDelegate::DefaultInstallManifest = QStringLiteral("https://127.0.0.1/qelo-dravina.plist");
const QString NQAppDelegate::IconPath = QStringLiteral(":/app/plenvix.svg");

NQAppDelegate::NQAppDelegate()
    : m_bundleVersion(DeviceInfo::getBuildVer())
{
    // Name lookups may start (again, for an application made anew in the
    // same process).
    HostLookup::applicationStarting();
    // However the application ends, the running test ends first.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &NQAppDelegate::applicationWillTerminate);
}

NQAppDelegate::~NQAppDelegate() = default;

void NQAppDelegate::setWindow(std::unique_ptr<Window> window)
{
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = std::move(window);
    // Closing the window ends the application: the running test ends while
    // its screen is still shown.
    if (m_window)
        m_window->installEventFilter(this);
}

bool NQAppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close && m_window && watched == m_window.get())
        applicationWillTerminate();
    return QObject::eventFilter(watched, event);
}

void NQAppDelegate::applicationWillTerminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    // No name lookup starts from here on, and none under way is waited for:
    // the tests end below, and the application's teardown then waits for
    // no name server.
    HostLookup::applicationEnding();
    Application::sharedApplication().notifyWillTerminate();
    UserDefaults::standard().synchronize();
}

void NQAppDelegate::closeApplication()
{
    applicationWillTerminate();
    if (m_window)
        m_window->close();
    // Also when an alert or another top-level window is still open.
    QCoreApplication::quit();
}

bool NQAppDelegate::didFinishLaunchingWithOptions(const QVariantMap&)
{
    Application& application = Application::sharedApplication();
    // The cell monitor parser behind every reader of the live radio state
    // (report records, base-station lookups, server queries, test-script
    // request); the parser itself starts on the first read.
    installRadioMonitorSeams();
    // The task records make the task object of each task-type code.
    installTaskClasses();

    // 1. The screen never dims or locks while the application runs.
    application.setIdleTimerDisabled(true);

    // 2. The window, white, key and visible.
    setWindow(std::make_unique<Window>());
    m_window->setWindowTitle(QStringLiteral("洛维克"));
    m_window->makeKeyAndVisible();
    // The icon (a vector picture, read through an image plugin) is not part
    // of the first frame; it is set just after it, before the screens that
    // draw it (asked for below) are shown.
    FirstFrame::whenDrawn(m_window.get(), [window = m_window.get()] {
        const QIcon icon(IconPath);
        QApplication::setWindowIcon(icon);
        window->setWindowIcon(icon);
    });
    connect(m_window.get(), &Window::minimizedChanged, &application, &Application::setWindowMinimized);
    connect(&application, &Application::willEnterForeground, this, &NQAppDelegate::applicationWillEnterForeground);

    // 3. The root navigation screen of the storyboard, without back swipe.
    Storyboard& board = MainStoryboard::registerScreens();
    std::shared_ptr<ViewController> root = board.instantiateViewControllerWithIdentifier(MainStoryboard::RootIdentifier);
    m_window->setRootViewController(root);
    if (auto* navigation = qobject_cast<NavigationController*>(root.get()))
        navigation->setInteractivePopGestureEnabled(false);

    // 7. Crash capture (installed now, so that a crash while the services
    // start is caught too).
    NQUncaughtExceptionHandler::setDefaultHandler();

    // 4-6, 8, 9. The outside services talk to the network and read the
    // device's identity, which the first frame does not need: they start
    // just after it, in their order.
    FirstFrame::whenDrawn(this, [this] { startServices(); });

    // Where nothing can be stored, every result would be lost without a
    // word: the tester is told which folder or file it is. The check opens
    // the database, which the first frame does not need: it runs just after.
    FirstFrame::whenDrawn(this, [] {
        const QStringList storageProblems = StorageCheck::problems();
        if (storageProblems.isEmpty())
            return;
        // The terminal gets the paths as they are, to be copied; only the
        // alert's text may wrap inside them.
        for (const QString& line : storageProblems)
            qCWarning(lcApp, "%s", qPrintable(line));
        auto* alert = new AlertView(QString(), StorageCheck::forAlert(storageProblems.join(QLatin1Char('\n'))), nullptr,
                                    QStringLiteral("确定"));
        alert->show();
    });
    return true;
}

void NQAppDelegate::startServices()
{
    // 4. Messaging service.
    MessagingService::sharedInstance().registerApp(MessagingAppId);

    // 5. Analytics service and its online parameters.
    AnalyticsService& analytics = AnalyticsService::sharedInstance();
    analytics.setCrashReportEnabled(false);
    analytics.startWithAppkey(AnalyticsAppKey, 0, QString());
    analytics.updateOnlineConfig();
    NotificationCenter::defaultCenter().addObserver(
        this, AnalyticsService::OnlineConfigDidFinishedNotification,
        [this](const Notification& notification) { onlineConfigCallBack(notification.userInfo); });

    // 6. Feedback service with the tester's contact.
    FeedbackService& feedback = FeedbackService::sharedInstance();
    feedback.setAppkey(AnalyticsAppKey);
    feedback.setUserInfo({{QStringLiteral("contact"),
                           QVariantMap{{QStringLiteral("phone"), DeviceInfo::getImsi()},
                                       {QStringLiteral("plain"), DeviceInfo::getImei()}}}});

    // 8. The crash text of an earlier run.
    NQUncaughtExceptionHandler::sharedInstance().sendPendingCrashReport();

    // 9. Map service; its answer is not looked at.
    MapService::sharedInstance().start(MapAccessKey, this);
}

bool NQAppDelegate::isNewerVersion(const QString& parameter, const QString& version)
{
    return QString::compare(parameter, version, Qt::CaseSensitive) > 0;
}

void NQAppDelegate::onlineConfigCallBack(const QVariantMap& userInfo)
{
    if (!userInfo.contains(UpdateParameter))
        return;
    const QString target = userInfo.value(UpdateParameter).toString();
    if (!isNewerVersion(target, m_bundleVersion))
        return;
    auto* alert = new AlertView(UpdateAlertTitle, QString(), this, QStringLiteral("确定"));
    alert->show();
}

QString NQAppDelegate::installLinkText(quint32 randomValue)
{
    QString manifest = UserDefaults::standard().stringForKey(InstallManifestSettingKey).trimmed();
    if (manifest.isEmpty())
        manifest = DefaultInstallManifest;
    return QStringLiteral("itms-services://?action=download-manifest&url=%1?%2").arg(manifest).arg(randomValue % 100000);
}

void NQAppDelegate::alertViewClickedButtonAtIndex(AlertView*, int)
{
    const QString link = installLinkText(QRandomGenerator::global()->generate());
    Application& application = Application::sharedApplication();
    if (application.openURL(QUrl(link)))
        return;
    // The desktop has no handler for the install scheme: open the manifest
    // address itself, where the package can be fetched.
    application.openURL(QUrl(link.mid(link.indexOf(QStringLiteral("url=")) + 4)));
}

void NQAppDelegate::applicationWillEnterForeground()
{
    AnalyticsService::sharedInstance().updateOnlineConfig();
}

bool NQAppDelegate::handleOpenURL(const QUrl& url)
{
    return MessagingService::sharedInstance().handleOpenURL(url);
}
