/*
 * Shows the menu of test types and runs the update of the test script. A tapped row opens a list
 * screen with the type and title of its entry. The update button leads through
 * onBarButtonItemClick to startRequest; the request then reports back through the delegate
 * methods, and success, failure and time-out all end in finishRequest, which undoes the busy
 * state. The button lives on the parent's navigation item while the menu is on screen, so
 * viewDidAppear puts it there and viewDidDisappear takes it away.
 */
#include "ui/reports/NQConfigMainViewController.h"

#include "core/NQUtils.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "ui/reports/NQConfigListViewController.h"

#include <QLabel>

namespace {
// Counts from the top of entries(), so the order there decides what is hidden: with 3, types 8, 10
// and 4 stay visible and 5, 3 and 11 need the advanced functions.
constexpr int kBasicRows = 3;
// Shared by every menu object, and read when a request is started, so a change does not affect one
// already running.
int g_requestTimeoutMs = 0;
const QString kUpdateTitle = QStringLiteral("更新配置");
const QString kBusyTitle = QStringLiteral("正在更新");
} // namespace

const QList<NQConfigMainViewController::Entry>& NQConfigMainViewController::entries()
{
    static const QList<Entry> rows = {
        {QStringLiteral("📘  网络测速配置"), 8, QStringLiteral("网速测速配置")},
        {QStringLiteral("📔  视频浏览配置"), 10, QStringLiteral("视频浏览配置")},
        {QStringLiteral("📙  网页浏览配置"), 4, QStringLiteral("网页浏览配置")},
        {QStringLiteral("📓  DNS测试配置"), 5, QStringLiteral("DNS测试配置")},
        {QStringLiteral("📓  Ping测试配置"), 3, QStringLiteral("Ping测试配置")},
        {QStringLiteral("📔  路由浏览配置"), 11, QStringLiteral("路由浏览配置")},
    };
    return rows;
}

NQConfigMainViewController::NQConfigMainViewController()
    : TableViewController(TableView::Style::Plain)
{
    // What the home screen gives the menu when it opens it; an opener may
    // replace both.
    setTitle(QStringLiteral("业务配置"));
    // This button sits on the menu's own navigation item. viewDidAppear makes a second one for the
    // parent's item, which is the one setDownloadBtnStatus changes.
    auto* update = new BarButtonItem(kUpdateTitle, this);
    connect(update, &BarButtonItem::triggered, this, &NQConfigMainViewController::onBarButtonItemClick);
    navigationItem()->setRightBarButtonItem(update);
}

NQConfigMainViewController::~NQConfigMainViewController()
{
    // The request must not call a listener that is gone.
    if (m_request)
        m_request->setDelegate(nullptr);
}

void NQConfigMainViewController::setRequestTimeoutMs(int ms)
{
    g_requestTimeoutMs = ms;
}

void NQConfigMainViewController::viewDidLoad()
{
    TableViewController::viewDidLoad();
    tableView()->registerCellStyle(CellIdentifier, TableViewCell::Style::Default);
    ensureHud();
}

// Run again at each appearance and before each update, because the right parent widget can change
// once the menu is inside a navigation controller. A hidden overlay on the wrong parent is
// replaced, but one that is showing stays until a later call, so a running update does not lose
// its overlay.
void NQConfigMainViewController::ensureHud()
{
    // Over the navigation controller's view, so the bar is covered too; a
    // menu shown outside one covers its own view.
    NavigationController* navigation = navigationController();
    QWidget* over = navigation ? navigation->view() : view();
    if (m_hud && m_hud->parentWidget() == over)
        return;
    if (m_hud && !m_hud->isShowing())
        m_hud->deleteLater();
    else if (m_hud)
        return;
    m_hud = new ProgressHUD(over);
}

void NQConfigMainViewController::viewWillAppear(bool animated)
{
    TableViewController::viewWillAppear(animated);
    // The advanced functions may have been opened or closed meanwhile.
    tableView()->reloadData();
}

NavigationItem* NQConfigMainViewController::parentItem() const
{
    ViewController* parent = parentViewController();
    return parent ? parent->navigationItem() : nullptr;
}

void NQConfigMainViewController::viewDidAppear(bool animated)
{
    TableViewController::viewDidAppear(animated);
    ensureHud();
    // Remembered so that viewDidDisappear clears the same item even if the menu has left its
    // parent by then. The QPointer turns null if the item is destroyed first.
    m_parentItem = parentItem();
    if (!m_parentItem)
        return;
    auto* update = new BarButtonItem(kUpdateTitle, this);
    connect(update, &BarButtonItem::triggered, this, &NQConfigMainViewController::onBarButtonItemClick);
    // The old button is fetched before it is replaced and deleted only if this menu is its parent,
    // so a button from another screen is left to its owner. Without the deletion, each appearance
    // would leave one more button behind. deleteLater also allows for the button still being
    // inside its own signal.
    BarButtonItem* old = m_parentItem->rightBarButtonItem();
    m_parentItem->setRightBarButtonItem(update);
    if (old && old->parent() == this)
        old->deleteLater();
}

