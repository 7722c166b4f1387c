// The report list: the stored runs of one task type, newest first, without
// the runs of silent plans (the diagnosis and its kin). Each row shows the
// run's test item name above its start time; a tap opens the run's detail.
//
// Made in code, by the report menu or as the second page of a test-type
// page, which set the task type before the screen is shown. The list reads
// the store each time its table loads (every row and every tap makes its
// own task record and query, nothing is cached) and writes nothing; runs
// stored while it is open appear once the table reloads.
#pragma once

#include "platform/ui/TableViewController.h"

#include <memory>

class NQTaskManager;

class NQReportListViewController : public TableViewController {
    Q_OBJECT
public:
    static inline const QString CellIdentifier = QStringLiteral("itemInfo");

    explicit NQReportListViewController(TableView::Style style = TableView::Style::Plain);

    // The NQTaskType code of the runs shown; set once, before the screen is
    // shown.
    int taskType() const { return m_taskType; }
    void setTaskType(int taskType) { m_taskType = taskType; }

    // The run at a row, read from the store now (a record past the last row
    // has absent fields).
    std::shared_ptr<NQTaskManager> runAtRow(int row) const;

    int tableViewNumberOfRowsInSection(TableView* tableView, int section) override;
    TableViewCell* tableViewCellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;

private:
    int m_taskType = 0;
};
