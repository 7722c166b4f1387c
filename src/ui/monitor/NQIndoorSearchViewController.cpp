/*
 * Sends the typed plan name to the server and lists the plans of the reply. A search sets the busy
 * flag, shows the overlay and runs the query on a worker; the answer handler stores the reply,
 * clears both, reloads the table and emits searchFinished. The rows are taken from the stored
 * reply through plans() at each request, with no second list to keep in step, so a changed reply
 * only needs a table reload. A tapped row hands its plan map to the detail screen through the
 * segue.
 */
#include "ui/monitor/NQIndoorSearchViewController.h"

#include "core/DateTimeUtils.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/StoryboardSegue.h"
#include "platform/ui/TableViewCell.h"
#include "radio/NQHistorySearchRequest.h"
#include "ui/monitor/NQSearchDetailViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
const QString kCell = QStringLiteral("Cell");
} // namespace

NQIndoorSearchViewController::NQIndoorSearchViewController()
    : TableViewController(TableView::Style::Plain)
{
}

NQIndoorSearchViewController::~NQIndoorSearchViewController() = default;

void NQIndoorSearchViewController::viewDidLoad()
{
    TableViewController::viewDidLoad();
    setTitle(QStringLiteral("历史测试计划"));
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("searchBar"));
    // The selector with the object name keeps this background on the bar; a bare rule would also
    // apply to the field and the button inside it.
    bar->setStyleSheet(QStringLiteral("#searchBar { background: #ececf0; }"));
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(8, 7, 8, 7);
    layout->setSpacing(6);
    m_searchBar = new QLineEdit(bar);
    m_searchBar->setPlaceholderText(QStringLiteral("输入测试计划名称"));
    m_searchBar->setClearButtonEnabled(true);
    m_searchBar->setMinimumHeight(30);
    m_searchBar->setStyleSheet(
        QStringLiteral("QLineEdit { background: white; border: 1px solid #d0d0d6; border-radius: 6px; padding: 0 8px; }"));
    m_searchButton = new QPushButton(QStringLiteral("搜索"), bar);
    m_searchButton->setMinimumHeight(30);
    m_searchButton->setCursor(Qt::PointingHandCursor);
    m_searchButton->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; background: #1e88e5; border: none; border-radius: 6px; padding: 0 12px; }"));
    // The stretch of 1 gives the field all the width that the button leaves.
    layout->addWidget(m_searchBar, 1);
    layout->addWidget(m_searchButton);
    connect(m_searchBar, &QLineEdit::returnPressed, this, [this] { searchBarSearchButtonClicked(); });
    connect(m_searchButton, &QPushButton::clicked, this, [this] { searchBarSearchButtonClicked(); });
    tableView()->setTableHeaderView(bar);
}

void NQIndoorSearchViewController::searchBarSearchButtonClicked()
{
    // One query runs at a time: the Return key and the button both end up here, and a second
    // request is ignored until the answer handler clears the flag.
    if (m_searching)
        return;
    m_searchBar->clearFocus();
    ProgressHUD::showHUDAddedTo(view(), true);
    m_searching = true;
    // The text is copied here because widgets may be used only on the main thread; the query's
    // function captures this copy and not the screen.
    const QString text = m_searchBar->text();
    // The query blocks until its reply or its time-out, so it runs on a
    // thread of its own; the answer comes back here while the screen is
    // there, and the screen's end wakes the query's wait.
    m_search.startCancellable<std::optional<QVariantMap>>(
        [text](int cancelFd) {
            // The request lives entirely on the worker thread. The descriptor given to it is what
            // ends its wait early when the search is cancelled.
            NQHistorySearchRequest request;
            request.setTimeoutMs(QueryTimeoutMs);
            return request.getIndoorHistory(text, cancelFd);
        },
        [this](std::optional<QVariantMap> result) {
            // A failed query stores an empty optional, which replaces the earlier reply, so old
            // rows do not stay on screen.
            m_resultsData = std::move(result);
            // The flag is cleared before searchFinished is emitted, so a receiver of the signal
            // can start the next search at once.
            m_searching = false;
            ProgressHUD::hideAllHUDsForView(view(), true);
            tableView()->reloadData();
            emit searchFinished();
        });
}

void NQIndoorSearchViewController::setResultsData(const std::optional<QVariantMap>& reply)
{
    m_resultsData = reply;
    // Before the view is loaded the reply is only kept; the table reads it when it asks for its
    // rows.
    if (isViewLoaded())
        tableView()->reloadData();
}

void NQIndoorSearchViewController::searchAction()
{
    tableView()->reloadData();
    ProgressHUD::hideAllHUDsForView(view(), true);
}

QVariantList NQIndoorSearchViewController::plans() const
{
    // No reply and a reply without this key both give an empty list, so the callers need no case
    // of their own for a failure.
    return m_resultsData ? m_resultsData->value(QStringLiteral("Proj_ARRAY")).toList() : QVariantList();
}

int NQIndoorSearchViewController::tableViewNumberOfRowsInSection(TableView*, int)
{
    return int(plans().size());
}

TableViewCell* NQIndoorSearchViewController::tableViewCellForRowAtIndexPath(TableView* table, const IndexPath& indexPath)
{
    TableViewCell* cell = table->dequeueReusableCellWithIdentifier(kCell);
    if (!cell)
        cell = new TableViewCell(TableViewCell::Style::Subtitle, kCell);
    cell->setAccessoryType(TableViewCell::Accessory::DisclosureIndicator);
    const QVariantMap plan = plans().value(indexPath.row).toMap();
    cell->textLabel()->setText(plan.value(QStringLiteral("pjname")).toString());
    cell->detailTextLabel()->setText(DateTimeUtils::gReportTime2DisplayTime(plan.value(QStringLiteral("time")).toString()));
    return cell;
}

void NQIndoorSearchViewController::tableViewDidSelectRowAtIndexPath(TableView* table, const IndexPath& indexPath)
{
    table->deselectRowAtIndexPath(indexPath, true);
    const QVariantList all = plans();
    // The row is checked against the present reply, because at() must not be given an index
    // outside the list.
    if (indexPath.row >= 0 && indexPath.row < all.size())
        performSegueWithIdentifier(DetailSegue, all.at(indexPath.row));
}

void NQIndoorSearchViewController::prepareForSegue(StoryboardSegue& segue, const QVariant& sender)
{
    // The sender is the plan map that the row selection passed to performSegueWithIdentifier.
    if (segue.identifier() == DetailSegue)
        if (auto* detail = segue.destinationAs<NQSearchDetailViewController>())
            detail->setPlanDic(sender.toMap());
}
