// The live screen of the HTTP rate tests (task types 8 download and 9
// upload; storyboard identifier = class name). Before the first rate session
// it pings the first target (the pre-test ping) and keeps the average delay
// as its text property "PINGDELAY", which the rate probes read from it and
// store in every result row ("0", no answer, makes every session fail at
// once). While the sessions run a speed gauge, a current-rate panel, average
// and peak panels per direction, a progress bar and one info line show the
// progress. At the end the last download result is tested against the
// operator's threshold; a poor result gets a serial and starts a diagnosis
// (ping, DNS and traceroute to the same target) before the end alert, and
// the diagnosis result screen follows the end alert.
//
// A stop before the first session has started (during the pre-test ping or
// the short wait after it) stops the ping, starts no session and ends the
// test as cancelled, as a stop during a transfer does. A pre-test ping that
// the system refuses an ICMP socket ends the test the same way, before any
// session and with no result row, but shows the ping test's "无法PING"
// alert with the reason and how to allow pinging. When the first target has
// no usable address there is no server to ping: the first session starts at
// once and refuses it (the test cannot run, see NQBaseViewController).
//
// The figures (current rate, gauge, progress, the average and peak panels)
// are those of the target the screen names: each target starts them from
// nothing, so a failed target shows its own zeros beside its reason, never
// an earlier target's peak. The diagnosis overlay covers the screen, not
// its bar: "返回", shown once the task has finished, leaves during the
// diagnosis too, which ends the diagnosis as a stop does (what it stored
// stays) and shows neither the end alert nor the result screen.
#pragma once

#include "config/NQSessionConfigRequest.h"
#include "engine/NQSessionClassDelegate.h"
#include "plans/NQAnalyzerPlanDelegate.h"
#include "platform/foundation/ReceiverTimer.h"
#include "platform/ui/ProgressHUD.h"
#include "ui/measure/live/NQBaseViewController.h"

#include <QDateTime>
#include <QPointer>
#include <QVariantMap>
#include <functional>
#include <memory>

class AlertView;
class NQAnalyzerPlan;
class NQGaugeView;
class NQInfoView;
class NQNetWorkTypeLabel;
class NQReportHttpRate;
class NQSessionHttpPing;
class NQTimerLabel;
class ProgressView;
class QLabel;

