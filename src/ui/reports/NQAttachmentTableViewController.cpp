/*
 * Shows position, network, software and device facts in a four-section table and keeps the two IP
 * addresses fresh. Loading picks the Wi-Fi or the cellular layout once, fills the stored values
 * and starts a timer. Each tick hands the reading of the addresses to a one-thread pool, and the
 * result is posted back to the main thread, which alone changes the stored values and reloads the
 * table. An atomic flag, set by the tick and cleared by the posted function, keeps refreshes from
 * overlapping. The position is not stored but read again each time its rows are drawn.
 */
#include "ui/reports/NQAttachmentTableViewController.h"

#include "core/DeviceInfo.h"
#include "platform/device/DeviceInfoProvider.h"
#include "platform/foundation/AppInfo.h"
#include "platform/foundation/MainThread.h"
#include "platform/net/system/NetworkManagerInfo.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "radio/NQCellMonitorParser.h"
#include "radio/NQSignalData.h"
#include "ui/measure/home/NQInternetReachability.h"
#include "ui/monitor/NQMonitorParserAccess.h"

#include <QHostAddress>
#include <QLabel>
#include <QLoggingCategory>
#include <QNetworkInterface>

Q_LOGGING_CATEGORY(lcAttachment, "plenvix.attachment")

namespace {
// These strings are both the keys of m_netInfoDic and the row titles on screen, so a row finds its
// value by its own title.
const QString kNetType = QStringLiteral("网络类型");
const QString kSsid = QStringLiteral("SSID");
const QString kInner = QStringLiteral("内部IP");
const QString kOuter = QStringLiteral("外部IP");
// The technology name in the live signal data.
constexpr int kTechnologyKey = 45;
constexpr int kWifiStatus = 1;

// A position part the tracker does not know reads as nothing.
QString part(const QString& value)
{
    return value == QLatin1String("(null)") ? QString() : value;
}

// A coordinate as the signal snapshots write it.
QString coordinateText(double degrees)
{
    // Five decimals, rounded: 39.904211 becomes "39.90421" and 0 becomes "0.00000".
    return QString::asprintf("%.5f", degrees);
}
} // namespace

NQAttachmentTableViewController::NQAttachmentTableViewController()
    : TableViewController(TableView::Style::Grouped)
{
    setTitle(Title);
    m_worker.setMaxThreadCount(1);
}

NQAttachmentTableViewController::~NQAttachmentTableViewController()
{
    // The timer may never have been created if the view was not loaded; stopTimer allows for that.
    // A result already posted by the last refresh can still be queued after this, and it checks
    // its QPointer before touching the screen.
    stopTimer();
    // A refresh still running reads the radio monitor: let it end first.
    m_worker.waitForDone();
}

QString NQAttachmentTableViewController::outerAddressText(const QString& address)
{
    return address.size() >= 4 ? address : QStringLiteral("...");
}

QString NQAttachmentTableViewController::cellIPAddress()
{
    // Takes the first IPv4 address found on a running interface that is classed as cellular. An
    // interface that has only IPv6 addresses does not end the search; the loop goes on to the next
    // one.
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        if (!(iface.flags() & QNetworkInterface::IsRunning))
            continue;
        if (NetworkManagerInfo::reachabilityOfInterface(iface.name()) != NetworkReachability::ReachableViaWWAN)
            continue;
        for (const QNetworkAddressEntry& entry : iface.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                return entry.ip().toString();
    }
    return QString();
}

