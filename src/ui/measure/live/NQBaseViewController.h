// The base of every live test screen: the screen that a plan runner pushes
// for one running task, shows the task's events while it runs and closes the
// test when it ends. It carries what the runner hands over before the push
// (the task record and the auto-back flag) and the behaviour every live
// screen shares:
//   - the stop item (right bar item): its title is also the run state, empty
//     before the task starts, "停止测试" while it runs, the end title after;
//   - the started, cancelled and finished states of the bar (back button
//     hidden while running, stop item enabled or not);
//   - the cancel alert (tag 2, button "确定"), whose button pops an auto-back
//     screen;
//   - the end alert: none on an auto-back screen, which pops itself; else a
//     message without buttons that closes itself after the screen's delay.
//   - a test of which a part cannot run here (a missing module, a target
//     without a usable address or file: NQCannotRun) ends at the task's
//     error with nothing stored: the ended state titled "测试失败" and the
//     alert "无法测试" (button "确定") naming what is missing and why; its
//     button pops an auto-back screen.
// The end verdict, one rule for every live screen: a run whose stored result
// rows failed (every row, or it stored none), or of which the screen heard a
// failure, ends as failed: the title item "测试失败" and the screen's failed
// text with the first failure's reason under it (in the interface's words),
// never "完成". The rows are read one turn of the event loop after the
// task's end, so that a probe that stores its row right after its end event
// is counted.
// A stop while the title is empty cancels nothing; otherwise it cancels the
// task (its probe stops and the task reports the cancel at once) and deletes
// the task's row. Leaving the screen (popped off its navigation stack) while
// the test runs stops it the same way on a screen that says so
// (endsTestWhenLeft), without the cancel alert, since the tester has gone;
// elsewhere it cancels nothing. Main thread only.
#pragma once

#include "platform/ui/AlertView.h"
#include "platform/ui/ViewController.h"
#include "plans/NQLiveScreen.h"

#include <QPointer>
#include <functional>
#include <memory>

class BarButtonItem;
class NQTaskBaseClass;
class NQTaskManager;

class NQBaseViewController : public ViewController, public NQLiveScreen, public AlertViewDelegate {
    Q_OBJECT
public:
    // The tag of every live screen's cancel alert.
    static constexpr int CancelAlertTag = 2;
    // The tag and title of the alert of a test that cannot run.
    static constexpr int CannotRunAlertTag = 3;
    static inline const QString CannotRunTitle = QStringLiteral("无法测试");
    static inline const QString RunningTitle = QStringLiteral("停止测试");
    static inline const QString FinishedTitle = QStringLiteral("测试完成");
    static inline const QString CancelledTitle = QStringLiteral("测试取消");
    // The stop item's title after a test whose result was stored as failed.
    static inline const QString FailedTitle = QStringLiteral("测试失败");

    NQBaseViewController();
    ~NQBaseViewController() override;

    std::shared_ptr<NQTaskManager> taskManager() const { return m_taskManager; }
    void setTaskManager(const std::shared_ptr<NQTaskManager>& taskManager) override;
    bool isAutoBack() const { return m_isAutoBack; }
    void setIsAutoBack(bool autoBack) override { m_isAutoBack = autoBack; }

    // The task object of the record (its taskClass), or null.
    NQTaskBaseClass* taskObject() const;
    // The stop item; exists once the view has loaded.
    BarButtonItem* stopItem() const { return m_stopItem; }

    // The stop operation, target of the stop item.
    virtual void onStartButtonClick();
    // The stop item's operation while it reads "停止测试" and is enabled.
    void stopRunningTest() override;

    // A part of the test cannot run (NQCannotRun): the test ends as above.
    // Other task errors change nothing here.
    void onTaskError(const QVariantMap& info) override;

    // The alert shown by showEndAlert() while it is up (tests read it).
    AlertView* endAlert() const { return m_endAlert; }
    AlertView* cancelAlert() const { return m_cancelAlert; }
    // The alert of a test that cannot run, while it is up.
    AlertView* cannotRunAlert() const { return m_cannotRunAlert; }