class NQSpeedTestViewController : public NQBaseViewController,
                                  public NQSessionClassDelegate,
                                  public NQSessionConfigRequestDelegate,
                                  public NQAnalyzerPlanDelegate {
    Q_OBJECT
    Q_PROPERTY(QString PINGDELAY READ PINGDELAY WRITE setPINGDELAY)
public:
    static inline const QString StoryboardIdentifier = QStringLiteral("NQSpeedTestViewController");
    static constexpr int CloseDelayMs = 3000;
    static constexpr int PingStartDelayMs = 100;
    static constexpr int FirstSessionDelayMs = 300;
    static constexpr int SameDayConfigDelayMs = 2000;
    static constexpr int ConfigAnsweredDelayMs = 100;
    static inline const QString ConfigOverlayText = QStringLiteral("正在配置最优服务器， 请稍后。");
    static inline const QString FinishedText = QStringLiteral("网络测速已完成");
    // The end text of a test of which a transfer failed (its row is stored
    // with the failed state), instead of the finished text.
    static inline const QString FailedText = QStringLiteral("网络测速失败");
    // Why every transfer of a test failed at once: the pre-test ping had
    // no answer from the server.
    static inline const QString PingNoAnswerText = QStringLiteral("PING测速服务器无应答");

    NQSpeedTestViewController();
    ~NQSpeedTestViewController() override;

    bool isUpload() const { return m_isUpload; }
    void setIsUpload(bool upload) override { m_isUpload = upload; }
    QString PINGDELAY() const { return m_pingDelay; }
    void setPINGDELAY(const QString& delay) { m_pingDelay = delay; }

    // The stop item's operation.
    void onStartButtonClick() override;

    // Task events.
    void onTaskStart(const QVariantMap& info) override;
    void onTaskInfo(const QVariantMap& info) override;
    void onTaskSessionFinish(const QVariantMap& info) override;
    void onTaskFinish(const QVariantMap& info) override;
    void onTaskCancel(const QVariantMap& info) override;

    // The end of the pre-test ping.
    void onSessionFinish(const QVariantMap& info) override;
    // The pre-test ping was refused its ICMP socket: the test ends before
    // any rate session, with the reason and how to allow pinging.
    void onSessionError(const QVariantMap& info) override;

    // Diagnosis events.
    void onAnalyzerPlanStart(QObject* plan, const QVariantMap& param) override;
    void onAnalyzerPlanFinish(QObject* plan, const QVariantMap& param) override;

    // Steps of the run (delayed calls of the screen; public for tests).
    void beforeRunTaskNextSession();
    void runNextSessionBg();
    void showFinishAlert();
    void startAnalyzer(const QString& url, int wsno, const QString& name);

    // The test-script refresh: once a day, or again when the city changed,
    // asks the server for the script under the overlay, then runs the
    // pre-test ping; otherwise the ping follows 2 s later. No start of the
    // screen calls it.
    void updateConfig();
    void onSessionConfigRequestStart() override;
    void onSessionConfigRequestSuccess() override;
    void onSessionConfigRequestFailed() override;
    void onSessionConfigRequestTimeout() override;
    // The running script request (null when none was started).
    NQSessionConfigRequest* configRequest() const { return m_configRequest; }
    // Where the refresh reads the current city (the radio monitor by
    // default); tests replace it.
    static void setCityReader(std::function<QString()> reader);

    // What the screen shows (tests and screenshots read these).
    QString infoText() const;
    QString serverAddressText() const;
    float progress() const;
    NQGaugeView* gaugeView() const { return m_gaugeView; }
    NQInfoView* speedView() const { return m_speed; }
    NQInfoView* downloadAverageView() const { return m_totalDownloadSizeLabel; }
    NQInfoView* downloadPeakView() const { return m_totalFileSizeLabel; }
    NQInfoView* uploadAverageView() const { return m_avgSpeed; }
    NQInfoView* uploadPeakView() const { return m_maxSpeed; }
    NQInfoView* pingInfoView() const { return m_pingInfoView; }
    NQTimerLabel* taskTimerLabel() const { return m_taskTimerLabel; }
    ProgressHUD* hud() const { return m_hud; }
    const QVariantMap& dicDNPara() const { return m_dicDNPara; }
    NQSessionHttpPing* httpPing() const { return m_httpPing.get(); }
    // The alert of a refused pre-test ping (null when none was shown).
    AlertView* failureAlert() const { return m_failureAlert; }
    NQAnalyzerPlan* analyzerPlan() const { return m_analyzerPlan.get(); }
    // True once the first rate session was asked for.
    bool sessionsStarted() const { return m_sessionsStarted; }
    // True once a transfer of this test failed (failureReason(): the first
    // reason given).
    bool hasFailedSession() const { return failureNoted(); }

protected:
    void loadView() override;
    void viewDidLoad() override;
    // Popped during its diagnosis: the diagnosis ends.
    void viewWillDisappear(bool animated) override;
    void stopForCannotRun(const QVariantMap& info) override;

private:
    void initGauge();
    void setInfoText(const QString& text);
    // The end of the test as the alert and the info line say it.
    QString endText() const;
    // The direction of a target row: download when its TransMode is "1".
    static bool isUploadRow(const class NQConfigTable* row);
    // Ends the test as cancelled before any session ran.
    void cancelBeforeSessions();
    // The diagnosis test of the last download result; false when none runs.
    bool testDownloadResult();
    // The overlay of the script refresh, on the navigation controller.
    void showConfigOverlay();
    void configAnswered();
    // A transfer failed: the direction's average shows what is stored (0).
    void noteFailedSession(const QString& reason);

    // The end shown for a refused pre-test ping.
    void showPingRefusal();
    // The figures follow the current session: a session not seen before
    // (another target) starts them from nothing, and the name line names
    // its target.
    void followSession();
    void showTargetName(const class NQConfigTable* row);
    void resetFigures();

    bool m_isUpload = false;
    QString m_pingDelay;
    QVariantMap m_pingRefusal; // the pre-test ping's error event, when it came
    QPointer<AlertView> m_failureAlert;
    std::shared_ptr<NQSessionHttpPing> m_httpPing;
    QVariantMap m_dicDNPara;
    std::shared_ptr<NQAnalyzerPlan> m_analyzerPlan;
    QPointer<ProgressHUD> m_hud;
    QPointer<NQSessionConfigRequest> m_configRequest;
    ReceiverTimer m_configTimer;
    QDateTime m_configStartedAt; // the refresh under way: stored with its city once it told its outcome
    QString m_configCity;
    ReceiverTimer m_pingTimer;
    ReceiverTimer m_sessionTimer;
    bool m_pingFinished = false;
    bool m_sessionsStarted = false;
    bool m_stoppedBeforeSessions = false;
    bool m_cancelShown = false;
    // The session whose figures are shown: its record and its target row.
    const void* m_shownSession = nullptr;
    const void* m_shownRow = nullptr;

    NQGaugeView* m_gaugeView = nullptr;
    NQInfoView* m_speed = nullptr;
    NQInfoView* m_totalDownloadSizeLabel = nullptr;
    NQInfoView* m_totalFileSizeLabel = nullptr;
    NQInfoView* m_avgSpeed = nullptr;
    NQInfoView* m_maxSpeed = nullptr;
    NQInfoView* m_pingInfoView = nullptr;
    QLabel* m_serverAddressLabel = nullptr;
    QLabel* m_taskInfoTextView = nullptr;
    ProgressView* m_progressBar = nullptr;
    NQTimerLabel* m_taskTimerLabel = nullptr;
    NQNetWorkTypeLabel* m_networkTypeLabel = nullptr;
    QLabel* m_currSpeedLabel = nullptr;
};
