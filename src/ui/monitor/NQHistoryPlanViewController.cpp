/*
 * Shows the stored plans as foldable table sections and starts uploads, deletions and the step to
 * a plan's details from their headers. Each header button carries the plan's record and its
 * section as a tag, so the handlers work from the button that was tapped. A deletion changes the
 * store and then schedules a fresh read of the plans. An upload goes to the shared uploader, whose
 * events come back through a relay to the onLogUpload methods; these drive the progress overlay
 * and the result messages.
 */
#include "ui/monitor/NQHistoryPlanViewController.h"

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NQUIButton.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/PopupMenu.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/StoryboardSegue.h"
#include "platform/ui/TableViewCell.h"
#include "reports/NQSilenceLogUploader.h"
#include "ui/monitor/NQHistoryDetailPlanViewController.h"
#include "ui/monitor/NQIndoorSupport.h"

#include <QLabel>
#include <QTimer>

namespace {
constexpr int kHeaderHeight = 48;
constexpr int kRowHeight = 24;
constexpr int kReloadDelayMs = 100;
const QString kCell = QStringLiteral("Cell");

// A null sender or a missing tag gives 0; doDeleteTaskButton turns that into section -100 and
// ignores it.
int tagOf(const QObject* sender)
{
    return sender ? sender->property("tag").toInt() : 0;
}
} // namespace

NQHistoryPlanViewController::NQHistoryPlanViewController()
    : TableViewController(TableView::Style::Plain)
{
}

void NQHistoryPlanViewController::viewDidLoad()
{
    TableViewController::viewDidLoad();
    m_currentExpanseDic.clear();
    m_currentExpanseID = -1;
    setTitle(QStringLiteral("本机测试计划"));
    auto* deleteAll = new BarButtonItem(QStringLiteral("全部删除"), this);
    connect(deleteAll, &BarButtonItem::triggered, this, [this] { doDeleteAllAction(); });
    navigationItem()->setRightBarButtonItem(deleteAll);
}

void NQHistoryPlanViewController::viewWillAppear(bool animated)
{
    TableViewController::viewWillAppear(animated);
    reloadLater();
}

void NQHistoryPlanViewController::reloadLater()
{
    // The delay lets the handler that asked for the reload return before the table is redrawn. The
    // timer is bound to this screen and does nothing once the screen is destroyed.
    QTimer::singleShot(kReloadDelayMs, Qt::PreciseTimer, this, [this] { uploadTestData(); });
}

void NQHistoryPlanViewController::uploadTestData()
{
    m_planDataArray = m_store.indoorPlan().getAllPlan();
    tableView()->reloadData();
}

int NQHistoryPlanViewController::numberOfSectionsInTableView(TableView*)
{
    return int(m_planDataArray.size());
}

int NQHistoryPlanViewController::tableViewNumberOfRowsInSection(TableView*, int section)
{
    // The three rows have to match the cases of the switch in tableViewCellForRowAtIndexPath.
    return section == m_currentExpanseID && !m_currentExpanseDic.isEmpty() ? 3 : 0;
}

int NQHistoryPlanViewController::tableViewHeightForRowAtIndexPath(TableView*, const IndexPath&)
{
    return kRowHeight;
}

int NQHistoryPlanViewController::tableViewHeightForHeaderInSection(TableView*, int)
{
    return kHeaderHeight;
}

