/*
 * Builds the live traceroute screen and feeds its hop list from the task events. loadView() lays
 * out the labels, a heading strip and a table, and the table asks this controller for its rows,
 * which come from m_resultArray. onTaskInfo() appends one hop per event and schedules a reload, so
 * the list follows the array with a short delay. Finish and cancel both stop the timer and show an
 * ended state, but only finish reads the stored report to tell success from failure. The task
 * handlers use widgets made in loadView() without checking them, so the view has to be loaded
 * before they run.
 */
#include "ui/measure/live/NQTraceRouteViewController.h"

#include "platform/ui/BarButtonItem.h"
#include "reports/NQReportTraceRoute.h"
#include "ui/measure/widgets/NQDesignCanvas.h"
#include "ui/measure/widgets/NQNetWorkTypeLabel.h"
#include "ui/measure/widgets/NQScrollingDesignView.h"
#include "ui/measure/widgets/NQTimerLabel.h"
#include "ui/measure/widgets/NQTraceRouteCell.h"

#include <QLabel>
#include <QTimer>

namespace {

// The list top follows from the heading strip: 66 + 24 = 90. Moving or resizing the strip moves
// the list with it.
constexpr qreal HeaderTop = 66;
constexpr qreal HeaderHeight = 24;
constexpr qreal ListTop = HeaderTop + HeaderHeight;
constexpr qreal MinimumListHeight = 5 * NQTraceRouteCell::RowHeight;

const QColor CaptionColor = QColor(0x55, 0x55, 0x55);

// The alignment argument carries the horizontal part only, because vertical centring is added to
// whatever is passed. The colour goes into the WindowText role, which a QLabel uses for its plain
// text.
QLabel* makeLabel(QWidget* parent, const QString& text, const QColor& color, Qt::Alignment alignment = Qt::AlignLeft)
{
    auto* label = new QLabel(text, parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

} // namespace

NQTraceRouteViewController::NQTraceRouteViewController() = default;

void NQTraceRouteViewController::loadView()
{
    auto* view = new NQScrollingDesignView(ListTop + MinimumListHeight);
    NQDesignCanvas* canvas = view->canvas();

    canvas->place(makeLabel(canvas, QStringLiteral("目标:"), CaptionColor), QRectF(12, 8, 40, 22), 13);
    m_urlTextView = makeLabel(canvas, QString(), Qt::black);
    m_urlTextView->setObjectName(QStringLiteral("urlTextView"));
    canvas->place(m_urlTextView, QRectF(52, 8, 186, 22), 13);
    m_networkType = new NQNetWorkTypeLabel(canvas);
    m_networkType->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    canvas->place(m_networkType, QRectF(240, 8, 68, 22), 13);

    canvas->place(makeLabel(canvas, QStringLiteral("测试时长"), CaptionColor), QRectF(12, 36, 78, 22), 12);
    m_taskTimerLabel = new NQTimerLabel(canvas);
    canvas->place(m_taskTimerLabel, QRectF(90, 36, 120, 22), 15);

    // Column headings over the hop list.
    auto* header = new QWidget(canvas);
    header->setAutoFillBackground(true);
    QPalette headerPalette = header->palette();
    headerPalette.setColor(QPalette::Window, QColor::fromRgbF(0.94f, 0.94f, 0.94f));
    header->setPalette(headerPalette);
    canvas->place(header, QRectF(0, HeaderTop, 320, HeaderHeight));
    // Positions and widths come from the cell's own constants, so each heading stays over its
    // column when the cell layout changes.
    const struct {
        const char* text;
        qreal x;
        qreal width;
        Qt::Alignment alignment;
    } columns[] = {
        {"跳数", NQTraceRouteCell::TtlX, NQTraceRouteCell::TtlWidth, Qt::AlignHCenter},
        {"地址", NQTraceRouteCell::AddressX, NQTraceRouteCell::AddressWidth, Qt::AlignLeft},
        {"时延", NQTraceRouteCell::DurationX, NQTraceRouteCell::DurationWidth, Qt::AlignRight},
        {"状态", NQTraceRouteCell::StateX, NQTraceRouteCell::StateWidth, Qt::AlignHCenter},
    };
    for (const auto& column : columns) {
        // The headings are created after the strip as its siblings, so they stack above its filled
        // background instead of being hidden by it. The literals are plain char strings and are
        // decoded as UTF-8.
        QLabel* heading = makeLabel(canvas, QString::fromUtf8(column.text), CaptionColor, column.alignment);
        canvas->place(heading, QRectF(column.x, HeaderTop, column.width, HeaderHeight), 12);
    }

    m_resultTableView = new TableView(TableView::Style::Plain, canvas);
    m_resultTableView->setDataSource(this);
    m_resultTableView->setDelegate(this);
    m_resultTableView->setRowHeight(NQTraceRouteCell::RowHeight);
    // The table starts at y = 90, directly under the heading strip.
    view->setFillChild(m_resultTableView, 0, ListTop, 320);

    setView(view);
}

void NQTraceRouteViewController::viewDidLoad()
{
    NQBaseViewController::viewDidLoad();
    setTitle(QStringLiteral("路由浏览"));
    m_resultArray.clear();
    m_resultTableView->reloadData();
}

// m_resultArray is left as it is here, since viewDidLoad() is where it is emptied.
void NQTraceRouteViewController::onTaskStart(const QVariantMap&)
{
    showRunningState();
    m_taskTimerLabel->start();
}

void NQTraceRouteViewController::onTaskInfo(const QVariantMap& info)
{
    // An event without a target name leaves the name already on the screen.
    if (info.contains(QStringLiteral("DestName")))
        m_urlTextView->setText(info.value(QStringLiteral("DestName")).toString());
    // The whole map is kept, and the cell code looks up its keys later. With hops arriving at 0
    // and 40 ms, the reload at 100 ms already shows both and the one at 140 ms repeats the work.
    // Passing this as the timer's context drops a pending reload when the controller is destroyed.
    m_resultArray.append(info);
    // Each hop schedules its own reload.
    QTimer::singleShot(ReloadDelayMs, Qt::PreciseTimer, this, [this] { updateTableView(); });
}

// The table is null until loadView() has run, so an earlier call does nothing.
void NQTraceRouteViewController::updateTableView()
{
    if (m_resultTableView)
        m_resultTableView->reloadData();
}

// Only the exact text "0" counts as a failure. Any other state text is taken as success.
bool NQTraceRouteViewController::latestResultFailed()
{
    NQReportTraceRoute latest;
    latest.moveToLateast();
    return latest.STATE() == QLatin1String("0");
}

void NQTraceRouteViewController::onTaskFinish(const QVariantMap&)
{
    // The clock stops at once, while the rest is handed to endRunThen() as a continuation. Inside
    // it the failure is noted before endTitle() is asked for the title.
    m_taskTimerLabel->stop();
    endRunThen([this] {
        // The last target's path was not found, or the run's rows failed.
        if (latestResultFailed())
            noteFailure();
        showEndedState(endTitle(), false);
        // An auto-back screen leaves here, so the finish alert is never scheduled for it.
        if (isAutoBack()) {
            popSelf();
            return;
        }
        // With this as context, the alert is dropped if the controller is destroyed during the 700
        // ms wait.
        QTimer::singleShot(FinishAlertDelayMs, Qt::PreciseTimer, this, [this] { showFinishAlert(); });
    });
}

void NQTraceRouteViewController::showFinishAlert()
{
    showEndAlert(endText(QStringLiteral("路由浏览完成"), QStringLiteral("路由浏览失败")), CloseDelayMs);
}

// A cancelled run does not consult the stored report: its title and alert text are fixed.
void NQTraceRouteViewController::onTaskCancel(const QVariantMap&)
{
    showEndedState(CancelledTitle, false);
    m_taskTimerLabel->stop();
    showCancelAlert(QStringLiteral("路由浏览已取消"));
}

// The section is ignored because the list is one flat run of hops.
int NQTraceRouteViewController::tableViewNumberOfRowsInSection(TableView*, int)
{
    return int(m_resultArray.size());
}

int NQTraceRouteViewController::tableViewHeightForRowAtIndexPath(TableView*, const IndexPath&)
{
    return NQTraceRouteCell::RowHeight;
}

// Validity is tested rather than the value, so a stored 0 is still shown as "0". With elapsedMs
// 12.4 and elapsedTime 13 the result is "12.4"; without elapsedMs it is "13".
QString NQTraceRouteViewController::shownDelay(const QVariantMap& hop)
{
    // The figure the result row keeps for the hop; the event's rounded-up
    // "elapsedTime" only when the hop carries no stored figure.
    const QVariant stored = hop.value(QStringLiteral("elapsedMs"));
    return stored.isValid() ? stored.toString() : hop.value(QStringLiteral("elapsedTime")).toString();
}

TableViewCell* NQTraceRouteViewController::tableViewCellForRowAtIndexPath(TableView* tableView,
                                                                          const IndexPath& indexPath)
{
    // The cast gives null both when there is no cell to reuse and when the cell is of another
    // type, and a new one is made in either case.
    auto* cell = qobject_cast<NQTraceRouteCell*>(tableView->dequeueReusableCellWithIdentifier(NQTraceRouteCell::ReuseIdentifier));
    if (!cell)
        cell = new NQTraceRouteCell;
    // value() returns an empty map for a row outside the list, so such a row gets empty texts
    // instead of stopping the program.
    const QVariantMap hop = m_resultArray.value(indexPath.row);
    const QString address = hop.value(QStringLiteral("hostAddress")).toString();
    cell->ttl()->setText(hop.value(QStringLiteral("ttl")).toString());
    cell->address()->setText(address);
    cell->duration()->setText(QStringLiteral("%1 ms").arg(shownDelay(hop)));
    // A reused cell always gets its mark set again.
    if (address == QLatin1String("*")) {
        cell->setStateColor(Qt::red);
        // Replaces the "<figure> ms" text set above, so a silent hop with a figure of 0 does not
        // read "0 ms".
        cell->duration()->setText(QStringLiteral("*"));
    } else {
        cell->setStateColor(Qt::green);
    }
    return cell;
}

// Plays a fixed run through the real handlers. The view is requested first because onTaskStart()
// needs the timer label that loadView() creates.
void NQTraceRouteViewController::showSampleRun()
{
    view();
    onTaskStart({});
    const QList<QPair<QString, int>> hops = {
        {QStringLiteral("192.168.1.1"), 2},  {QStringLiteral("10.72.0.1"), 9},   {QStringLiteral("*"), 0},
        {QStringLiteral("202.97.33.14"), 18}, {QStringLiteral("202.97.81.2"), 24}, {QStringLiteral("*"), 0},
        {QStringLiteral("61.135.169.121"), 31},
    };
    for (int i = 0; i < hops.size(); ++i) {
        // No elapsedMs is given, so shownDelay() falls back to elapsedTime. The hop number is the
        // index plus one, which runs from 1 to 7 here.
        onTaskInfo({
            {QStringLiteral("DestName"), QStringLiteral("门户网站")},
            {QStringLiteral("DestURL"), QStringLiteral("http://www.example.cn")},
            {QStringLiteral("hostAddress"), hops[i].first},
            {QStringLiteral("ttl"), QString::number(i + 1)},
            {QStringLiteral("elapsedTime"), QString::number(hops[i].second)},
        });
    }
    // Reloads now rather than waiting for the reloads queued by onTaskInfo().
    updateTableView();
    // The timer is stopped before the fixed text is written, so that a running count does not
    // replace it.
    m_taskTimerLabel->stop();
    m_taskTimerLabel->setText(NQTimerLabel::elapsedText(6.3));
}
