// The live screen of the traceroute test (task type 11; storyboard
// identifier = class name). Each hop the probe reports becomes a row of the
// list, oldest on top: hop number, address, "<ms> ms" and a green mark, or
// "*" as address and delay with a red mark for a hop that did not answer.
// Above the list the name of the target being traced. The list keeps the
// hops of every target of the task; it is reloaded 0.1 s after each hop.
//
// At the end the latest stored traceroute result tells success from
// failure: a result with STATE "0" titles the stop item "测试失败" and,
// 0.7 s later, shows the end alert "路由浏览失败" (else "测试完成" and
// "路由浏览完成"), which closes after 3 s; an auto-back screen pops at once.
// The cancel alert is "路由浏览已取消".
#pragma once

#include "platform/ui/TableView.h"
#include "ui/measure/live/NQBaseViewController.h"

#include <QList>
#include <QVariantMap>

class NQNetWorkTypeLabel;
class NQTimerLabel;
class QLabel;

class NQTraceRouteViewController : public NQBaseViewController,
                                   public TableViewDataSource,
                                   public TableViewDelegate {
    Q_OBJECT
public:
    static inline const QString StoryboardIdentifier = QStringLiteral("NQTraceRouteViewController");
    static inline const QString FailedTitle = QStringLiteral("测试失败");
    static constexpr int ReloadDelayMs = 100;
    static constexpr int FinishAlertDelayMs = 700;
    static constexpr int CloseDelayMs = 3000;

    NQTraceRouteViewController();

    void onTaskStart(const QVariantMap& info) override;
    void onTaskInfo(const QVariantMap& info) override;
    void onTaskFinish(const QVariantMap& info) override;
    void onTaskCancel(const QVariantMap& info) override;

    // Reloads the list.
    void updateTableView();
    // The end alert, by the latest stored result.
    void showFinishAlert();

    QLabel* urlTextView() const { return m_urlTextView; }
    TableView* resultTableView() const { return m_resultTableView; }
    NQTimerLabel* taskTimerLabel() const { return m_taskTimerLabel; }
    // Every hop received, in arrival order.
    const QList<QVariantMap>& resultArray() const { return m_resultArray; }

    int tableViewNumberOfRowsInSection(TableView* tableView, int section) override;
    TableViewCell* tableViewCellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    int tableViewHeightForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;

    void showSampleRun() override;

    // The delay figure of a hop row (without its unit).
    static QString shownDelay(const QVariantMap& hop);

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    // True when the latest stored traceroute result failed.
    static bool latestResultFailed();

    QList<QVariantMap> m_resultArray;
    QLabel* m_urlTextView = nullptr;
    TableView* m_resultTableView = nullptr;
    NQTimerLabel* m_taskTimerLabel = nullptr;
    NQNetWorkTypeLabel* m_networkType = nullptr;
};
