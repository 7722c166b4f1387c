// The indoor plans stored on the phone, one section per plan (oldest
// first) whose header shows the plan's name and time. A tap on a header
// unfolds the plan's time, place and coordinates (one plan at a time); the
// header's upload button, shown only while the plan has unsent snapshots,
// sends them; its menu button offers "删除" (at once, no question) and
// "详情" (the plan's test points). The bar button "全部删除" deletes every
// plan after a confirmation. The list is read again each time the screen
// appears and after each deletion.
#pragma once

#include "platform/ui/AlertView.h"
#include "platform/ui/TableViewController.h"
#include "reports/LogUploaderDelegate.h"
#include "reports/NQIndoorPlanClass.h"

class NQUIButton;

class NQHistoryPlanViewController : public TableViewController,
                                    public LogUploaderDelegate,
                                    public AlertViewDelegate {
    Q_OBJECT
public:
    static inline const QString DetailSegueIdentifier = QStringLiteral("historyDetailID");

    NQHistoryPlanViewController();

    const QList<QVariantMap>& planDataArray() const { return m_planDataArray; }
    int currentExpanseID() const { return m_currentExpanseID; }
    QVariantMap currentExpanseDic() const { return m_currentExpanseDic; }

    void doExpanseButton(NQUIButton* sender);
    void doUploadButton(NQUIButton* sender);
    // The popup menu under the button, at that point of the screen's view.
    void doDetailButton(NQUIButton* sender);
    void doDeleteTaskButton(NQUIButton* sender);
    void doDeleteAllAction();
    // The reload: every stored plan, then a redraw.
    void uploadTestData();

    void prepareForSegue(StoryboardSegue& segue, const QVariant& sender) override;

    int numberOfSectionsInTableView(TableView* tableView) override;
    int tableViewNumberOfRowsInSection(TableView* tableView, int section) override;
    TableViewCell* tableViewCellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    int tableViewHeightForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    int tableViewHeightForHeaderInSection(TableView* tableView, int section) override;
    QWidget* tableViewViewForHeaderInSection(TableView* tableView, int section) override;
    void tableViewDidSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;

    void onLogUploadStart() override;
    void onLogUploadFinished(const QVariantMap& counts) override;
    void onLogUploadSuccess() override;
    void onLogUploadFailed() override;

    void alertViewClickedButtonAtIndex(AlertView* alertView, int buttonIndex) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    void reloadLater();

    NQIndoorPlanClass m_store;
    QList<QVariantMap> m_planDataArray;
    int m_currentExpanseID = -1;
    QVariantMap m_currentExpanseDic;
    std::shared_ptr<LogUploaderDelegate> m_relay;
};
