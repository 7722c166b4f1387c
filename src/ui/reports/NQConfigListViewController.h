// The configuration groups of one test type (made in code by the
// configuration menu, plain table): one row "📋  <group name>" per group of
// the script's active part, "💡" beside the group that on-demand tests of
// the type run. A tap chooses that group (the marks of the others are
// cleared); the detail button opens the group's detail screen. The screen
// keeps no rows: every table callback reads the store anew.
//
// Deleting a row is allowed only for targets the tester added (ping, DNS,
// traceroute), which this list never shows; the add-target form
// (onStartButtonClick) is reached by no control.
#pragma once

#include "platform/ui/TableViewController.h"

#include <QVariantMap>

class NQConfigListViewController : public TableViewController {
    Q_OBJECT
public:
    static inline const QString CellIdentifier = QStringLiteral("itemInfo");

    NQConfigListViewController();

    int taskType() const { return m_taskType; }
    void setTaskType(int taskType) { m_taskType = taskType; }

    // The add-target form: name, address and (traceroute) TTL.
    void onStartButtonClick();
    // Stores the form's values ("Name", "Dest", "TTL") as an added target
    // of the list's type (ping, DNS, traceroute) and reloads the table.
    void addCustomerTarget(const QVariantMap& values);
    // An alert titled with the message and one button "确定".
    void onEmpty(const QString& message);

    int tableViewNumberOfRowsInSection(TableView* tableView, int section) override;
    TableViewCell* tableViewCellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    void tableViewAccessoryButtonTappedForRowWithIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    bool tableViewCanEditRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    void tableViewCommitEditingStyle(TableView* tableView, EditingStyle style, const IndexPath& indexPath) override;

protected:
    void viewDidLoad() override;

private:
    int m_taskType = -1;
};
