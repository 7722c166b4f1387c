/*
 * Drives a fixed menu from one table, kEntries: the row count, the cell texts and the segue
 * performed on a tap are all read from it by row index. Adding or reordering entries there
 * therefore changes the whole menu consistently.
 */
#include "ui/monitor/NQIndoorTableViewController.h"

#include "platform/ui/TableViewCell.h"

#include <QLabel>

namespace {
const QString kCell = QStringLiteral("Cell");

struct Entry {
    const char* text;
    // Points at the identifier instead of copying it, so the string is read at the tap and not
    // while static objects are still being initialised.
    const QString* segue;
};

const Entry kEntries[] = {
    {"新建测试计划", &NQIndoorTableViewController::NewPlanSegue},
    {"本机测试计划", &NQIndoorTableViewController::LocalPlansSegue},
    {"历史测试计划", &NQIndoorTableViewController::SearchSegue},
};
} // namespace

NQIndoorTableViewController::NQIndoorTableViewController()
    : TableViewController(TableView::Style::Plain)
{
}

void NQIndoorTableViewController::viewDidLoad()
{
    TableViewController::viewDidLoad();
    setTitle(QStringLiteral("室内测试"));
}

int NQIndoorTableViewController::tableViewNumberOfRowsInSection(TableView*, int)
{
    return int(std::size(kEntries));
}

TableViewCell* NQIndoorTableViewController::tableViewCellForRowAtIndexPath(TableView* table, const IndexPath& indexPath)
{
    TableViewCell* cell = table->dequeueReusableCellWithIdentifier(kCell);
    if (!cell)
        cell = new TableViewCell(TableViewCell::Style::Default, kCell);
    cell->setAccessoryType(TableViewCell::Accessory::DisclosureIndicator);
    if (indexPath.row >= 0 && indexPath.row < int(std::size(kEntries)))
        cell->textLabel()->setText(QString::fromUtf8(kEntries[indexPath.row].text));
    return cell;
}

void NQIndoorTableViewController::tableViewDidSelectRowAtIndexPath(TableView* table, const IndexPath& indexPath)
{
    // Deselected before the segue, so the row is not left highlighted behind the next screen.
    table->deselectRowAtIndexPath(indexPath, true);
    if (indexPath.row >= 0 && indexPath.row < int(std::size(kEntries)))
        performSegueWithIdentifier(*kEntries[indexPath.row].segue, QVariant());
}
