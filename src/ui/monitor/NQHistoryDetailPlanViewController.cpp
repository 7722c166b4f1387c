/*
 * Lists the test points of one plan as table sections and unfolds the snapshots of at most one of
 * them. The plan record has to be set through setPlanDic before a reload runs, since the reload
 * takes the plan's "_id" from it. Each appearance of the screen schedules uploadTestData, which
 * reads the points and, if a section is open, that point's snapshots, and then redraws. A tap on a
 * header changes the open section and runs the same reload.
 */
#include "ui/monitor/NQHistoryDetailPlanViewController.h"

#include "platform/ui/NQUIButton.h"
#include "platform/ui/TableViewCell.h"
#include "ui/monitor/NQIndoorSupport.h"

#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QTimer>

namespace {
constexpr int kHeaderHeight = 48;
constexpr int kReloadDelayMs = 100;
const QString kCell = QStringLiteral("Cell");
} // namespace

NQHistoryDetailPlanViewController::NQHistoryDetailPlanViewController()
    : TableViewController(TableView::Style::Plain)
{
}

void NQHistoryDetailPlanViewController::viewDidLoad()
{
    TableViewController::viewDidLoad();
    // The record and the index are reset together, because the row count needs both; -1 stands for
    // no open section.
    m_currentExpanseDic.clear();
    m_currentExpanseID = -1;
}

void NQHistoryDetailPlanViewController::viewWillAppear(bool animated)
{
    TableViewController::viewWillAppear(animated);
    setTitle(QStringLiteral("测试地点列表"));
    // The reload runs from the event loop, not inside this call. With this screen as the timer's
    // context it is dropped if the screen is destroyed first.
    QTimer::singleShot(kReloadDelayMs, Qt::PreciseTimer, this, [this] { uploadTestData(); });
}

void NQHistoryDetailPlanViewController::uploadTestData()
{
    const int planId = m_planDic.value(QStringLiteral("_id")).toInt();
    m_planDataArray = m_store.indoorTask().getAllTask(planId);
    // The snapshots are found by the "_id" of the open record, not by the section's position. With
    // nothing open the old array stays, but the row count is then 0 and none of it is shown.
    if (m_currentExpanseID != -1)
        m_currentExpanseArray =
            m_store.indoorData().getAllData(planId, m_currentExpanseDic.value(QStringLiteral("_id")).toInt());
    tableView()->reloadData();
}

int NQHistoryDetailPlanViewController::numberOfSectionsInTableView(TableView*)
{
    return int(m_planDataArray.size());
}

int NQHistoryDetailPlanViewController::tableViewNumberOfRowsInSection(TableView*, int section)
{
    // With section 2 open and 5 snapshots read, section 2 has 5 rows and the others have 0.
    return section == m_currentExpanseID && !m_currentExpanseDic.isEmpty() ? int(m_currentExpanseArray.size()) : 0;
}

int NQHistoryDetailPlanViewController::tableViewHeightForRowAtIndexPath(TableView*, const IndexPath&)
{
    return RowHeight;
}

int NQHistoryDetailPlanViewController::tableViewHeightForHeaderInSection(TableView*, int)
{
    return kHeaderHeight;
}

QWidget* NQHistoryDetailPlanViewController::tableViewViewForHeaderInSection(TableView*, int section)
{
    const QVariantMap point = m_planDataArray.value(section);
    auto* header = new NQIndoorHeaderView(kHeaderHeight);
    header->setObjectName(QStringLiteral("header%1").arg(section));
    QLabel* name = header->addNameLabel(point.value(QStringLiteral("taskName")).toString());
    QLabel* time = header->addTimeLabel(point.value(QStringLiteral("taskTime")).toString());
    NQUIButton* fold = header->addFoldButton(section, point);
    connect(fold, &QPushButton::clicked, this, [this, fold] { doExpanseButton(fold); });
    // The fold button covers the whole header, so a tap on either label folds too; it was added
    // last and therefore lies above them.
    header->setLayoutFunction([name, time, fold](int w) {
        name->setGeometry(10, 0, w - 20, 30);
        time->setGeometry(10, 30, w - 20, 14);
        fold->setGeometry(0, 0, w, kHeaderHeight);
    });
    return header;
}

TableViewCell* NQHistoryDetailPlanViewController::tableViewCellForRowAtIndexPath(TableView* table,
                                                                                 const IndexPath& indexPath)
{
    TableViewCell* cell = table->dequeueReusableCellWithIdentifier(kCell);
    if (!cell)
        cell = new TableViewCell(TableViewCell::Style::Subtitle, kCell);
    const QVariantMap d = m_currentExpanseArray.value(indexPath.row);
    cell->textLabel()->setText(d.value(QStringLiteral("recTime")).toString());
    cell->detailTextLabel()->setText(NQIndoorSignalText(d.value(QStringLiteral("beginSignalId")).toInt()));
    // A reused cell never keeps another snapshot's picture; a snapshot
    // without one keeps an empty space, so the texts of all rows align.
    QImage picture;
    const QString path = NQIndoorPlanClass::picturePath(d.value(QStringLiteral("imageDataUrl")).toString());
    if (!path.isEmpty() && QFile::exists(path))
        picture.load(path);
    // The box is 72 by 56 pixels. A picture of 400 by 300 is scaled to 72 by 54 and drawn 1 pixel
    // from the top, so its proportions stay.
    const QSize box(72, RowHeight - 8);
    QPixmap shown(box);
    shown.fill(Qt::transparent);
    // A file that cannot be loaded also leaves the picture null, and the row then shows the
    // transparent box.
    if (!picture.isNull()) {
        const QImage fitted = picture.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPainter painter(&shown);
        painter.drawImage(QPoint((box.width() - fitted.width()) / 2, (box.height() - fitted.height()) / 2), fitted);
    }
    cell->imageView()->setPixmap(shown);
    cell->imageView()->show();
    return cell;
}

void NQHistoryDetailPlanViewController::tableViewDidSelectRowAtIndexPath(TableView* table, const IndexPath& indexPath)
{
    table->deselectRowAtIndexPath(indexPath, true);
}

void NQHistoryDetailPlanViewController::doExpanseButton(NQUIButton* sender)
{
    // The toggle has to come first, because the reload reads the snapshots of the record that is
    // open after it.
    NQIndoorToggleSection(sender, m_currentExpanseID, m_currentExpanseDic);
    uploadTestData();
}