QWidget* NQHistoryPlanViewController::tableViewViewForHeaderInSection(TableView*, int section)
{
    const QVariantMap plan = m_planDataArray.value(section);
    auto* header = new NQIndoorHeaderView(kHeaderHeight);
    header->setObjectName(QStringLiteral("header%1").arg(section));
    QLabel* name = header->addNameLabel(plan.value(QStringLiteral("planName")).toString());
    QLabel* time = header->addTimeLabel(plan.value(QStringLiteral("planTime")).toString());
    // The fold button is added before the upload and menu buttons, so these lie above it and get
    // the taps on their own areas; the rest of the header folds.
    NQUIButton* fold = header->addFoldButton(section, plan);
    connect(fold, &QPushButton::clicked, this, [this, fold] { doExpanseButton(fold); });
    NQUIButton* upload = nullptr;
    // Asked again at every redraw: an upload may have sent everything.
    if (NQSilenceLogUploader::sharedInstance().getSSBobCnt(plan.value(QStringLiteral("_id")).toString()) > 0) {
        // Button tags are 100 plus the section, so section 3 has tag 103; doDeleteTaskButton
        // subtracts the 100 again.
        upload = header->addButton(100 + section, plan, QStringLiteral("upload.png"));
        connect(upload, &QPushButton::clicked, this, [this, upload] { doUploadButton(upload); });
    }
    NQUIButton* menu = header->addButton(100 + section, plan, QStringLiteral("indoorexpanse.png"));
    connect(menu, &QPushButton::clicked, this, [this, menu] { doDetailButton(menu); });
    // In a header 375 wide the labels end at 300, the upload button takes 295 to 335 and the menu
    // button 335 to 375. The upload pointer is null for a plan with nothing to send, and its place
    // then stays empty.
    header->setLayoutFunction([name, time, fold, upload, menu](int w) {
        name->setGeometry(5, 0, w - 80, 30);
        time->setGeometry(5, 30, w - 80, 14);
        fold->setGeometry(0, 0, w, kHeaderHeight);
        if (upload)
            upload->setGeometry(w - 80, 0, 40, kHeaderHeight);
        menu->setGeometry(w - 40, 0, 40, kHeaderHeight);
    });
    return header;
}

TableViewCell* NQHistoryPlanViewController::tableViewCellForRowAtIndexPath(TableView* table, const IndexPath& indexPath)
{
    TableViewCell* cell = table->dequeueReusableCellWithIdentifier(kCell);
    if (!cell)
        cell = new TableViewCell(TableViewCell::Style::Value1, kCell);
    // The rows come from the record kept when the header was tapped, so unfolding needs no further
    // read of the store.
    const QVariantMap& p = m_currentExpanseDic;
    QString text;
    QString detail;
    switch (indexPath.row) {
    case 0:
        text = QStringLiteral("时间");
        detail = p.value(QStringLiteral("planTime")).toString();
        break;
    case 1:
        text = QStringLiteral("地点");
        // Line breaks and runs of spaces in the place become single spaces, which keeps the text
        // on one line of the low row.
        detail = p.value(QStringLiteral("planPosition")).toString().simplified();
        break;
    default:
        text = QStringLiteral("经纬度");
        detail = QStringLiteral("经度:%1/纬度:%2")
                     .arg(p.value(QStringLiteral("planLon")).toString(), p.value(QStringLiteral("planLat")).toString());
        break;
    }
    cell->textLabel()->setText(text);
    cell->detailTextLabel()->setText(detail);
    return cell;
}

void NQHistoryPlanViewController::tableViewDidSelectRowAtIndexPath(TableView* table, const IndexPath& indexPath)
{
    table->deselectRowAtIndexPath(indexPath, true);
}

void NQHistoryPlanViewController::doExpanseButton(NQUIButton* sender)
{
    // Both members are changed in place: a tap on the open section closes it, a tap on another one
    // replaces it. Only a redraw is needed afterwards, since the list of plans is unchanged.
    NQIndoorToggleSection(sender, m_currentExpanseID, m_currentExpanseDic);
    tableView()->reloadData();
}

void NQHistoryPlanViewController::doUploadButton(NQUIButton* sender)
{
    NQSilenceLogUploader& uploader = NQSilenceLogUploader::sharedInstance();
    // One relay is made at the first upload and used again for later ones. It gets this screen
    // twice: as the object whose end stops the forwarding, and as the receiver of the events.
    if (!m_relay)
        m_relay = std::make_shared<NQIndoorUploadRelay>(this, this);
    uploader.setDelegate(m_relay);
    uploader.startWithPlanID(sender->userInfo().toMap().value(QStringLiteral("_id")).toInt());
}

