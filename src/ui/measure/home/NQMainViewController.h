// The home screen, first screen of the root navigation controller. From it
// the tester starts the one-key plan, the FTP test and the speed test,
// shares the download link, and opens the complaint form, the settings,
// the current-network screen, the function entry, the service configuration
// and the phone and network information. When it loads it creates the plan
// runners and starts the radio monitor, or presents the registration screen
// when no own phone number is stored; each time it has appeared it deletes
// the uploaded runs of earlier days and fetches the test script at most once
// per calendar day. It watches the accelerometer for a shake.
//
// It also carries the own-number prompt, the device and feature
// authorisation checks against the test server, and the result alerts of
// the registration upload that its retry dialogue starts.
//
// Screens it opens by storyboard identifier may be missing from the
// storyboard: the action then shows nothing and writes a log line.
#pragma once

#include "config/NQSessionConfigRequest.h"
#include "platform/net/system/NetworkManagerInfo.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/TextView.h"
#include "plans/NQPlanClassDelegate.h"
#include "ui/reports/NQIssueViewControllerDelegate.h"
#include "ui/reports/NQLogUploadViewController.h"

#include <QDateTime>
#include <QLabel>
#include <QPointer>
#include <QSize>
#include <functional>
#include <memory>

class BarButtonItem;
class NQMorePlansClass;
class NQOneKeyPlanClass;
class NQSilencePlan;
class NQMotionManager;
class QPushButton;

