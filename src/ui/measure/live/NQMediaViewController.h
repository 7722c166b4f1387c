// The live screen of the video test (task type 10; storyboard identifier =
// class name), and the stage of the test: the video probe plays each
// target's stream into the screen's player view ("playerView") and drives
// its waiting spinner ("waitingActivityIndicator"), both read by name.
// Value views show the current, average and peak rate, the connect delay
// and the number of stalls; labels the playback position, the length and
// the target's name; a progress bar the share played.
//
// The video task does not step by itself: 1.0 s after each finished session
// the screen gives the stored row a serial and, when its rate is below the
// operator's threshold, runs a diagnosis (ping, DNS and traceroute to the
// same target, under a progress overlay) before it asks for the next
// target. The test counts as started at the first session start. At the
// end the diagnosis result screen follows when the diagnosis runner holds
// results. The stop item stays offered during a diagnosis: it ends the
// diagnosis (what it stored stays) and the test. Main thread only; no
// delayed step runs after a cancel.
#pragma once

#include "plans/NQAnalyzerPlanDelegate.h"
#include "platform/foundation/ReceiverTimer.h"
#include "platform/ui/ProgressHUD.h"
#include "ui/measure/live/NQBaseViewController.h"

#include <QPointer>
#include <QVariantMap>
#include <memory>

class ActivityIndicatorView;
class NQAnalyzerPlan;
class NQInfoView;
class NQNetWorkTypeLabel;
class NQPlayerView;
class ProgressView;
class QLabel;

class NQMediaViewController : public NQBaseViewController, public NQAnalyzerPlanDelegate {
    Q_OBJECT
    Q_PROPERTY(QObject* playerView READ playerViewObject)
    Q_PROPERTY(QObject* waitingActivityIndicator READ waitingActivityIndicatorObject)
public:
    static inline const QString StoryboardIdentifier = QStringLiteral("NQMediaViewController");
    static constexpr int NextStepDelayMs = 1000;
    static constexpr int CloseDelayMs = 2000;
    static inline const QString FinishedText = QStringLiteral("测试完成");
    // The end text when a video of the test could not be played (its row is
    // stored with zero rates), instead of the finished text.
    static inline const QString FailedText = QStringLiteral("视频浏览失败");

    NQMediaViewController();
    ~NQMediaViewController() override;

    void onStartButtonClick() override;
    // Also before the first video has started (the stop item has no title
    // yet): a test under way ends as the stop ends it.
    void stopRunningTest() override;

    // Task events.
    void onTaskStart(const QVariantMap& info) override;
    void onTaskInfo(const QVariantMap& info) override;
    void onTaskSessionStart(const QVariantMap& info) override;
    void onTaskSessionFinish(const QVariantMap& info) override;
    void onTaskSessionError(const QVariantMap& info) override;
    void onTaskFinish(const QVariantMap& info) override;
    void onTaskCancel(const QVariantMap& info) override;

    // Every button of the screen's alerts pops an auto-back screen.
    void alertViewClickedButtonAtIndex(AlertView* alertView, int buttonIndex) override;

    // Diagnosis events.
    void onAnalyzerPlanStart(QObject* plan, const QVariantMap& param) override;
    void onAnalyzerPlanFinish(QObject* plan, const QVariantMap& param) override;

    // Steps of the run (delayed calls of the screen; public for tests).
    void runNextSessionDelay();
    void startAnalyzer(const QString& url, int wsno, const QString& name);
    void showFinishAlert();

    // What the screen shows (tests and screenshots read these).
    NQPlayerView* playerView() const { return m_playerView; }
    ActivityIndicatorView* waitingActivityIndicator() const { return m_waitingActivityIndicator; }
    NQInfoView* currentSpeed() const { return m_currentSpeed; }
    NQInfoView* avgSpeed() const { return m_avgSpeed; }
    NQInfoView* maxSpeed() const { return m_maxSpeed; }
    NQInfoView* connDelay() const { return m_connDelay; }
    NQInfoView* cacheCount() const { return m_cacheCount; }
    QLabel* startLabel() const { return m_startLabel; }
    QLabel* endLabel() const { return m_endLabel; }
    QLabel* taskName() const { return m_taskName; }
    ProgressView* fileProgress() const { return m_fileProgress; }
    bool isFirstSession() const { return m_isFirstSession; }
    // True once a video of this test could not be played.
    bool hasFailedSession() const { return failureNoted(); }
    const QVariantMap& finishDic() const { return m_finishDic; }
    ProgressHUD* hud() const { return m_hud; }
    NQAnalyzerPlan* analyzerPlan() const { return m_analyzerPlan.get(); }

protected:
    // Leaving the screen while the test runs stops it, as the stop item does.
    bool endsTestWhenLeft() const override { return true; }
    // Running: from the task's start (the first video is still being
    // resolved, asked for its size or opened) until its end.
    bool testIsRunning() const override;
    void loadView() override;
    void viewDidLoad() override;
    void stopForCannotRun(const QVariantMap& info) override;

private:
    QObject* playerViewObject() const;
    QObject* waitingActivityIndicatorObject() const;
    void runNextSession();

    // True before the first video has started while the task runs.
    bool startingUp() const;

    bool m_isFirstSession = true;
    bool m_taskStarted = false;
    bool m_ended = false;
    QVariantMap m_finishDic;
    ReceiverTimer m_stepTimer;
    std::shared_ptr<NQAnalyzerPlan> m_analyzerPlan;
    QPointer<ProgressHUD> m_hud;

    NQPlayerView* m_playerView = nullptr;
    ActivityIndicatorView* m_waitingActivityIndicator = nullptr;
    NQInfoView* m_currentSpeed = nullptr;
    NQInfoView* m_avgSpeed = nullptr;
    NQInfoView* m_maxSpeed = nullptr;
    NQInfoView* m_connDelay = nullptr;
    NQInfoView* m_cacheCount = nullptr;
    QLabel* m_startLabel = nullptr;
    QLabel* m_endLabel = nullptr;
    QLabel* m_taskName = nullptr;
    ProgressView* m_fileProgress = nullptr;
    NQNetWorkTypeLabel* m_networkType = nullptr;
};
