/*
 * Lists the stored runs of one task type and opens the detail screen for the tapped one. It keeps
 * no runs: the row count, each cell and each tap ask a newly made task record, with the row number
 * as the position in the stored list.
 */
#include "ui/reports/NQReportListViewController.h"

#include "engine/NQTaskManager.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "ui/reports/NQReportDetailViewController.h"
#include "ui/reports/NQShownText.h"

#include <QLabel>

NQReportListViewController::NQReportListViewController(TableView::Style style)
    : TableViewController(style)
{
}

std::shared_ptr<NQTaskManager> NQReportListViewController::runAtRow(int row) const
{
    auto run = std::make_shared<NQTaskManager>();
    // The type is set before the move, so the record already has it when it looks for the
    // position.
    run->setTaskType(m_taskType);
    run->moveReportListToPosition(row);
    return run;
}

int NQReportListViewController::tableViewNumberOfRowsInSection(TableView*, int)
{
    return NQTaskManager().getTaskCount(m_taskType);
}

TableViewCell* NQReportListViewController::tableViewCellForRowAtIndexPath(TableView* table,
                                                                          const IndexPath& indexPath)
{
    TableViewCell* cell = table->dequeueReusableCellWithIdentifier(CellIdentifier);
    if (!cell)
        cell = new TableViewCell(TableViewCell::Style::Subtitle, CellIdentifier);
    // Set on new and reused cells alike, since every row leads to a detail screen.
    cell->setAccessoryType(TableViewCell::Accessory::DisclosureIndicator);
    const std::shared_ptr<NQTaskManager> run = runAtRow(indexPath.row);
    cell->textLabel()->setText(shownText(run->taskTypeName()));
    cell->detailTextLabel()->setText(shownText(run->desc()));
    return cell;
}

void NQReportListViewController::tableViewDidSelectRowAtIndexPath(TableView*, const IndexPath& indexPath)
{
    // The run at that position now: a run stored since the table loaded
    // moves the older ones down.
    const std::shared_ptr<NQTaskManager> run = runAtRow(indexPath.row);
    auto detail = std::make_shared<NQReportDetailViewController>(TableView::Style::Grouped);
    detail->setTaskType(m_taskType);
    detail->setTaskId(run->_id());
    detail->setTaskTypeId(run->taskTypeId());
    // All four values are handed over before the push, because the detail screen reads them when
    // its view loads. The record is shared, so it stays alive as long as that screen holds it.
    detail->setTaskManager(run);
    if (NavigationController* navigation = navigationController())
        navigation->pushViewController(detail, true);
}