class NQMainViewController : public NQLogUploadViewController,
                             public AlertViewDelegate,
                             public NQSessionConfigRequestDelegate,
                             public NQIssueViewControllerDelegate,
                             public NQPlanClassDelegate {
    Q_OBJECT
public:
    // The screen's height on the 320-point design: down to its last line.
    static constexpr qreal DesignHeight = 500;
    // Alert tags.
    static constexpr int kPhoneNumberPromptTag = 100;
    static constexpr int kDeviceAuthTag = 101;
    static constexpr int kFeatureAuthTag = 102;
    static constexpr int kRegistFailedTag = 201;
    // Delay of a registration retry after "继续注册".
    static constexpr int kRegistRetryDelayMs = 100;
    // Shake limits (magnitude of the acceleration in g).
    static constexpr double kShakeLimit = 3.0;
    static constexpr double kShakeLimitTallPhone = 6.5;

    NQMainViewController();
    ~NQMainViewController() override;

    // Storyboard actions (the buttons of the screen).
    void onOneKeyBtnClick();
    void onNetworkTestBtnClick();
    void networkSpeedTestAction();
    void share();
    void feedbackAction();
    void SystemSettingsAction();
    void CurrentNetworkAction();
    void FunctionEntryAction();
    void FunctionConfigAction();
    void bsMapButtonAction();

    // Shows the "网络错误，请检查网络设置。" alert and returns false when the
    // network is not reachable.
    bool isNetworkActive();
    // The daily test-script fetch.
    void updateConfig();
    // Deletes the uploaded runs started before today with their results.
    void deleteUploadedReportBeforeToday();

    // Shake detection.
    void startAccelerometer();
    void outputAccelertionData(double x, double y, double z);
    void shakeEvent();
    void applicationWillResignActive();
    void applicationDidBecomeActive();
    // The magnitude above which an acceleration is a shake, for a screen of
    // that many pixels.
    static double shakeLimitForScreenPixels(const QSize& pixels);

    // Refreshes the home-city line.
    void notificationAction();
    void setDeviceInfo() {}

    // Device authorisation before use, and authorisation of the
    // base-station map, with their continuations on the main thread.
    void isAuth();
    void authSuccess(const QString& result);
    void isAuthFeature();
    void authSuccessFeature(const QString& result);

    // Operations kept for the screens that may call them.
    void startSilencePlan();
    void downloadConfig();
    void playShakeSound();
    void onReportUploadFinished(const QString& replyText);
    void NQIssueViewControllerUpload() override;

    // A finished one-key or FTP plan shows the diagnosis results, if any.
    void onPlanFinish(QObject* plan, const QVariantMap& param) override;

    // The registration upload's events (replacing the base's reactions).
    void onLogUploadStart() override;
    void onLogUploadSuccess() override;
    void onLogUploadFailed() override;
    void onLogUploadTimeout() override;

    // Test-script request events.
    void onSessionConfigRequestStart() override;
    void onSessionConfigRequestSuccess() override;
    void onSessionConfigRequestFailed() override;
    void onSessionConfigRequestTimeout() override;

    // Alerts whose delegate is the home screen.
    void alertViewClickedButtonAtIndex(AlertView* alertView, int buttonIndex) override;
    void didPresentAlertView(AlertView* alertView);
    void alertViewDidDismissWithButtonIndex(AlertView* alertView, int buttonIndex) override;

    void prepareForSegue(StoryboardSegue& segue, const QVariant& sender) override;

    // Outlets.
    QLabel* locationLabel() const { return m_locationLabel; }
    QLabel* companyLabel() const { return m_companyLabel; }
    QLabel* rightLabel() const { return m_rightLabel; }
    QLabel* logoImageView() const { return m_logoImageView; }
    TextView* deviceInfoTextView() const { return m_deviceInfoTextView; }
    NQMotionManager* motionManager() const { return m_motionManager; }
    // The plan runners, made on first use (not at start: each reads the
    // database and the live radio state).
    NQOneKeyPlanClass* oneKeyPlanClass();
    NQMorePlansClass* morePlanClass();
    NQSilencePlan* silencePlanClass();
    // The running test-script request (null when none was started).
    NQSessionConfigRequest* configRequest() const { return m_configRequest; }

    // What the screen reads from the device, replaceable by tests: the
    // network's reachability, the start of the radio monitor, and the city
    // of the live radio state after a refresh.
    struct DeviceHooks {
        std::function<NetworkReachability()> reachability;
        std::function<void()> startRadioMonitor;
        std::function<QString()> currentCity;
        std::function<QSize()> screenPixels;
    };
    static void setDeviceHooks(const DeviceHooks& hooks);
    static DeviceHooks defaultDeviceHooks();

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    // Instantiates the identifier and pushes it (animated); null, with a
    // log line, when the storyboard has no such screen.
    std::shared_ptr<ViewController> pushScreen(const QString& identifier);
    Storyboard* mainStoryboard() const;
    void presentRegistration();
    void startRadioMonitor();
    void refreshLocationLabel();
    void showPhoneNumberPrompt(const QString& invalidEntry = QString());
    void showAlert(AlertView* alert);
    void showContextMenu(const QPoint& at);
    // The plan starts of the buttons, on the screen's runners.
    void startOneKeyPlan();
    void startFtpPlan();
    void startSpeedPlan();
    void startSilencePlanRun();
    // The application ends while the day's test-script update runs.
    void updateCutShortByEnd();
    // The day's update told its outcome: its date is stored (unless the
    // application's end cut it short) and the overlay goes.
    void updateConfigEnded();

    QPointer<QLabel> m_locationLabel;
    QPointer<QLabel> m_companyLabel;
    QPointer<QLabel> m_rightLabel;
    QPointer<QLabel> m_logoImageView;
    QPointer<TextView> m_deviceInfoTextView;
    NQMotionManager* m_motionManager = nullptr;
    // Children of the screen: they live as long as it does.
    NQOneKeyPlanClass* m_oneKeyPlanClass = nullptr;
    NQMorePlansClass* m_morePlanClass = nullptr;
    NQSilencePlan* m_silencePlanClass = nullptr;
    QPointer<NQSessionConfigRequest> m_configRequest;
    // The moment and the city of the running update, stored as its date
    // and city once it tells its outcome.
    QDateTime m_updateStartedAt;
    QString m_updateCity;
    // The application's end came while the update ran.
    bool m_updateCutShort = false;
};
