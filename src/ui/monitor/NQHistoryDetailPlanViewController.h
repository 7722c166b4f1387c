// The test points of one stored indoor plan, titled "测试地点列表": one
// section per point whose header shows its name and time; a tap on a header
// unfolds the point's snapshots (one point at a time), each row with the
// snapshot's time, its signal text and its photograph. Read only.
#pragma once

#include "platform/ui/TableViewController.h"
#include "reports/NQIndoorPlanClass.h"

class NQUIButton;

class NQHistoryDetailPlanViewController : public TableViewController {
    Q_OBJECT
public:
    static constexpr int RowHeight = 64;

    NQHistoryDetailPlanViewController();

    QVariantMap planDic() const { return m_planDic; }
    void setPlanDic(const QVariantMap& plan) { m_planDic = plan; }
    const QList<QVariantMap>& planDataArray() const { return m_planDataArray; }
    const QList<QVariantMap>& currentExpanseArray() const { return m_currentExpanseArray; }
    int currentExpanseID() const { return m_currentExpanseID; }

    void doExpanseButton(NQUIButton* sender);
    void uploadTestData();

    int numberOfSectionsInTableView(TableView* tableView) override;
    int tableViewNumberOfRowsInSection(TableView* tableView, int section) override;
    TableViewCell* tableViewCellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    int tableViewHeightForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    int tableViewHeightForHeaderInSection(TableView* tableView, int section) override;
    QWidget* tableViewViewForHeaderInSection(TableView* tableView, int section) override;
    void tableViewDidSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    NQIndoorPlanClass m_store;
    QVariantMap m_planDic;
    QList<QVariantMap> m_planDataArray;
    int m_currentExpanseID = -1;
    QVariantMap m_currentExpanseDic;
    QList<QVariantMap> m_currentExpanseArray;
};