    void alertViewClickedButtonAtIndex(AlertView* alertView, int buttonIndex) override;

    // Whether the screen heard of a failure of its run, and the first
    // failure's reason in the interface's words (empty when none was given).
    bool failureNoted() const { return m_failureNoted; }
    QString failureReason() const { return m_failureReason; }

    // Fills a screen that shows no task with a few sample rows of a running
    // test (the screenshot command); a screen without one shows as loaded.
    virtual void showSampleRun() {}

protected:
    // Makes the stop item; a screen that overrides it calls this first.
    void viewDidLoad() override;
    // A screen popped while its test runs stops the test (endsTestWhenLeft).
    void viewWillDisappear(bool animated) override;
    // Whether the screen is being popped: the navigation controller has
    // already taken it off its stack (a screen pushed over it leaves it
    // there). Called from viewWillDisappear().
    bool isBeingPopped() const;
    // Whether leaving this screen while its test runs ends the test.
    virtual bool endsTestWhenLeft() const { return false; }
    // Whether a test runs that leaving the screen, the window's close or a
    // signal ends: here, while the stop item reads "停止测试" and is enabled.
    virtual bool testIsRunning() const;
    // What the stop does once it is taken: the task cancelled (it reports
    // the cancel before this returns), then the task's rows closed (a run
    // without a result is deleted: NQStoppedRun::close).
    void cancelRun();

    // Back button hidden, stop item enabled and titled "停止测试".
    void showRunningState();
    // Back button shown, stop item titled and enabled as given.
    void showEndedState(const QString& stopTitle, bool stopEnabled);
    // The cancel alert: the title, no message, "确定", this screen as
    // delegate, tag 2.
    void showCancelAlert(const QString& title);
    // The end of the test: pops an auto-back screen at once; otherwise shows
    // the message in an alert without title and buttons and closes it after
    // closeDelayMs (performDismiss). Returns true when the alert was shown.
    bool showEndAlert(const QString& message, int closeDelayMs);
    // Closes the end alert (the one-shot timer's work).
    static void performDismiss(AlertView* alert);
    // Pops this screen (animated) when it is the top of its navigation.
    void popSelf();
    // A screen stops what it runs of its own (clocks, spinners, delayed
    // steps) when its test cannot run; called before the ended state.
    virtual void stopForCannotRun(const QVariantMap&) {}
    // The alert of a test that cannot run (what onTaskError shows).
    void showCannotRunAlert(const QVariantMap& info);

    // ---- the end verdict ----
    // A failure the screen heard of while the run went on (a failed
    // transfer, a refused ping); the first reason given is the one told.
    void noteFailure(const QString& reason = QString());
    // The reason of one failed target of a run that may still succeed: told
    // only when the run's rows fail (the first reason given).
    void noteReason(const QString& reason);
    // Whether the run failed: a failure was noted, or its stored rows say
    // so. Read once the run has ended (endRunThen has read the rows).
    bool runFailed() const;
    // The title item at the end: "测试失败" or "测试完成".
    QString endTitle() const { return runFailed() ? FailedTitle : FinishedTitle; }
    // The screen's finished text, or its failed text with the first
    // failure's reason on the line under it.
    QString endText(const QString& finishedText, const QString& failedText) const;
    // The task has ended (onTaskFinish): reads the run's rows once this
    // turn of the event loop is over, then calls show, which shows the end
    // with the verdict.
    void endRunThen(std::function<void()> show);

private:
    std::shared_ptr<NQTaskManager> m_taskManager;
    bool m_isAutoBack = false;
    BarButtonItem* m_stopItem = nullptr;
    bool m_left = false;
    QPointer<AlertView> m_endAlert;
    QPointer<AlertView> m_cancelAlert;
    QPointer<AlertView> m_cannotRunAlert;
    bool m_failureNoted = false;
    QString m_failureReason;
    // The rows' verdict, once read at the end (-1: not read).
    int m_rowsFailed = -1;
};
