// The application delegate: the launch sequence (screen kept awake, window
// with the root navigation screen, the outside services in their order,
// crash capture and the crash text of an earlier run), the update check on
// the analytics service's online parameters, the return to the foreground,
// the end of the application (its window closed, or a request to end such
// as SIGTERM) and URLs handed to the application.
#pragma once

#include "platform/services/MapService.h"
#include "platform/ui/AlertView.h"

#include <QObject>
#include <QUrl>
#include <QVariantMap>
#include <memory>

class Window;

class NQAppDelegate : public QObject, public AlertViewDelegate, public MapServiceDelegate {
    Q_OBJECT
public:
    static const QString MessagingAppId;   // "wx0a9b8c7d6e5f4a3b"
    static const QString AnalyticsAppKey;  // "a1b2c3d4e5f60718293a4b5c"
    static const QString MapAccessKey;     // "Kd8rTq2mXw5LpV9zHc4NjB7s"
    static const QString UpdateParameter;  // "TARGET_DRAVINA"
    static const QString UpdateAlertTitle; // "检测到新版本，请升级。"
    static const QString InstallManifestSettingKey; // "Install-Manifest-Address"
    static const QString DefaultInstallManifest;
    static const QString IconPath; // the application's icon, a resource

    NQAppDelegate();
    ~NQAppDelegate() override;

    // The launch sequence; always true.
    bool didFinishLaunchingWithOptions(const QVariantMap& launchOptions = {});

    Window* window() const { return m_window.get(); }
    void setWindow(std::unique_ptr<Window> window);

    // The analytics service's online parameters have arrived.
    void onlineConfigCallBack(const QVariantMap& userInfo);
    void alertViewClickedButtonAtIndex(AlertView* alertView, int buttonIndex) override;
    void applicationWillEnterForeground();
    // The application ends: the running test is ended as the tester's stop
    // and leaving its screen end it, and the settings are written. Runs
    // once, however the end comes (window closed, closeApplication, quit).
    void applicationWillTerminate();
    // Ends the application as closing its window does (a request to end
    // from outside: SIGTERM, SIGINT, SIGHUP).
    void closeApplication();
    // A URL handed to the application (its scheme is the messaging
    // service's); returns the service's answer.
    bool handleOpenURL(const QUrl& url);

    // The version the update check compares with (the build's by default).
    QString bundleVersion() const { return m_bundleVersion; }
    void setBundleVersion(const QString& version) { m_bundleVersion = version; }

    // Text order, character by character: "1.10" sorts before "1.9".
    static bool isNewerVersion(const QString& parameter, const QString& version);
    // The install link with its random query number.
    static QString installLinkText(quint32 randomValue);

private:
    // The outside services (messaging, analytics, feedback, the crash text
    // of an earlier run, the map service), in their launch order.
    void startServices();

    bool eventFilter(QObject* watched, QEvent* event) override;

    std::unique_ptr<Window> m_window;
    QString m_bundleVersion;
    bool m_terminated = false;
};
