// The neighbour-cell list (storyboard identifier "NQNeighborVCID", opened
// from the current-network screen's last row with the title "邻小区"): one
// section "邻小区: <n>" per neighbour cell that the radio monitor reported
// at its last parse, one row per value of that cell in the order its
// dictionary lists them (RSCP and RSRP with the unit dBm), and the time of
// the last update above the list.
//
// The rows are not copied: every table callback reads the monitor's
// neighbour list. The screen parses on every cell-monitor update; when the
// update brings no neighbour at all, the screen goes back (pops itself).
// Main thread only.
#pragma once

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <QLabel>
#include <QPointer>
#include <QVariantMap>

class NQNeighborViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
    Q_OBJECT
public:
    static inline const QString StoryboardIdentifier = QStringLiteral("NQNeighborVCID");
    static inline const QString CellIdentifier = QStringLiteral("Cell");
    static inline const QString SectionTitleFormat = QStringLiteral("邻小区: %1");
    static inline const QString UpdateTimeFormat = QStringLiteral("数据更新时间：%1");

    NQNeighborViewController();
    ~NQNeighborViewController() override;

    // The update: parse; with neighbours, renew the time and reload; with
    // none, leave the screen.
    void cellInfoCallBack();

    TableView* selfTableView() const { return m_table; }
    QLabel* updateTime() const { return m_updateTime; }
    // The text of a neighbour's value: "<value> dBm" for RSCP and RSRP.
    static QString detailText(const QString& key, const QVariant& value);

    int numberOfSectionsInTableView(TableView* tableView) override;
    int tableViewNumberOfRowsInSection(TableView* tableView, int section) override;
    QString tableViewTitleForHeaderInSection(TableView* tableView, int section) override;
    TableViewCell* tableViewCellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    QVariantMap neighbourAt(int section) const;

    QPointer<TableView> m_table;
    QPointer<QLabel> m_updateTime;
};