void NQAttachmentTableViewController::viewDidLoad()
{
    TableViewController::viewDidLoad();
    tableView()->registerCellStyle(CellIdentifier, TableViewCell::Style::Value1);

    NQCellMonitorParser& parser = NQMonitorParserAccess::parser();
    parser.parse();
    NQSignalData& signal = NQSignalData::sharedInstance();
    const int status = NQInternetReachability::reachabilityForInternetConnection().currentReachabilityStatus();
    // Decided once and kept for the life of the screen. Any other status, no connection included,
    // gets the cellular layout. The worker thread reads this field too, which works because it is
    // written before the timer that leads to the worker is started.
    m_wifi = status == kWifiStatus;
    // The live data's addresses, else the monitor's own: the outer address
    // is kept by the monitor's lookup, the inner one is the device's.
    const QString outer = signal.OUTERIP().isEmpty() ? parser.OUTERIP() : signal.OUTERIP();
    if (m_wifi) {
        // Without a current Wi-Fi network the SSID row stays in place with an empty value, because
        // the row count depends on m_wifi and not on this lookup.
        const std::optional<WifiNetwork> wifi = DeviceInfoProvider::sharedInstance().currentWifi();
        const QString inner = signal.INNERIP().isEmpty() ? DeviceInfoProvider::sharedInstance().snapshot().currentIPAddress
                                                         : signal.INNERIP();
        m_netInfoDic = {{kNetType, QStringLiteral("WIFI")},
                        {kSsid, wifi ? wifi->ssid.toLower() : QString()},
                        {kInner, inner},
                        {kOuter, outer}};
    } else {
        // No SSID entry here, in step with networkTitles(), which leaves that row out when m_wifi
        // is false.
        m_netInfoDic = {{kNetType, signal.getSignalDataWithKey(kTechnologyKey).toString()},
                        {kInner, cellIPAddress()},
                        {kOuter, outer}};
    }
    m_deviceInfoArray = {{QStringLiteral("手机型号"), AppInfo::deviceModel()},
                         {QStringLiteral("OS版本"), AppInfo::osVersion()}};

    // The first tick comes one full interval after loading, so the values gathered above are what
    // the table shows until then.
    m_updateTimer = new QTimer(this);
    m_updateTimer->setTimerType(Qt::PreciseTimer);
    m_updateTimer->setInterval(UpdateIntervalMs);
    connect(m_updateTimer, &QTimer::timeout, this, [this] { needUpdateData(); });
    m_updateTimer->start();
}

void NQAttachmentTableViewController::viewWillDisappear(bool animated)
{
    stopTimer();
    TableViewController::viewWillDisappear(animated);
}

void NQAttachmentTableViewController::viewDidDisappear(bool animated)
{
    stopTimer();
    TableViewController::viewDidDisappear(animated);
}

void NQAttachmentTableViewController::stopTimer()
{
    // Reached from both disappear hooks, the destructor and a finished refresh, so it must accept
    // a missing or already stopped timer.
    if (m_updateTimer && m_updateTimer->isActive())
        m_updateTimer->stop();
}

// ---------------------------------------------------------------- refresh

void NQAttachmentTableViewController::needUpdateData()
{
    // One refresh at a time: a slow one is not stacked up behind.
    if (m_refreshRunning.exchange(true))
        return;
    // From here on the flag stays set until the function posted by updateData() clears it; a path
    // through updateData() that skipped the post would end all later refreshes.
    m_worker.start([this] { updateData(); });
}

void NQAttachmentTableViewController::updateData()
{
    NQCellMonitorParser& parser = NQMonitorParserAccess::parser();
    parser.parse();
    const NQSignalData& signal = NQSignalData::sharedInstance();
    const QString outer = signal.OUTERIP().isEmpty() ? parser.OUTERIP() : signal.OUTERIP();
    QString inner = signal.INNERIP();
    // The live data's inner address wins. Only when it is empty is the device asked, in the way
    // that fits the layout chosen at load time.
    if (inner.isEmpty())
        inner = m_wifi ? DeviceInfoProvider::sharedInstance().snapshot().currentIPAddress : cellIPAddress();
    const QPointer<NQAttachmentTableViewController> self = this;
    // The map and the table belong to the main thread, so the worker passes over only copies of
    // the two strings.
    MainThread::post(this, [self, outer, inner] {
        if (!self)
            return;
        // Cleared only once the result has arrived on the main thread, so a later tick cannot
        // start a second refresh while this one is still queued.
        self->m_refreshRunning = false;
        self->updateTableView(outer, inner);
        if (outer.size() > KnownOuterAddressLength)
            self->stopTimer();
    });
}

void NQAttachmentTableViewController::updateTableView(const QString& outerIP, const QString& innerIP)
{
    // Only the two addresses are replaced; the network type and the SSID keep the values read at
    // load time.
    m_netInfoDic.insert(kOuter, outerIP);
    m_netInfoDic.insert(kInner, innerIP);
    tableView()->reloadData();
}

// ---------------------------------------------------------------- rows

QStringList NQAttachmentTableViewController::networkTitles() const
{
    // The order here is the row order. The row count and the cell code both use this list, so a
    // new row needs a title here and a value under the same key in m_netInfoDic.
    if (m_wifi)
        return {kNetType, kSsid, kInner, kOuter};
    return {kNetType, kInner, kOuter};
}

int NQAttachmentTableViewController::numberOfSectionsInTableView(TableView*)
{
    // Position, network, software and device, in that order. The row counts, the header titles and
    // the switch in the cell code rely on the same numbering and have to change together.
    return 4;
}

