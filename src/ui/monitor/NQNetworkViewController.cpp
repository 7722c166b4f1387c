/*
 * Rebuilds the serving-cell rows from the radio data and charts the serving signal. Every trigger,
 * be it a notification, the timer or the screen appearing, ends in cellInfoCallBack(), which
 * parses, fills m_sortArray and m_serverCell, sets m_rscp, renews the label and reloads the table.
 * The row callbacks work from those two containers: m_sortArray gives the order, m_serverCell the
 * value for each label. secondTimerMethod() passes m_rscp on to the chart, so its refresh has to
 * come first.
 */
#include "ui/monitor/NQNetworkViewController.h"

#include "core/Conversions.h"
#include "core/DateTimeUtils.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "radio/NQCellMonitor.h"
#include "radio/NQCellMonitorParser.h"
#include "radio/NQSignalData.h"
#include "radio/NQSignalKey.h"
#include "ui/measure/widgets/NQLineChartView.h"
#include "ui/monitor/NQMonitorParserAccess.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QTimer>

namespace {

// Whether the radio monitor's platform layer can read cells here at all.
// Whether the telephony layer reads cells here, or why not (no monitor:
// nothing reads a modem).
CellFeedSource::CellAccess cellAccessHere()
{
    NQCellMonitor* monitor = NQMonitorParserAccess::parser().cellMonitor();
    CellMonitorService* service = monitor ? monitor->CTConnection() : nullptr;
    return service ? service->cellAccess() : CellFeedSource::CellAccess::NoModem;
}

QColor detailColor()
{
    return QColor::fromRgbF(0.0f, 0.49f, 0.96f, 1.0f);
}

// One row of a technology's group: its label and the signal key of its value.
struct Item {
    // UTF-8 text, so it is read back with fromUtf8().
    const char* label;
    int key;
};

} // namespace

NQNetworkViewController::NQNetworkViewController()
    : TableViewController(TableView::Style::Plain)
{
}

NQNetworkViewController::~NQNetworkViewController()
{
    // viewWillDisappear() drops only the cell-info observation. The signal-length one lasts until
    // here, and its callback captures this, so it must not outlive the object.
    NotificationCenter::defaultCenter().removeObserver(this);
}

QString NQNetworkViewController::valueText(const QVariant& value)
{
    return value.toString();
}

void NQNetworkViewController::viewDidLoad()
{
    TableViewController::viewDidLoad();
    TableView* table = tableView();
    table->registerCellStyle(ItemCellIdentifier, TableViewCell::Style::Value1);
    table->registerCellStyle(NeighborCellIdentifier, TableViewCell::Style::Value1);

    setTitle(ScreenTitle);
    // The update label sits above the chart; the note needs several lines.
    auto* label = new QLabel;
    label->setContentsMargins(15, 8, 15, 8);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(12);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0x6d, 0x6d, 0x72));
    label->setPalette(palette);
    m_updateTime = label;
    table->setTableHeaderView(label);

    // The chart lives in the section header, which the table makes anew on
    // every reload; the header hands the chart on (see below).
    m_lineChartView = new NQLineChartView(table);
    m_lineChartView->hide();
    m_lineChartView->setValueOffset(ChartValueOffset);

    // The monitor first: its own observer must have stored an update before
    // this screen's observers read it.
    NQMonitorParserAccess::parser();
    NotificationCenter& center = NotificationCenter::defaultCenter();
    observeCellInfo();
    center.addObserver(this, NQCellMonitor::SignalLengthNotification, [this](const Notification&) { cellInfoCallBack(); });

    // Qt's default coarse timer may be off by 5 percent of the interval; the precise type keeps
    // the chart's samples evenly spaced.
    m_timer = new QTimer(this);
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(SampleIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &NQNetworkViewController::secondTimerMethod);
    m_timer->start();
}

