/*
 * Shows the monitor's neighbour list as a sectioned table and follows it live. A cell-info
 * notification runs cellInfoCallBack(), which parses and then either reloads the table or pops the
 * screen. The reload makes the table ask the data-source methods, and these read the parser's list
 * through neighbourAt(), so a section or row number is a position in the list as it stands at that
 * call.
 */
#include "ui/monitor/NQNeighborViewController.h"

#include "core/DateTimeUtils.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "radio/NQCellMonitor.h"
#include "radio/NQCellMonitorParser.h"
#include "ui/monitor/NQMonitorParserAccess.h"

#include <QDateTime>
#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

NQNeighborViewController::NQNeighborViewController()
{
    // The opener sets the same title; shown alone the screen still has one.
    setTitle(QStringLiteral("邻小区"));
}

NQNeighborViewController::~NQNeighborViewController()
{
    // The observer registered in viewDidLoad() captures this, so it must be gone before the object
    // is; a later notification would otherwise call into a destroyed screen.
    NotificationCenter::defaultCenter().removeObserver(this);
}

void NQNeighborViewController::loadView()
{
    auto* root = new QWidget;
    root->setAutoFillBackground(true);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, Qt::white);
    root->setPalette(palette);
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* label = new QLabel(root);
    label->setContentsMargins(15, 8, 15, 8);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(12);
    label->setFont(font);
    QPalette labelPalette = label->palette();
    labelPalette.setColor(QPalette::WindowText, QColor(0x6d, 0x6d, 0x72));
    label->setPalette(labelPalette);
    layout->addWidget(label);
    m_updateTime = label;

    auto* table = new TableView(TableView::Style::Plain, root);
    table->setDataSource(this);
    table->setDelegate(this);
    table->registerCellStyle(CellIdentifier, TableViewCell::Style::Value1);
    layout->addWidget(table, 1);
    m_table = table;
    setView(root);
}

void NQNeighborViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    // The monitor first: its own observer must have stored an update before
    // this screen's observer reads it.
    NQMonitorParserAccess::parser();
    NotificationCenter::defaultCenter().addObserver(this, NQCellMonitor::CellInfoNotification,
                                                    [this](const Notification&) { cellInfoCallBack(); });
    m_updateTime->setText(UpdateTimeFormat.arg(DateTimeUtils::getTimeFormat(QDateTime::currentDateTime())));
    // No parse here: the list shows the monitor's last parse until the next
    // update.
    m_table->reloadData();
}

void NQNeighborViewController::cellInfoCallBack()
{
    NQCellMonitorParser& parser = NQMonitorParserAccess::parser();
    parser.parse();
    if (!parser.neighborArray().isEmpty()) {
        // Both widgets are held as QPointers, which turn null once the view is deleted, so a
        // notification after that renews nothing.
        if (m_updateTime)
            m_updateTime->setText(UpdateTimeFormat.arg(DateTimeUtils::getTimeFormat(QDateTime::currentDateTime())));
        if (m_table)
            m_table->reloadData();
        return;
    }
    // No neighbour left: back to the screen below, when this one is on top.
    NavigationController* navigation = navigationController();
    // The count above 1 keeps the root of the navigation stack in place, since nothing lies below
    // it to return to.
    if (navigation && navigation->topViewController() == this && navigation->viewControllers().size() > 1)
        navigation->popViewControllerAnimated(true);
}

QVariantMap NQNeighborViewController::neighbourAt(int section) const
{
    // A section past the end gives an invalid value and so an empty map, which the callers show as
    // no rows or blank texts.
    return NQMonitorParserAccess::parser().neighborArray().value(section).toMap();
}

QString NQNeighborViewController::detailText(const QString& key, const QVariant& value)
{
    // An RSRP of -95 reads "-95 dBm"; a PCI of 120 reads "120".
    if (key == QStringLiteral("RSCP") || key == QStringLiteral("RSRP"))
        return QStringLiteral("%1 dBm").arg(value.toString());
    return value.toString();
}

int NQNeighborViewController::numberOfSectionsInTableView(TableView*)
{
    return int(NQMonitorParserAccess::parser().neighborArray().size());
}

int NQNeighborViewController::tableViewNumberOfRowsInSection(TableView*, int section)
{
    return int(neighbourAt(section).size());
}

QString NQNeighborViewController::tableViewTitleForHeaderInSection(TableView*, int section)
{
    // Sections count from 0 and titles from 1: section 0 is "邻小区: 1".
    return SectionTitleFormat.arg(section + 1);
}

TableViewCell* NQNeighborViewController::tableViewCellForRowAtIndexPath(TableView* table, const IndexPath& indexPath)
{
    TableViewCell* cell = table->dequeueReusableCellWithIdentifier(CellIdentifier);
    if (!cell)
        cell = new TableViewCell(TableViewCell::Style::Value1, CellIdentifier);
    cell->setSelectionStyle(TableViewCell::SelectionStyle::None);
    cell->setAccessoryType(TableViewCell::Accessory::None);
    const QVariantMap neighbour = neighbourAt(indexPath.section);
    // QVariantMap sorts its keys, so a row number finds the same key on every call for the same
    // data: with PCI and RSCP in the map, row 0 is PCI and row 1 RSCP. A row past the end gives an
    // empty key and blank labels.
    const QStringList keys = neighbour.keys();
    const QString key = keys.value(indexPath.row);
    cell->textLabel()->setText(key);
    cell->detailTextLabel()->setText(key.isEmpty() ? QString() : detailText(key, neighbour.value(key)));
    return cell;
}
