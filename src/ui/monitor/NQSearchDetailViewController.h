// One plan of the server's survey history, titled "测试地点列表": its test
// points as sections (a tap on a header opens the point, closing any other)
// and, under the open point, its snapshots with their time, the signal
// text and the photograph. Photographs are fetched from their addresses
// each time their row is built, with a time-out; one that cannot be
// fetched shows a placeholder.
#pragma once

#include "platform/ui/TableViewController.h"

#include <QVariantMap>

class NQUIButton;
class QNetworkAccessManager;

class NQSearchDetailViewController : public TableViewController {
    Q_OBJECT
public:
    static constexpr int RowHeight = 64;
    static constexpr int PhotoTimeoutMs = 10000;

    NQSearchDetailViewController();

    QVariantMap planDic() const { return m_planDic; }
    void setPlanDic(const QVariantMap& plan) { m_planDic = plan; }
    int currentExpanseID() const { return m_currentExpanseID; }
    // Photograph fetches still running.
    int pendingPhotos() const { return m_pending; }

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
    QVariantList points() const;
    void loadPhoto(TableViewCell* cell, const QString& address);

    QVariantMap m_planDic;
    int m_currentExpanseID = -1;
    QVariantMap m_currentExpanseDic;
    QNetworkAccessManager* m_network = nullptr;
    int m_pending = 0;
};
