/*
 * Fills a table from one fixed list of kinds and turns a tapped row into a pushed report list. The
 * row index is the only link between the two: the row count, the cell text and the tap all rely on
 * the order of kinds(), so moving an entry changes what a row shows and opens. The advanced flag
 * is read only for the row count, which is why the menu reloads its table on each appearance.
 */
#include "ui/reports/NQReportMainController.h"

#include "core/NQUtils.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TableViewCell.h"
#include "ui/reports/NQReportListViewController.h"

#include <QLabel>

const QList<NQReportMainController::Kind>& NQReportMainController::kinds()
{
    // Two blanks between the symbol and the word.
    static const QList<Kind> all = {
        {QStringLiteral("📘  网络测速"), 8, QStringLiteral("网络测速")},
        {QStringLiteral("📙  视频浏览"), 10, QStringLiteral("视频浏览")},
        {QStringLiteral("📓  网页浏览"), 4, QStringLiteral("网页浏览")},
        {QStringLiteral("📔  DNS"), 5, QStringLiteral("DNS")},
        {QStringLiteral("📔  PING"), 3, QStringLiteral("PING")},
        {QStringLiteral("📔  TraceRoute"), 11, QStringLiteral("TraceRoute")},
    };
    return all;
}

NQReportMainController::NQReportMainController()
    : TableViewController(TableView::Style::Plain)
{
}

void NQReportMainController::viewWillAppear(bool animated)
{
    TableViewController::viewWillAppear(animated);
    // The advanced functions may have been switched since the last time.
    tableView()->reloadData();
}

int NQReportMainController::tableViewNumberOfRowsInSection(TableView*, int)
{
    // With the flag on the menu has 6 rows, otherwise 3. The short form cuts the list off after
    // index 2, so the basic kinds must stay at the front of kinds().
    return NQUtils::isAdvanceFunction() ? int(kinds().size()) : BasicKindCount;
}

TableViewCell* NQReportMainController::tableViewCellForRowAtIndexPath(TableView* table, const IndexPath& indexPath)
{
    TableViewCell* cell = table->dequeueReusableCellWithIdentifier(CellIdentifier);
    if (!cell)
        cell = new TableViewCell(TableViewCell::Style::Default, CellIdentifier);
    // Set on every use: a cell handed out again has lost its accessory.
    cell->setAccessoryType(TableViewCell::Accessory::DisclosureIndicator);
    if (indexPath.row >= 0 && indexPath.row < kinds().size())
        cell->textLabel()->setText(kinds().at(indexPath.row).cellText);
    return cell;
}

void NQReportMainController::tableViewDidSelectRowAtIndexPath(TableView*, const IndexPath& indexPath)
{
    if (indexPath.row < 0 || indexPath.row >= kinds().size())
        return;
    const Kind& kind = kinds().at(indexPath.row);
    auto list = std::make_shared<NQReportListViewController>(TableView::Style::Plain);
    // Set before the push, because the list queries the store by this type as soon as its table
    // loads. Row 1, for example, opens a list of type 10.
    list->setTaskType(kind.taskType);
    list->navigationItem()->setTitle(kind.listTitle);
    if (NavigationController* navigation = navigationController())
        navigation->pushViewController(list, true);
}
