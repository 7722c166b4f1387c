// The live screen of the HTTP page test (task type 4; storyboard identifier
// = class name). It lists the task's targets with their state and delays
// (waiting, under test, opened or failed), shows the delays of the target
// under test, opens every page that was fetched once more in an in-app page
// view, and decides when the next target runs: the page task leaves that
// to its screen. After each page it gives the stored row a serial; a page
// slower than the operator's threshold gets a diagnosis (ping, DNS and
// traceroute to the same target, under a progress overlay) before the next
// target, and the diagnosis result screen follows the end of the test.
//
// The page view's load ends by its watchdog (more than 2 s after the load
// was asked for); when the view reports the page loaded before that, the
// interval is the page's web delay ("WEBVIEWDELAY"), shown in the list and
// stored with the row, "--" while it is not known. A threshold of 0 (none
// stored) starts no diagnosis.
//
// Main thread only; every delayed step is tied to the screen and none runs
// after a cancel.
#pragma once

#include "plans/NQAnalyzerPlanDelegate.h"
#include "platform/foundation/ReceiverTimer.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TableView.h"
#include "ui/measure/live/NQBaseViewController.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <memory>

class NQAnalyzerPlan;
class NQDesignCanvas;
class NQNetWorkTypeLabel;
class NQReportHttp;
class NQTimerLabel;
class QFrame;
class QLabel;
class WebPage;

class NQHttpViewController : public NQBaseViewController,
                             public NQAnalyzerPlanDelegate,
                             public TableViewDataSource,
                             public TableViewDelegate {
    Q_OBJECT
public:
    static inline const QString StoryboardIdentifier = QStringLiteral("NQHttpViewController");
    static constexpr int LabelUpdateDelayMs = 100;
    static constexpr int NextStepDelayMs = 1000;
    static constexpr int WatchdogTickMs = 500;
    static constexpr int WatchdogLimitMs = 2000;
    static constexpr int FinishAlertDelayMs = 700;
    static constexpr int CloseDelayMs = 3000;
    // The text of a delay that is not known.
    static inline const QString MissingValue = QStringLiteral("--");

    NQHttpViewController();
    ~NQHttpViewController() override;

    // Task events.
    void onTaskStart(const QVariantMap& info) override;
    void onTaskInfo(const QVariantMap& info) override;
    void onTaskSessionStart(const QVariantMap& info) override;
    void onTaskSessionFinish(const QVariantMap& info) override;
    void onTaskFinish(const QVariantMap& info) override;
    void onTaskCancel(const QVariantMap& info) override;
    // The stop, also while a diagnosis runs between two pages: the
    // diagnosis ends with the test (what it stored stays).
    void onStartButtonClick() override;

    // Diagnosis events.
    void onAnalyzerPlanStart(QObject* plan, const QVariantMap& param) override;
    void onAnalyzerPlanFinish(QObject* plan, const QVariantMap& param) override;

    // Steps of the run (delayed calls of the screen; public for tests).
    void updateParaLabel(const QVariantMap& info);
    void webViewLoadingTime();
    void runNextSessionDelay(const std::shared_ptr<NQReportHttp>& report);
    void startAnalyzer(const QString& url, int wsno, const QString& name);
    void showFinishAlert();

    // The rate text of bytes per second ("%.2f bps", "Kbps", "Mbps").
    static QString getSpeedRateDisplayFmt(double bytesPerSecond);
    // The page view's User-Agent for a row's comment: "(null)" removed, the
    // page fetch's default comment when nothing is left.
    static QString userAgentForComment(const QString& comment);

    // Table.
    int tableViewNumberOfRowsInSection(TableView* tableView, int section) override;
    TableViewCell* tableViewCellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    int tableViewHeightForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;

    // What the screen shows (tests and screenshots read these).
    const QList<QVariantMap>& resultArray() const { return m_resultArray; }
    const QVariantMap& finishedDic() const { return m_finishedDic; }
    TableView* resultTableView() const { return m_resultTableView; }
    QLabel* urlTextView() const { return m_urlTextView; }
    QLabel* packageDelayLabel() const { return m_packageDelayLabel; }
    QLabel* pageDelayLabel() const { return m_pageDelayLabel; }
    QLabel* pageDelayMark() const { return m_pageDelayMark; }
    QLabel* webViewDelay() const { return m_webViewDelay; }
    QLabel* webDelayMark() const { return m_webDelayMark; }
    NQTimerLabel* taskTimerLabel() const { return m_taskTimerLabel; }
    // The page view (made at the first page shown; null until then or
    // without the web engine).
    WebPage* wkWebView() const;
    ProgressHUD* hud() const { return m_hud; }
    NQAnalyzerPlan* analyzerPlan() const { return m_analyzerPlan.get(); }
    QString UAcomment() const { return m_UAcomment; }
    bool isFirstSession() const { return m_isFirstSession; }
    // Slides of the view at later session starts.
    int transitionCount() const { return m_transitionCount; }
    // True while the page view's watchdog runs.
    bool isPageViewLoading() const { return m_webviewTimer.isActive(); }

protected:
    // Leaving the screen while the test runs stops it, as the stop item does.
    bool endsTestWhenLeft() const override { return true; }
    void loadView() override;
    void viewDidLoad() override;
    void stopForCannotRun(const QVariantMap& info) override;

private:
    void initResultArray();
    void reloadTable();
    void pushTransition();
    void loadPageView(const std::shared_ptr<NQReportHttp>& report, const QString& userAgent);
    void clearPageView();
    // The page view stops loading and reports nothing more.
    void stopPageView();
    void pageViewLoaded(bool ok);
    void stepLater(const std::shared_ptr<NQReportHttp>& report);
    void runNextSession();
    std::shared_ptr<NQReportHttp> finishedReport() const;

    QList<QVariantMap> m_resultArray;
    QVariantMap m_finishedDic;
    QElapsedTimer m_startWebDate;
    ReceiverTimer m_webviewTimer;
    ReceiverTimer m_stepTimer;
    bool m_pageViewListening = false;
    bool m_ended = false;
    // What the rows of pages not fetched say once the run has stopped
    // (cancelled, or unable to run); empty while it runs.
    QString m_unfinishedText;
    bool m_isFirstSession = true;
    int m_transitionCount = 0;
    QString m_UAcomment;
    std::shared_ptr<NQAnalyzerPlan> m_analyzerPlan;
    QPointer<ProgressHUD> m_hud;

    QWidget* m_content = nullptr;
    NQDesignCanvas* m_canvas = nullptr;
    NQTimerLabel* m_taskTimerLabel = nullptr;
    NQNetWorkTypeLabel* m_networkTypeLabel = nullptr;
    QLabel* m_urlTextView = nullptr;
    QLabel* m_packageDelayMark = nullptr;
    QLabel* m_packageDelayLabel = nullptr;
    QLabel* m_pageDelayLabel = nullptr;
    QLabel* m_pageDelayMark = nullptr;
    QLabel* m_webViewDelay = nullptr;
    QLabel* m_webDelayMark = nullptr;
    QFrame* m_selfWebView = nullptr;
    std::unique_ptr<WebPage> m_wkWebView;
    // The web engine could not be loaded: no page view is tried again.
    bool m_pageViewFailed = false;
    TableView* m_resultTableView = nullptr;
};