void NQNetworkViewController::observeCellInfo()
{
    // viewDidLoad() and the first viewWillAppear() both come here. The flag lets the second call
    // pass without another registration, which would ask for two refreshes per update.
    if (m_observingCellInfo)
        return;
    m_observingCellInfo = true;
    NotificationCenter::defaultCenter().addObserver(this, NQCellMonitor::CellInfoNotification,
                                                    [this](const Notification&) { cellInfoCallBack(); });
}

void NQNetworkViewController::viewWillAppear(bool animated)
{
    TableViewController::viewWillAppear(animated);
    // Back from the neighbour list: sampling and the update observation go
    // on, so the chart keeps advancing.
    observeCellInfo();
    if (m_timer && !m_timer->isActive())
        m_timer->start();
    // On a return this catches up at once with the cell-info updates missed while hidden, instead
    // of waiting for the next tick.
    cellInfoCallBack();
}

void NQNetworkViewController::viewWillDisappear(bool animated)
{
    TableViewController::viewWillDisappear(animated);
    if (m_timer)
        m_timer->stop();
    // The signal-strength observation stays: the rows keep refreshing while
    // the neighbour list is on top.
    NotificationCenter::defaultCenter().removeObserver(this, NQCellMonitor::CellInfoNotification);
    // Cleared together with the observation, or the next viewWillAppear() would take it as still
    // registered and skip it.
    m_observingCellInfo = false;
}

void NQNetworkViewController::addServerCellInfoItem(const QString& label, const QVariant& value)
{
    // A numeric 0 passes these checks, so an MNC of 0 still gets its row; only addSignalItem()
    // reads 0 as unknown.
    if (!value.isValid() || value.isNull())
        return;
    if (value.typeId() == QMetaType::QString && value.toString().isEmpty())
        return;
    if (m_sortArray.contains(label))
        return;
    // The list keeps the order of insertion, which the map, sorted by label, cannot. Both must
    // gain the label together, since the rows look their values up by it.
    m_sortArray.append(label);
    m_serverCell.insert(label, value);
}

void NQNetworkViewController::addSignalItem(const QVariant& value, bool withUnit)
{
    const QString text = value.isValid() ? valueText(value) : QString();
    // 0 is what the radio data give for an unknown strength.
    if (text.isEmpty() || (Conversions::toInt32(value) == 0 && text.trimmed() == QStringLiteral("0")))
        return;
    // With the unit, -95 is stored as the text "-95 dBm"; without it the value goes in as it came.
    addServerCellInfoItem(QStringLiteral("场强"), withUnit ? QVariant(QStringLiteral("%1 dBm").arg(text)) : value);
}

