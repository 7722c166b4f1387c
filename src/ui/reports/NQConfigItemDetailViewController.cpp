/*
 * Shows the strings of m_itemsArray as table rows, with the list's size as the row count; the
 * setter only stores the list, so a table already on screen needs a reload to show a new one.
 */
#include "ui/reports/NQConfigItemDetailViewController.h"

#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

#include <QLabel>

NQConfigItemDetailViewController::NQConfigItemDetailViewController()
    : TableViewController(TableView::Style::Plain)
{
}

int NQConfigItemDetailViewController::tableViewNumberOfRowsInSection(TableView*, int)
{
    return int(m_itemsArray.size());
}

TableViewCell* NQConfigItemDetailViewController::tableViewCellForRowAtIndexPath(TableView* table,
                                                                                const IndexPath& indexPath)
{
    TableViewCell* cell = table->dequeueReusableCellWithIdentifier(CellIdentifier);
    if (!cell)
        cell = new TableViewCell(TableViewCell::Style::Value1, CellIdentifier);
    // value() gives an empty label for an index outside the list.
    cell->textLabel()->setText(m_itemsArray.value(indexPath.row));
    return cell;
}