int NQAttachmentTableViewController::tableViewNumberOfRowsInSection(TableView*, int section)
{
    switch (section) {
    case 0: return 2;
    case 1: return int(networkTitles().size());
    case 2: return 1;
    case 3: return int(m_deviceInfoArray.size());
    default: return 0;
    }
}

QString NQAttachmentTableViewController::tableViewTitleForHeaderInSection(TableView*, int section)
{
    static const QStringList headers = {QStringLiteral("坐标位置信息"), QStringLiteral("无线环境信息"),
                                        QStringLiteral("软件信息"), QStringLiteral("手机信息")};
    return headers.value(section);
}

TableViewCell* NQAttachmentTableViewController::tableViewCellForRowAtIndexPath(TableView* table,
                                                                                const IndexPath& indexPath)
{
    TableViewCell* cell = table->dequeueReusableCellWithIdentifier(CellIdentifier);
    if (!cell)
        cell = new TableViewCell(TableViewCell::Style::Value1, CellIdentifier);
    // A reused cell may come from the address row, so its arrow and selection style are reset here
    // along with both texts before the section sets its own.
    cell->textLabel()->setText(QString());
    cell->detailTextLabel()->setText(QString());
    cell->setAccessoryType(TableViewCell::Accessory::None);
    cell->setSelectionStyle(TableViewCell::SelectionStyle::None);

    QString title, detail;
    switch (indexPath.section) {
    case 0: {
        // Each drawing reads the position at drawing time. Nothing is
        // stored for it: the screen uploads nothing, and a snapshot row per
        // redraw (two every refresh while the outer address is unknown)
        // would grow the snapshot table for as long as the screen is open.
        const NQPositionSnapshot position = NQMonitorParserAccess::parser().currentPosition();
        if (indexPath.row == 0) {
            // Without a fix both coordinates are written as 0.00000, whatever the snapshot holds.
            title = QStringLiteral("经度:%1  纬度:%2").arg(coordinateText(position.hasFix ? position.longitude : 0.0),
                                                        coordinateText(position.hasFix ? position.latitude : 0.0));
        } else {
            // The three parts go in with a single arg() call, so a percent sign followed by a
            // digit inside a street name is not taken for a placeholder.
            title = QStringLiteral("地址:%1%2%3").arg(part(position.PROV), part(position.CITY), part(position.STREET));
            cell->setAccessoryType(TableViewCell::Accessory::DisclosureIndicator);
            cell->setSelectionStyle(TableViewCell::SelectionStyle::Default);
        }
        break;
    }
    case 1: {
        title = networkTitles().value(indexPath.row);
        const QString value = m_netInfoDic.value(title);
        // Only the outer address gets the "..." placeholder; an empty inner address or SSID is
        // shown as blank.
        detail = title == kOuter ? outerAddressText(value) : value;
        break;
    }
    case 2:
        title = QStringLiteral("软件版本");
        detail = QStringLiteral("%1.%2").arg(DeviceInfo::getBuildVer(), QStringLiteral("BU.DE"));
        break;
    case 3:
        title = m_deviceInfoArray.value(indexPath.row).first;
        detail = m_deviceInfoArray.value(indexPath.row).second;
        break;
    default:
        break;
    }
    cell->textLabel()->setText(title);
    cell->detailTextLabel()->setText(detail);
    return cell;
}

void NQAttachmentTableViewController::tableViewDidSelectRowAtIndexPath(TableView* table, const IndexPath& indexPath)
{
    // Done before the row is examined, so that no tapped row stays highlighted, including those
    // that lead nowhere.
    table->deselectRowAtIndexPath(indexPath, true);
    if (indexPath.section != 0 || indexPath.row != 1)
        return;
    Storyboard* board = storyboard();
    // A screen that was not created from a storyboard has none of its own, so the main one is
    // used.
    if (!board)
        board = &Storyboard::storyboardWithName(Storyboard::mainStoryboardName());
    const QString identifier = QStringLiteral("NQMapPositionVCID");
    // Both conditions are tested before anything is created; if either fails, the tap is logged
    // and the screen stays as it is.
    if (!board->hasViewController(identifier) || !navigationController()) {
        qCWarning(lcAttachment) << "phone information: cannot open the position map";
        return;
    }
    navigationController()->pushViewController(board->instantiateViewControllerWithIdentifier(identifier), true);
}