void NQNetworkViewController::cellInfoCallBack()
{
    NQCellMonitorParser& parser = NQMonitorParserAccess::parser();
    parser.parse();
    NQSignalData& data = NQSignalData::sharedInstance();

    // The rows start from nothing on each refresh. addServerCellInfoItem() keeps the first value
    // under a label, so anything left over would block the new one.
    m_sortArray.clear();
    m_serverCell.clear();

    addServerCellInfoItem(QStringLiteral("运营商"), parser.carrierName());
    // The radio data call a missing technology "Unknown": no value here.
    const QVariant technology = data.getSignalDataWithKey(NQSignalKey::TechnologyName);
    if (technology.toString() != UnknownTechnology)
        addServerCellInfoItem(QStringLiteral("网络类型"), technology);

    using namespace NQSignalKey;
    const QString tech = data.getSignalDataWithKey(CellRadioAccessTechnology).toString();
    // The data hold the technology as a string, so each enum key is turned into its string before
    // the two are compared.
    auto is = [&tech](int key) { return tech == NQSignalData::getKeyStringByKeyEnum(key); };

    // The order in a table is the order of the rows. The label "场强" is also the mark by which
    // addGroup() finds the serving signal, so a group without it would leave m_rscp at the value
    // of an earlier refresh.
    static const Item lte[] = {{"MCC", MCC}, {"MNC", MNC}, {"TAC", TAC}, {"ECI", LteCellIdentity},
                               {"eNBID", LteENBID}, {"CI", CellId}, {"PCI", PID}, {"场强", RSRP},
                               {"BandClass", BandClass}, {"E-ARFCN", ARFCN}, {"SINR", SNR}, {"RSSI", RSSI}};
    static const Item td[] = {{"MCC", MCC}, {"MNC", MNC}, {"UARFCN", UARFCN}, {"LAC", LAC}, {"CI", CellId},
                              {"场强", RSCP}};
    static const Item cdma1x[] = {{"MCC", MCC}, {"MNC", MNC}, {"SID", SID}, {"NID", NID}, {"BID", BaseStationId},
                                  {"场强", RSCP}, {"Ecio", Ecio}};
    static const Item gsm[] = {{"MCC", MCC}, {"MNC", MNC}, {"LAC", LAC}, {"CI", CellId}, {"场强", RSCP}};
    static const Item other[] = {{"MCC", MCC}, {"MNC", MNC}, {"场强", RSCP}};

    auto addGroup = [&](const auto& items, bool signalWithUnit) {
        for (const Item& item : items) {
            const QVariant value = data.getSignalDataWithKey(item.key);
            if (QString::fromUtf8(item.label) == QStringLiteral("场强")) {
                addSignalItem(value, signalWithUnit);
                // Set even when addSignalItem() gives no row, so a signal that became unknown
                // resets it to 0 and the chart pauses. On LTE it holds the RSRP despite its name:
                // an RSRP of -101 gives the row "-101 dBm", m_rscp -101 and the chart value
                // -101.0.
                m_rscp = Conversions::toInt32(value);
            } else {
                addServerCellInfoItem(QString::fromUtf8(item.label), value);
            }
        }
    };
    // Exactly one group is added. A technology that matches none of the tests gets the last one,
    // with MCC, MNC and the signal without its unit.
    if (is(RadioAccessTechnologyLTE))
        addGroup(lte, true);
    else if (is(RadioAccessTechnologyUnknownTech1) || is(RadioAccessTechnologyTDSCDMA))
        addGroup(td, true);
    else if (is(RadioAccessTechnologyCDMA1x))
        addGroup(cdma1x, true);
    else if (is(RadioAccessTechnologyGSM))
        addGroup(gsm, false);
    else
        addGroup(other, false);
    if (m_lineChartView)
        m_lineChartView->setTitleText(ChartTitle);

    renewUpdateLabel();
    tableView()->reloadData();
}

void NQNetworkViewController::renewUpdateLabel()
{
    if (!m_updateTime)
        return;
    // The note says why the cells cannot be read: only where that is so.
    switch (cellAccessHere()) {
    case CellFeedSource::CellAccess::Reads:
        // A 24-hour clock: the time of day must read the same to everyone.
        m_updateTime->setText(UpdateTimeFormat.arg(DateTimeUtils::getCurrentTime()));
        return;
    case CellFeedSource::CellAccess::NoModemManager:
        m_updateTime->setText(NoModemManagerNote);
        break;
    case CellFeedSource::CellAccess::NoModem:
        m_updateTime->setText(NoModemNote);
        break;
    case CellFeedSource::CellAccess::NoCellInfo:
        m_updateTime->setText(NoCellInfoNote);
        break;
    }
    m_updateTime->setWordWrap(true);
}

void NQNetworkViewController::secondTimerMethod()
{
    cellInfoCallBack();
    // An unknown signal adds no point at all, so the chart has no false jump up to 0 dBm among its
    // negative values.
    if (m_rscp != 0 && m_lineChartView)
        m_lineChartView->addValue(double(m_rscp));
}

int NQNetworkViewController::tableViewNumberOfRowsInSection(TableView*, int)
{
    // The extra row is "邻小区". With every LTE value present there are 2 + 12 = 14 entries, so 15
    // rows: 0 to 13 show values and 14 opens the neighbour list.
    return m_sortArray.isEmpty() ? 0 : int(m_sortArray.size()) + 1;
}

