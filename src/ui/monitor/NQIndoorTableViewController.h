// The indoor-survey menu "室内测试": a new plan, the plans stored on the
// phone and the survey history kept by the test server, each opened by its
// storyboard segue.
#pragma once

#include "platform/ui/TableViewController.h"

class NQIndoorTableViewController : public TableViewController {
    Q_OBJECT
public:
    static inline const QString StoryboardIdentifier = QStringLiteral("NQIndoorTableViewController");
    static inline const QString NewPlanSegue = QStringLiteral("NewTestPlan");
    static inline const QString LocalPlansSegue = QStringLiteral("HistoryTestPlan");
    static inline const QString SearchSegue = QStringLiteral("SearchSegueID");

    NQIndoorTableViewController();

    int tableViewNumberOfRowsInSection(TableView* tableView, int section) override;
    TableViewCell* tableViewCellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;

protected:
    void viewDidLoad() override;
};
