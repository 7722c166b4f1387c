/*
 * Lists two speed tests and runs the one tapped. A selected row calls startHttpRate or startFtp;
 * each start method counts the targets configured for its test and hands the count, with a task
 * code, to start. That method shows an alert when the count is zero, and otherwise gives the
 * runner this one task and runs it.
 */
#include "ui/measure/home/NQSeedTypeSelectionTableViewController.h"

#include "config/NQFtpConfig.h"
#include "config/NQHttpRateConfig.h"
#include "platform/ui/AlertView.h"
#include "plans/NQActivePlanClass.h"

#include <QLabel>

NQSeedTypeSelectionTableViewController::NQSeedTypeSelectionTableViewController()
    : TableViewController(TableView::Style::Grouped)
{
    setTitle(QStringLiteral("网速测试"));
}

NQSeedTypeSelectionTableViewController::~NQSeedTypeSelectionTableViewController() = default;

void NQSeedTypeSelectionTableViewController::viewDidLoad()
{
    TableViewController::viewDidLoad();
    // Made on load, not in the constructor: until then start finds no runner and returns.
    m_activeClass = new NQActivePlanClass(this);
}

int NQSeedTypeSelectionTableViewController::tableViewNumberOfRowsInSection(TableView*, int)
{
    return 2;
}

TableViewCell* NQSeedTypeSelectionTableViewController::tableViewCellForRowAtIndexPath(TableView* tableView,
                                                                                      const IndexPath& indexPath)
{
    // A reused cell still has its former content, so text and accessory are set on each pass.
    TableViewCell* cell = tableView->dequeueReusableCellWithIdentifier(QStringLiteral("Cell"));
    if (!cell)
        cell = new TableViewCell(TableViewCell::Style::Default, QStringLiteral("Cell"));
    cell->textLabel()->setText(indexPath.row == 0 ? QStringLiteral("HTTP 测速") : QStringLiteral("FTP 测速"));
    cell->setAccessoryType(TableViewCell::Accessory::DisclosureIndicator);
    return cell;
}

void NQSeedTypeSelectionTableViewController::tableViewDidSelectRowAtIndexPath(TableView* tableView,
                                                                              const IndexPath& indexPath)
{
    tableView->deselectRowAtIndexPath(indexPath, true);
    if (indexPath.row == 0)
        startHttpRate(nullptr);
    else if (indexPath.row == 1)
        startFtp(nullptr);
}

void NQSeedTypeSelectionTableViewController::start(int count, int code)
{
    // Checked before the runner, so the alert appears even while there is none.
    if (count <= 0) {
        auto* alert = new AlertView(QString(), QStringLiteral("请先更新业务配置"), nullptr, QStringLiteral("确定"));
        alert->show();
        return;
    }
    if (!m_activeClass)
        return;
    // The runner is kept between starts: its list is emptied first so that an earlier choice does
    // not run along with this one.
    m_activeClass->clearAllTask();
    m_activeClass->addTaskWithType(code);
    m_activeClass->setDelegate(this);
    m_activeClass->runPlan();
}

void NQSeedTypeSelectionTableViewController::startHttpRate(QObject*)
{
    NQHttpRateConfig table;
    start(table.rowCount(), 8);
}

void NQSeedTypeSelectionTableViewController::startFtp(QObject*)
{
    // Both directions, counted by the upload items.
    NQFtpConfig table;
    start(table.ftpUpGroupCount(), 0);
}

void NQSeedTypeSelectionTableViewController::startFtpUpload(QObject*)
{
    NQFtpConfig table;
    // Upload and download each count their own groups, so a missing upload target stops this start
    // even when download targets exist.
    start(table.ftpUpGroupCount(), 2);
}

void NQSeedTypeSelectionTableViewController::startFtpDownload(QObject*)
{
    NQFtpConfig table;
    start(table.ftpDownGroupCount(), 1);
}