void NQConfigMainViewController::viewDidDisappear(bool animated)
{
    TableViewController::viewDidDisappear(animated);
    if (!m_parentItem)
        return;
    BarButtonItem* old = m_parentItem->rightBarButtonItem();
    // Takes the button off the shared item, so the screen shown next does not inherit an update
    // action that belongs to this menu.
    m_parentItem->setRightBarButtonItem(nullptr);
    if (old && old->parent() == this)
        old->deleteLater();
}

// ------------------------------------------------------------ table

int NQConfigMainViewController::tableViewNumberOfRowsInSection(TableView*, int)
{
    return NQUtils::isAdvanceFunction() ? int(entries().size()) : kBasicRows;
}

TableViewCell* NQConfigMainViewController::tableViewCellForRowAtIndexPath(TableView* table, const IndexPath& indexPath)
{
    TableViewCell* cell = table->dequeueReusableCellWithIdentifier(CellIdentifier);
    if (!cell)
        cell = new TableViewCell(TableViewCell::Style::Default, CellIdentifier);
    cell->textLabel()->setText(entries().value(indexPath.row).text);
    cell->setAccessoryType(TableViewCell::Accessory::DisclosureIndicator);
    return cell;
}

void NQConfigMainViewController::tableViewDidSelectRowAtIndexPath(TableView* table, const IndexPath& indexPath)
{
    table->deselectRowAtIndexPath(indexPath, true);
    // Compared with the visible row count and not with entries(): while the advanced functions are
    // closed, row 3 is refused although an entry for it exists. The count is read afresh, since
    // the functions may have been closed after the table was drawn.
    if (indexPath.row < 0 || indexPath.row >= tableViewNumberOfRowsInSection(table, 0) || !navigationController())
        return;
    const Entry& entry = entries().at(indexPath.row);
    // The type is set before the push because the list's callbacks use it to choose their table;
    // left at its default of -1, the list would be empty.
    auto list = std::make_shared<NQConfigListViewController>();
    list->setTaskType(entry.taskType);
    list->navigationItem()->setTitle(entry.listTitle);
    navigationController()->pushViewController(list, true);
}

// ------------------------------------------------------------ update

void NQConfigMainViewController::onBarButtonItemClick()
{
    setDownloadBtnStatus(true);
    startRequest();
    // Brings the overlay onto the current parent before it is shown.
    ensureHud();
    if (m_hud)
        m_hud->show(true);
}

void NQConfigMainViewController::startRequest()
{
    // A request that has answered is done with; one still waiting is left
    // to answer (its outcome still reaches the menu).
    if (m_request && !m_request->isRunning())
        m_request->deleteLater();
    // From here m_request refers to the new request only. An earlier one that is still running
    // remains a child of the menu and keeps its delegate.
    m_request = new NQSessionConfigRequest(this);
    if (g_requestTimeoutMs > 0)
        m_request->setTimeoutMs(g_requestTimeoutMs);
    // The time-out and the delegate are set before start(), so that the first callback already
    // finds its listener.
    m_request->setDelegate(this);
    m_request->start();
}

void NQConfigMainViewController::setDownloadBtnStatus(bool busy)
{
    // Looks the parent up at each call and does not use m_parentItem, so it also works before
    // viewDidAppear has run. Without a parent there is no bar to change and the call does nothing.
    NavigationItem* item = parentItem();
    if (!item)
        return;
    item->setHidesBackButton(busy, true);
    if (BarButtonItem* right = item->rightBarButtonItem()) {
        right->setTitle(busy ? kBusyTitle : kUpdateTitle);
        // Disabling the button keeps a second tap from starting another request while one is
        // running.
        right->setEnabled(!busy);
    }
}

void NQConfigMainViewController::onSessionConfigRequestStart()
{
    setDownloadBtnStatus(true);
}

// Every outcome has to pass through here: a path that skipped it would leave the back button
// hidden, the update button disabled and the overlay in place.
void NQConfigMainViewController::finishRequest(const QString& title)
{
    auto* alert = new AlertView(title, QString(), nullptr, QStringLiteral("确定"));
    alert->setTag(kResultAlertTag);
    alert->show();
    setDownloadBtnStatus(false);
    // Also reached when the request came from an alert button, where this menu did not show the
    // overlay.
    if (m_hud)
        m_hud->hide(true);
}

void NQConfigMainViewController::onSessionConfigRequestSuccess()
{
    finishRequest(QStringLiteral("获取配置成功"));
}

void NQConfigMainViewController::onSessionConfigRequestFailed()
{
    finishRequest(QStringLiteral("获取配置失败"));
}

void NQConfigMainViewController::onSessionConfigRequestTimeout()
{
    finishRequest(QStringLiteral("获取配置超时"));
}

void NQConfigMainViewController::alertViewClickedButtonAtIndex(AlertView*, int buttonIndex)
{
    if (buttonIndex != 0)
        return;
    // Sets the busy state itself, as onBarButtonItemClick does, so the bar is locked before the
    // request reports its start.
    setDownloadBtnStatus(true);
    startRequest();
}
