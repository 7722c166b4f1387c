/*
 * Shows the option texts in a grouped table and keeps one index as the current choice. The
 * opener's settings are plain fields until the screen appears, when the title is set and the table
 * reloaded from them. A tap goes to the delegate first, then into the stored index, then back to
 * the table by a reload. The table's frame is computed by hand, after loading, on each resize of
 * the container and after a tap in the time kind.
 */
#include "ui/reports/NQSelectionViewController.h"

#include "platform/ui/Appearance.h"
#include "platform/ui/TableViewCell.h"

#include <QEvent>
#include <QLabel>

NQSelectionViewController::NQSelectionViewController() = default;

QObject* NQSelectionViewController::delegateObject() const
{
    // The delegate interface is no QObject, so this is a cast across to the object's other base.
    // It gives null without a delegate or when its class is not a QObject.
    return dynamic_cast<QObject*>(m_delegate.get());
}

void NQSelectionViewController::setDelegateObject(QObject* object)
{
    // An object that does not implement the interface casts to null and so clears an earlier
    // delegate.
    m_delegate = dynamic_cast<NQSelectionViewControllerDelegate*>(object);
}

TableView* NQSelectionViewController::selfTableView()
{
    // Called for its effect: the table is made in loadView(), so the view has to be loaded before
    // the pointer is of use.
    view();
    return m_tableView;
}

void NQSelectionViewController::loadView()
{
    // The table lies in a plain view of its own, so that the table's frame
    // can leave part of the screen free.
    auto* container = new QWidget;
    container->setAutoFillBackground(true);
    QPalette palette = container->palette();
    palette.setColor(QPalette::Window, ::Appearance::groupedBackgroundColor());
    container->setPalette(palette);
    m_tableView = new TableView(TableView::Style::Grouped, container);
    m_tableView->setObjectName(QStringLiteral("selfTableView"));
    m_tableView->registerCellStyle(CellIdentifier, TableViewCell::Style::Default);
    m_tableView->setDataSource(this);
    m_tableView->setDelegate(this);
    // No layout manages the table, so the container's resize events are the signal to fit it
    // again.
    container->installEventFilter(this);
    // Must come before layoutTable(), which returns early while the view is not loaded.
    setView(container);
    layoutTable();
}

void NQSelectionViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    setTitle(m_type);
    if (m_tableView)
        m_tableView->reloadData();
}

bool NQSelectionViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view() && event->type() == QEvent::Resize)
        layoutTable();
    // The resize event is passed on, not consumed, so the container still handles it.
    return ViewController::eventFilter(watched, event);
}

void NQSelectionViewController::layoutTable()
{
    if (!m_tableView || !isViewLoaded())
        return;
    const QRect full = view()->rect();
    // A view 600 high gives a table 380 high; one lower than 220 gives height 0 instead of a
    // negative one.
    if (m_leavesPickerRoom)
        m_tableView->setGeometry(0, 0, full.width(), qMax(0, full.height() - DatePickerRoom));
    else
        m_tableView->setGeometry(full);
}

int NQSelectionViewController::tableViewNumberOfRowsInSection(TableView*, int)
{
    return int(m_typeArray.size());
}

TableViewCell* NQSelectionViewController::tableViewCellForRowAtIndexPath(TableView* table, const IndexPath& indexPath)
{
    TableViewCell* cell = table->dequeueReusableCellWithIdentifier(CellIdentifier);
    if (!cell)
        cell = new TableViewCell(TableViewCell::Style::Default, CellIdentifier);
    // value() yields an empty text for a row outside the options, where at() would assert.
    cell->textLabel()->setText(m_typeArray.value(indexPath.row));
    cell->setAccessoryType(indexPath.row == m_currentSelect ? TableViewCell::Accessory::Checkmark
                                                            : TableViewCell::Accessory::None);
    return cell;
}

void NQSelectionViewController::tableViewDidSelectRowAtIndexPath(TableView* table, const IndexPath& indexPath)
{
    table->deselectRowAtIndexPath(indexPath, true);
    const int row = indexPath.row;
    // The delegate hears of the choice before the checkmark moves.
    if (NQSelectionViewControllerDelegate* delegate = m_delegate.get())
        delegate->NQSelectionViewControllerSelectedIndex(row, m_type);
    m_currentSelect = row;
    table->reloadData();
    if (m_type == TimeType) {
        // Row 0 gives the table its full height back, and a later row shortens it. The frame has
        // to follow at once, since no resize event comes with a tap.
        m_leavesPickerRoom = row != 0;
        layoutTable();
    }
}