void NQHistoryPlanViewController::doDetailButton(NQUIButton* sender)
{
    // Under the button, at its middle.
    const QPoint at = sender->mapTo(view(), QPoint(sender->width() / 2, sender->height()));
    // The menu answers later, and the button may have been destroyed by then, for example with its
    // header in a redraw. The guarded pointer is then null and the choice is dropped.
    QPointer<NQUIButton> button = sender;
    PopupMenu::showAtPoint(view(), at, {{QStringLiteral("删除"), QIcon()}, {QStringLiteral("详情"), QIcon()}},
                           [this, button](int index) {
                               if (!button)
                                   return;
                               // 0 is the delete entry and 1 the details entry; any other index
                               // does nothing.
                               if (index == 0)
                                   doDeleteTaskButton(button);
                               else if (index == 1)
                                   performSegueWithIdentifier(DetailSegueIdentifier, button->userInfo());
                           });
}

void NQHistoryPlanViewController::doDeleteTaskButton(NQUIButton* sender)
{
    // Tag 104 leads back to section 4. The bounds are checked because the list may have become
    // shorter since the header was built.
    const int section = tagOf(sender) - 100;
    if (section < 0 || section >= m_planDataArray.size())
        return;
    m_store.deletePlan(m_planDataArray.at(section));
    reloadLater();
}

void NQHistoryPlanViewController::prepareForSegue(StoryboardSegue& segue, const QVariant& sender)
{
    if (segue.identifier() == DetailSegueIdentifier) {
        // The sender is the plan record passed along by the menu choice. The details screen needs
        // it before its first reload, which looks up the test points by the plan's "_id".
        if (auto* detail = segue.destinationAs<NQHistoryDetailPlanViewController>())
            detail->setPlanDic(sender.toMap());
    }
}

void NQHistoryPlanViewController::doDeleteAllAction()
{
    auto* alert = new AlertView(QStringLiteral("是否删除所有记录？"), QString(), this, QStringLiteral("取消"),
                                {QStringLiteral("确定")});
    // The tag lets alertViewClickedButtonAtIndex recognise this question; the two numbers have to
    // stay equal.
    alert->setTag(10);
    alert->show();
}

void NQHistoryPlanViewController::alertViewClickedButtonAtIndex(AlertView* alertView, int buttonIndex)
{
    // Only the confirming button, index 1, deletes; any other answer leaves the store as it is.
    if (alertView->tag() == 10 && buttonIndex == 1) {
        m_store.deleteAllUserData();
        reloadLater();
    }
}

void NQHistoryPlanViewController::onLogUploadStart()
{
    ProgressHUD::showHUDAddedTo(view(), true);
}

void NQHistoryPlanViewController::onLogUploadFinished(const QVariantMap& counts)
{
    ProgressHUD::hideAllHUDsForView(view(), true);
    // The message has no delegate, so its button does not come back to
    // alertViewClickedButtonAtIndex.
    auto* alert = new AlertView(QStringLiteral("报告上传完成"),
                                QStringLiteral("共上传%1条报告，成功%2条。")
                                    .arg(counts.value(QStringLiteral("All_Count")).toString(),
                                         counts.value(QStringLiteral("Success_Count")).toString()),
                                nullptr, QStringLiteral("确定"));
    alert->show();
    // The redraw builds the headers anew and asks for the unsent count again, so a plan with
    // nothing left to send loses its upload button. The plans themselves are not read again.
    tableView()->reloadData();
}

void NQHistoryPlanViewController::onLogUploadSuccess()
{
    ProgressHUD::hideAllHUDsForView(view(), true);
    auto* alert = new AlertView(QString(), QStringLiteral("报告上传成功"), nullptr, QStringLiteral("确定"));
    alert->show();
    tableView()->reloadData();
}

// Nothing is redrawn here, so the headers keep their upload buttons and the tester can try again.
void NQHistoryPlanViewController::onLogUploadFailed()
{
    ProgressHUD::hideAllHUDsForView(view(), true);
    auto* alert = new AlertView(QString(), QStringLiteral("报告上传失败"), nullptr, QStringLiteral("确定"));
    alert->show();
}
