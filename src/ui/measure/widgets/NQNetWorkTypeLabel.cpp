/*
 * Turns cell-information notifications into label text in two steps: the technology name is read
 * at once, and the reachability only when the delayed update runs. Both readings go through
 * replaceable functions shared by all labels and guarded by one mutex, with the radio monitor and
 * the network manager as defaults.
 */
#include "ui/measure/widgets/NQNetWorkTypeLabel.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ReceiverTimer.h"
#include "radio/NQCellMonitor.h"
#include "radio/NQCellMonitorParser.h"
#include "radio/NQSignalData.h"
#include "radio/NQSignalKey.h"

#include <mutex>

namespace {
std::mutex g_sourceMutex;
NQNetWorkTypeLabel::TechnologyNameSource g_nameSource;
NQNetWorkTypeLabel::ReachabilitySource g_reachabilitySource;
} // namespace

NQNetWorkTypeLabel::NQNetWorkTypeLabel(QWidget* parent) : QLabel(parent)
{
    // Observing starts before the first reading, so a change posted after that reading is not
    // missed.
    initCellInfoNotify();
    cellInfoCallBack();
}

NQNetWorkTypeLabel::~NQNetWorkTypeLabel()
{
    // The registered handler captures this, so it must be gone before the label is.
    NotificationCenter::defaultCenter().removeObserver(this);
}

void NQNetWorkTypeLabel::initCellInfoNotify()
{
    // The notification's content is not read: it only says that the cell
    // information changed.
    NotificationCenter::defaultCenter().addObserver(this, NQCellMonitor::CellInfoNotification,
                                                    [this](const Notification&) { cellInfoCallBack(); });
}

void NQNetWorkTypeLabel::cellInfoCallBack()
{
    const QString name = currentTechnologyName();
    // The name is captured by value, so the delayed update shows what was read when it was
    // scheduled, even if the name has changed since.
    ReceiverTimer::singleShot(this, ShowDelayMs, [this, name] { showNetwork(name); });
}

void NQNetWorkTypeLabel::showNetwork(const QString& name)
{
    if (currentReachability() == NetworkReachability::ReachableViaWiFi)
        setText(QStringLiteral("WIFI"));
    else
        setText(name);
}

void NQNetWorkTypeLabel::setTechnologyNameSource(TechnologyNameSource source)
{
    std::lock_guard<std::mutex> lock(g_sourceMutex);
    g_nameSource = std::move(source);
}

void NQNetWorkTypeLabel::setReachabilitySource(ReachabilitySource source)
{
    std::lock_guard<std::mutex> lock(g_sourceMutex);
    g_reachabilitySource = std::move(source);
}

QString NQNetWorkTypeLabel::currentTechnologyName()
{
    // The function is copied under the lock and called after it is released. Called under the
    // lock, a source that itself set a source would deadlock, as std::mutex is not recursive.
    TechnologyNameSource source;
    {
        std::lock_guard<std::mutex> lock(g_sourceMutex);
        source = g_nameSource;
    }
    if (source)
        return source();
    // Parsing comes first because the value read next is taken from the data it refreshes.
    NQCellMonitorParser::sharedInstance().parse();
    const QString name = NQSignalData::sharedInstance().getSignalDataWithKey(NQSignalKey::TechnologyName).toString();
    // A null string becomes an empty, non-null one.
    return name.isNull() ? QString(QLatin1String("")) : name;
}

NetworkReachability NQNetWorkTypeLabel::currentReachability()
{
    ReachabilitySource source;
    {
        std::lock_guard<std::mutex> lock(g_sourceMutex);
        source = g_reachabilitySource;
    }
    return source ? source() : NetworkManagerInfo::reachability();
}
