/*
 * Presents a shared list of string lists as a table, one outer entry per section and one string
 * per row. Counts, cell text and row heights are read from that same list whenever the table asks
 * for them, so a change to the list shows properly only after a reload. Cell and height code both
 * fetch their text through one bounds-checked lookup, so a row is measured with the string it will
 * draw.
 */
#include "ui/reports/NQAnalyzerDisplayTableViewController.h"

#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"

#include <QFont>
#include <QFontMetrics>
#include <QLabel>

namespace {
// Room for the text in a row of the 320-point design: the cell's margins
// taken off.
constexpr int TextWidth = Window::DesignWidth - 32;
constexpr int LineHeight = 22;
constexpr int RowPadding = 14;
} // namespace

NQAnalyzerDisplayTableViewController::NQAnalyzerDisplayTableViewController()
    : TableViewController(TableView::Style::Plain)
{
}

void NQAnalyzerDisplayTableViewController::viewDidLoad()
{
    TableViewController::viewDidLoad();
    tableView()->registerCellStyle(CellIdentifier, TableViewCell::Style::Default);
}

void NQAnalyzerDisplayTableViewController::setDataAnalyzerArray(const std::shared_ptr<QList<QStringList>>& sections)
{
    m_sections = sections;
}

int NQAnalyzerDisplayTableViewController::numberOfSectionsInTableView(TableView*)
{
    return m_sections ? int(m_sections->size()) : 0;
}

int NQAnalyzerDisplayTableViewController::tableViewNumberOfRowsInSection(TableView*, int section)
{
    if (!m_sections || section < 0 || section >= m_sections->size())
        return 0;
    return int(m_sections->at(section).size());
}

QString NQAnalyzerDisplayTableViewController::lineAt(const IndexPath& indexPath) const
{
    // The section is checked by hand because at() requires a valid index; the row needs no check,
    // since value() returns an empty string when it is out of range.
    if (!m_sections || indexPath.section < 0 || indexPath.section >= m_sections->size())
        return QString();
    return m_sections->at(indexPath.section).value(indexPath.row);
}

TableViewCell* NQAnalyzerDisplayTableViewController::tableViewCellForRowAtIndexPath(TableView* table,
                                                                                    const IndexPath& indexPath)
{
    TableViewCell* cell = table->dequeueReusableCellWithIdentifier(CellIdentifier);
    if (!cell)
        cell = new TableViewCell(TableViewCell::Style::Default, CellIdentifier);
    cell->setSelectionStyle(TableViewCell::SelectionStyle::None);
    QLabel* label = cell->textLabel();
    label->setWordWrap(true);
    QFont font = label->font();
    // Set in both directions for every row: a reused heading cell would otherwise stay bold on an
    // ordinary line.
    font.setBold(indexPath.row == 0);
    label->setFont(font);
    label->setText(lineAt(indexPath));
    return cell;
}

int NQAnalyzerDisplayTableViewController::tableViewHeightForRowAtIndexPath(TableView* table,
                                                                          const IndexPath& indexPath)
{
    // Long lines (traceroute hops, addresses) wrap; the row grows with them.
    const QFontMetrics metrics(table->font());
    const QRect bounds = metrics.boundingRect(QRect(0, 0, TextWidth, 10000), Qt::TextWordWrap | Qt::TextWrapAnywhere,
                                              lineAt(indexPath));
    // Rounds up to whole lines. With a line spacing of 17 and a text height of 40, (40 + 16) / 17
    // gives 3 lines, so the row needs 3 * 22 + 14 = 80. An empty text still counts as one line,
    // and the inner qMax prevents a division by zero.
    const int lines = qMax(1, (bounds.height() + metrics.lineSpacing() - 1) / qMax(1, metrics.lineSpacing()));
    return qMax(table->rowHeight(), lines * LineHeight + RowPadding);
}