TableViewCell* NQNetworkViewController::tableViewCellForRowAtIndexPath(TableView* table, const IndexPath& indexPath)
{
    // The row number equal to the list's size lies one past the last value and belongs to "邻小区".
    const bool neighbourRow = indexPath.row >= m_sortArray.size();
    const QString identifier = neighbourRow ? NeighborCellIdentifier : ItemCellIdentifier;
    TableViewCell* cell = table->dequeueReusableCellWithIdentifier(identifier);
    if (!cell)
        cell = new TableViewCell(TableViewCell::Style::Value1, identifier);
    cell->setSelectionStyle(TableViewCell::SelectionStyle::None);
    QPalette palette = cell->detailTextLabel()->palette();
    palette.setColor(QPalette::WindowText, detailColor());
    cell->detailTextLabel()->setPalette(palette);
    // Both branches set the text, the detail and the accessory, because a dequeued cell may still
    // carry those of the row it showed before.
    if (neighbourRow) {
        cell->textLabel()->setText(NeighborTitle);
        cell->detailTextLabel()->setText(QString());
        cell->setAccessoryType(TableViewCell::Accessory::DisclosureIndicator);
    } else {
        const QString label = m_sortArray.at(indexPath.row);
        cell->textLabel()->setText(label);
        cell->detailTextLabel()->setText(valueText(m_serverCell.value(label)));
        cell->setAccessoryType(TableViewCell::Accessory::None);
    }
    return cell;
}

int NQNetworkViewController::tableViewHeightForRowAtIndexPath(TableView*, const IndexPath& indexPath)
{
    return indexPath.row >= m_sortArray.size() ? NeighborRowHeight : ItemRowHeight;
}

int NQNetworkViewController::tableViewHeightForHeaderInSection(TableView*, int)
{
    return HeaderHeight;
}

QWidget* NQNetworkViewController::tableViewViewForHeaderInSection(TableView*, int)
{
    auto* header = new QWidget;
    header->setFixedHeight(HeaderHeight);
    header->setAutoFillBackground(true);
    QPalette palette = header->palette();
    palette.setColor(QPalette::Window, Qt::white);
    header->setPalette(palette);
    if (m_lineChartView) {
        // Taken from the previous header before the table drops it.
        m_lineChartView->setParent(header);
        m_lineChartView->setFixedSize(ChartWidth, ChartHeight);
        auto* layout = new QHBoxLayout(header);
        // The bottom margin takes what the chart leaves over: 140 - 10 - 120 = 10, the same as at
        // the top.
        layout->setContentsMargins(0, ChartTop, 0, HeaderHeight - ChartTop - ChartHeight);
        layout->addWidget(m_lineChartView, 0, Qt::AlignHCenter | Qt::AlignTop);
        // QWidget::setParent() hides the widget it moves, so the chart has to be shown again in
        // each new header.
        m_lineChartView->show();
    }
    return header;
}

void NQNetworkViewController::tableViewDidSelectRowAtIndexPath(TableView*, const IndexPath& indexPath)
{
    // Only the "邻小区" row leads anywhere. The first test matters for an empty table, where row 0
    // would equal the size 0.
    if (m_sortArray.isEmpty() || indexPath.row != m_sortArray.size())
        return;
    Storyboard* board = storyboard();
    // A screen that was not made from a storyboard has none of its own and looks the neighbour
    // list up in the main one.
    if (!board)
        board = &Storyboard::storyboardWithName(Storyboard::mainStoryboardName());
    NavigationController* navigation = navigationController();
    // Without a navigation stack or a registered neighbour screen the tap has no effect.
    if (!navigation || !board->hasViewController(NeighborIdentifier))
        return;
    std::shared_ptr<ViewController> neighbours = board->instantiateViewControllerWithIdentifier(NeighborIdentifier);
    if (!neighbours)
        return;
    neighbours->setTitle(NeighborTitle);
    navigation->pushViewController(neighbours, true);
}
