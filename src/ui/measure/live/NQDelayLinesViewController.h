// The common part of the ping and DNS live screens: the target's name, the
// running counters of the current target in labels (answered, failed,
// average delay, loss, last delay, progress), the elapsed time, a delay
// chart and a list of time-stamped result lines, newest on top. Each screen
// writes its own lines and labels from its probe's events; this class lays
// them out and serves the list: one section, one row per line (one empty
// row before the first line), rows 18 points high, cells "itemInfo" in the
// value-1 style with a dark grey text of size 10 and no selection.
#pragma once

#include "platform/ui/TableView.h"
#include "ui/measure/live/NQBaseViewController.h"

#include <QStringList>

class NQLineChartView;
class NQNetWorkTypeLabel;
class NQTimerLabel;
class QLabel;

class NQDelayLinesViewController : public NQBaseViewController,
                                   public TableViewDataSource,
                                   public TableViewDelegate {
    Q_OBJECT
public:
    static constexpr int LineRowHeight = 18;
    static inline const QString LineCellIdentifier = QStringLiteral("itemInfo");
    static inline const QString ChartTitle = QStringLiteral("时延 (ms)");

    // The current time as "HH:mm:ss.SSS", the stamp of every line.
    static QString getTimeFormat();

    QLabel* hostName() const { return m_hostName; }
    QLabel* hostAddress() const { return m_hostAddress; }
    QLabel* successCnt() const { return m_successCnt; }
    QLabel* failureCnt() const { return m_failureCnt; }
    QLabel* avgDelay() const { return m_avgDelay; }
    QLabel* packageLost() const { return m_packageLost; }
    QLabel* pingDelay() const { return m_pingDelay; }
    QLabel* loopTimes() const { return m_loopTimes; }
    QLabel* taskElapse() const { return m_taskElapse; }
    NQLineChartView* lineChart() const { return m_lineChart; }
    TableView* resultTableView() const { return m_resultTableView; }
    NQTimerLabel* taskTimerLabel() const { return m_taskTimerLabel; }
    // Every line in arrival order.
    const QStringList& resultArray() const { return m_resultArray; }
    // The texts of the list's rows as shown, top row first.
    QStringList shownLines() const;

    int tableViewNumberOfRowsInSection(TableView* tableView, int section) override;
    TableViewCell* tableViewCellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    int tableViewHeightForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;

protected:
    // The screen's title and the captions beside its labels.
    struct Captions {
        QString screenTitle;
        QString success;
        QString failure;
        QString average;
        QString loss;
        QString delay;
        QString progress;
    };
    explicit NQDelayLinesViewController(Captions captions);

    void loadView() override;
    // The stop item, the chart's title and an empty list.
    void viewDidLoad() override;

    void appendResultLine(const QString& line);
    void reloadLines();

private:
    Captions m_captions;
    QStringList m_resultArray;

    QLabel* m_hostName = nullptr;
    QLabel* m_hostAddress = nullptr;
    QLabel* m_successCnt = nullptr;
    QLabel* m_failureCnt = nullptr;
    QLabel* m_avgDelay = nullptr;
    QLabel* m_packageLost = nullptr;
    QLabel* m_pingDelay = nullptr;
    QLabel* m_loopTimes = nullptr;
    QLabel* m_taskElapse = nullptr;
    NQTimerLabel* m_taskTimerLabel = nullptr;
    NQNetWorkTypeLabel* m_networkType = nullptr;
    NQLineChartView* m_lineChart = nullptr;
    TableView* m_resultTableView = nullptr;
};
