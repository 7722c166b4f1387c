/*
 * Answers three questions about the device's network: whether NetworkManager runs, which Wi-Fi is
 * active and how the network is reached. Each query opens its own bus connection, first checks
 * that the service has an owner, then reads properties; routing tables fill in where the bus gives
 * no answer. The public methods choose between two paths: a direct, blocking query on the calling
 * thread, or a copy of the snapshot that one worker thread keeps fresh. Both paths run the same
 * query functions, and the worker adds a cancel flag so that it can be stopped between calls.
 */
#include "platform/net/system/NetworkManagerInfo.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QThread>
#include <QVariantMap>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kManagerIface = QStringLiteral("org.freedesktop.NetworkManager");
const QString kActiveIface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kDeviceIface = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString kWirelessIface = QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");
const QString kApIface = QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");
const QString kPropsIface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kWifiType = QStringLiteral("802-11-wireless");

// Compared with "less than": state 50, connected on the local link only, counts as not reachable,
// while 60 and 70 pass.
constexpr uint kStateConnectedSite = 60;  // a default route exists
constexpr uint kActiveStateActivated = 2;

QString systemBusAddress()
{
    return qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
}

// One private connection to the system bus for the length of one query:
// it follows the given address (DBUS_SYSTEM_BUS_ADDRESS as it is now), and
// every call on it is bounded by the per-call time-out and by the query's
// deadline. Once *cancel turns true, calls fail at once.
class SystemBusQuery {
public:
    // The deadline starts before the connection is made, so time spent connecting is taken from
    // the 4000 ms left for calls. The cancel flag is only borrowed and must outlive the query.
    explicit SystemBusQuery(const QString& address = systemBusAddress(), const std::atomic<bool>* cancel = nullptr)
        : m_deadline(NetworkManagerInfo::kQueryDeadlineMs)
        , m_cancel(cancel)
    {
        // connectToBus returns the existing connection when a name is already in use. The atomic
        // counter gives each query its own name, so queries on different threads never share or
        // close one another's connection.
        static std::atomic<quint64> counter{0};
        m_name = QStringLiteral("plenvix-nm-query-%1").arg(++counter);
        m_connection = std::make_unique<QDBusConnection>(
            address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, m_name)
                              : QDBusConnection::connectToBus(address, m_name));
    }
    ~SystemBusQuery()
    {
        // Qt's registry holds its own reference under the name. Dropping the handle alone would
        // leave the connection open, one more after each query, so the name is removed as well.
        m_connection.reset();
        QDBusConnection::disconnectFromBus(m_name);
    }

    bool connected() const { return m_connection->isConnected(); }

    // Asks the bus itself, so a missing NetworkManager is not started by
    // activation and answers at once.
    bool networkManagerRunning()
    {
        if (!connected())
            return false;
        QDBusMessage msg = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
        msg << kService;
        const QDBusMessage reply = call(msg);
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
            && reply.arguments().first().toBool();
    }

    // Reads one property. A failed call gives an invalid QVariant, which callers turn into "", 0
    // or false through the usual conversions, so they need no error path of their own.
    QVariant property(const QString& path, const QString& iface, const QString& name)
    {
        QDBusMessage msg = QDBusMessage::createMethodCall(kService, path, kPropsIface, QStringLiteral("Get"));
        msg << iface << name;
        const QDBusMessage reply = call(msg);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return QVariant();
        // Properties.Get wraps its result in a D-Bus variant; without unwrapping, toString() or
        // toUInt() on it would yield nothing useful.
        QVariant v = reply.arguments().first();
        if (v.canConvert<QDBusVariant>())
            v = v.value<QDBusVariant>().variant();
        return v;
    }

    // Fetches all properties of one interface in a single round trip, which saves time against the
    // query's deadline. Failure gives an empty map, whose lookups return invalid values.
    QVariantMap properties(const QString& path, const QString& iface)
    {
        QDBusMessage msg = QDBusMessage::createMethodCall(kService, path, kPropsIface, QStringLiteral("GetAll"));
        msg << iface;
        const QDBusMessage reply = call(msg);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return QVariantMap();
        const QVariant arg = reply.arguments().first();
        // Qt leaves a map of variants undecoded in a QDBusArgument, so it has to be cast
        // explicitly.
        if (arg.canConvert<QDBusArgument>())
            return qdbus_cast<QVariantMap>(arg.value<QDBusArgument>());
        return arg.toMap();
    }

private:
    // Every bus call passes through here, which is what keeps the time limits. If two calls use up
    // 1500 ms each, 4000 - 3000 = 1000 ms remain, so the third may take min(1500, 1000) = 1000 ms;
    // after that each call fails without touching the bus. Cancelling does not interrupt a call
    // already waiting; it takes effect at the next one.
    QDBusMessage call(const QDBusMessage& msg)
    {
        const qint64 left = m_deadline.remainingTime();
        if (left <= 0 || (m_cancel && m_cancel->load()))
            return QDBusMessage::createError(QStringLiteral("org.freedesktop.DBus.Error.Timeout"),
                                             QStringLiteral("query deadline passed"));
        const int timeout = int(qMin<qint64>(NetworkManagerInfo::kCallTimeoutMs, left));
        return m_connection->call(msg, QDBus::Block, timeout);
    }

    QString m_name;
    std::unique_ptr<QDBusConnection> m_connection;
    QDeadlineTimer m_deadline;
    const std::atomic<bool>* m_cancel = nullptr;
};

// Accepts a path as a D-Bus object path or as plain text; an invalid value becomes "".
QString objectPath(const QVariant& v)
{
    if (v.canConvert<QDBusObjectPath>())
        return v.value<QDBusObjectPath>().path();
    return v.toString();
}

// The list may arrive undecoded or already as a typed list, depending on how Qt delivered it.
// Anything else, including the invalid value of a failed property read, gives an empty list.
QStringList objectPaths(const QVariant& v)
{
    QStringList out;
    if (v.canConvert<QDBusArgument>()) {
        const QDBusArgument arg = v.value<QDBusArgument>();
        for (const QDBusObjectPath& p : qdbus_cast<QList<QDBusObjectPath>>(arg))
            out << p.path();
    } else if (v.canConvert<QList<QDBusObjectPath>>()) {
        for (const QDBusObjectPath& p : v.value<QList<QDBusObjectPath>>())
            out << p.path();
    }
    return out;
}

// NetworkManager writes "/" where a property refers to no object, so both "" and "/" mean there is
// nothing to ask about.
bool isRealPath(const QString& path)
{
    return !path.isEmpty() && path != QLatin1String("/");
}

struct ActiveConnection {
    QString path;
    QVariantMap props;
};

QList<ActiveConnection> activeConnections(SystemBusQuery& bus)
{
    QList<ActiveConnection> out;
    const QStringList paths = objectPaths(bus.property(kManagerPath, kManagerIface, QStringLiteral("ActiveConnections")));
    // A connection can vanish between the list and this call. Its entry then has empty properties,
    // so its type reads as "" and its state as 0, and the callers' checks pass over it.
    for (const QString& path : paths)
        out.append({path, bus.properties(path, kActiveIface)});
    return out;
}

// Describes the first activated Wi-Fi connection in the list and ignores later ones. It expects
// that the caller has already checked that NetworkManager runs.
WiFiInfo wifiFrom(SystemBusQuery& bus)
{
    WiFiInfo info;
    for (const ActiveConnection& ac : activeConnections(bus)) {
        if (ac.props.value(QStringLiteral("Type")).toString() != kWifiType)
            continue;
        if (ac.props.value(QStringLiteral("State")).toUInt() != kActiveStateActivated)
            continue;
        // Set before the further lookups: if the device or access point cannot be read, the result
        // still says connected, with the unread texts left empty.
        info.connected = true;
        const QStringList devices = objectPaths(ac.props.value(QStringLiteral("Devices")));
        // value(0) gives "" for an empty list, which isRealPath then rejects.
        const QString device = devices.value(0);
        if (isRealPath(device))
            info.interfaceName = bus.property(device, kDeviceIface, QStringLiteral("Interface")).toString();
        // The access point: the connection's specific object, else the
        // device's active access point.
        QString ap = objectPath(ac.props.value(QStringLiteral("SpecificObject")));
        if (!ap.startsWith(QLatin1String("/org/freedesktop/NetworkManager/AccessPoint/")) && isRealPath(device))
            ap = objectPath(bus.property(device, kWirelessIface, QStringLiteral("ActiveAccessPoint")));
        if (isRealPath(ap)) {
            const QVariantMap apProps = bus.properties(ap, kApIface);
            // An SSID is raw bytes on the bus, not a string, and is read as UTF-8 here.
            info.ssid = QString::fromUtf8(apProps.value(QStringLiteral("Ssid")).toByteArray());
            info.bssid = apProps.value(QStringLiteral("HwAddress")).toString();
        }
        break;
    }
    return info;
}

// The type of the connection that carries the default route, or "" when
// NetworkManager does not say.
QString primaryConnectionType(SystemBusQuery& bus)
{
    // Three sources in falling order of directness: the manager's own type property, the type of
    // the primary connection object, then any active connection flagged as default. Each later one
    // costs more calls and runs only if the earlier gave nothing.
    const QVariantMap manager = bus.properties(kManagerPath, kManagerIface);
    QString type = manager.value(QStringLiteral("PrimaryConnectionType")).toString();
    if (!type.isEmpty())
        return type;
    const QString primary = objectPath(manager.value(QStringLiteral("PrimaryConnection")));
    if (isRealPath(primary)) {
        type = bus.property(primary, kActiveIface, QStringLiteral("Type")).toString();
        if (!type.isEmpty())
            return type;
    }
    for (const ActiveConnection& ac : activeConnections(bus)) {
        const bool isDefault = ac.props.value(QStringLiteral("Default")).toBool()
            || ac.props.value(QStringLiteral("Default6")).toBool();
        // The default flag alone is not enough: a connection still being set up or torn down must
        // not decide the type.
        if (isDefault && ac.props.value(QStringLiteral("State")).toUInt() == kActiveStateActivated)
            return ac.props.value(QStringLiteral("Type")).toString();
    }
    return QString();
}

// An unreadable file gives "", which the route parser treats as a table without routes. The read
// stops at 1 MiB.
QString readProcFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(file.read(1 << 20)); // routing tables are small
}

NetworkReachability routesNow()
{
    return NetworkManagerInfo::reachabilityFromRoutes(readProcFile(QStringLiteral("/proc/net/route")),
                                                      readProcFile(QStringLiteral("/proc/net/ipv6_route")));
}

bool queryRunning(const QString& address, const std::atomic<bool>* cancel)
{
    SystemBusQuery bus(address, cancel);
    return bus.networkManagerRunning();
}

// The NameHasOwner check comes first so that without NetworkManager the query ends after one call,
// and no property call can make the bus start the service.
WiFiInfo queryWiFi(const QString& address, const std::atomic<bool>* cancel)
{
    SystemBusQuery bus(address, cancel);
    if (!bus.networkManagerRunning())
        return WiFiInfo();
    return wifiFrom(bus);
}

// Combines the bus and the routing tables. A known state below 60 settles the answer as not
// reachable. From 60 on the connection type decides, and the routes are used only when the type is
// unknown. Without a running service or a known state, the routes alone decide.
NetworkReachability queryReachability(const QString& address, const std::atomic<bool>* cancel)
{
    {
        SystemBusQuery bus(address, cancel);
        if (bus.networkManagerRunning()) {
            const QVariant state = bus.property(kManagerPath, kManagerIface, QStringLiteral("State"));
            // NetworkManager decides when it knows its state (0 is unknown).
            if (state.isValid() && state.toUInt() != 0) {
                if (state.toUInt() < kStateConnectedSite)
                    return NetworkReachability::NotReachable;
                // NotReachable here means that the type is empty, not that the network is down.
                // With type "" and a default route on wwan0 the result is cellular; with no usable
                // route either, it falls back to local, because the state already said connected.
                const NetworkReachability byType =
                    NetworkManagerInfo::reachabilityOfConnectionType(primaryConnectionType(bus));
                if (byType != NetworkReachability::NotReachable)
                    return byType;
                const NetworkReachability byRoute = routesNow();
                return byRoute == NetworkReachability::NotReachable ? NetworkReachability::ReachableViaWiFi : byRoute;
            }
        }
    }
    return routesNow();
}

// What NetworkManager said at one moment, on the bus at one address.
struct Snapshot {
    QString address;
    bool running = false;
    WiFiInfo wifi;
    NetworkReachability reachability = NetworkReachability::NotReachable;
    std::chrono::steady_clock::time_point takenAt;
};

// The answers for the window's thread, which must never wait on the bus:
// a worker thread asks NetworkManager when the answers are first wanted
// and then at most every kRefresh while callers keep asking, and the
// window's thread reads the latest snapshot. A snapshot counts only for
// the bus address it was taken on, so a changed DBUS_SYSTEM_BUS_ADDRESS is
// asked afresh. The worker is stopped and joined when the application
// object goes away (or at exit).
class SnapshotKeeper {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kRefresh = std::chrono::milliseconds(1000);
    // The worker keeps refreshing while the answers were wanted this recently.
    static constexpr auto kDemandSpan = std::chrono::milliseconds(3000);
    // How long a caller may wait for the first snapshot of an address.
    static constexpr auto kFirstWait = std::chrono::milliseconds(50);

    static SnapshotKeeper& instance()
    {
        static SnapshotKeeper keeper;
        return keeper;
    }

    ~SnapshotKeeper() { stop(); }

    // The latest snapshot for the current address; without one (after a
    // short wait by the first caller), what a missing NetworkManager gives.
    Snapshot get()
    {
        const QString address = systemBusAddress();
        {
            std::unique_lock lock(m_mutex);
            // Demand time and wanted address are stored before the notify, as the worker decides
            // from them whether to query, wait or sleep. Waking it too early does no harm: it
            // checks again and goes back to waiting.
            m_lastAsked = Clock::now();
            m_wantedAddress = address;
            startLocked();
            m_wake.notify_all();
            auto ready = [&] { return m_snapshot && m_snapshot->address == address; };
            // Only the first caller for an address waits; later ones get
            // the fallback at once until the snapshot arrives.
            if (!ready() && m_waitedFor != address) {
                // Recorded before the wait, which releases the mutex; a second caller arriving
                // meanwhile sees it and does not wait too.
                m_waitedFor = address;
                m_ready.wait_for(lock, kFirstWait, ready);
            }
            // After a quiet spell the snapshot may be old: one caller waits
            // as briefly for a fresh one before taking the old.
            if (ready() && Clock::now() - m_snapshot->takenAt > kDemandSpan
                && m_staleWaitedOn != m_snapshot->takenAt) {
                // For example, a snapshot 10 s old exceeds the 3 s span, so this caller waits up
                // to 50 ms. Its time is remembered, so the next caller finding the same snapshot
                // takes it at once.
                const Clock::time_point old = m_snapshot->takenAt;
                m_staleWaitedOn = old;
                m_ready.wait_for(lock, kFirstWait, [&] { return !ready() || m_snapshot->takenAt != old; });
            }
            if (ready())
                return *m_snapshot;
        }
        // Reached with the mutex released, so reading the routing tables holds up neither the
        // worker nor other callers.
        Snapshot none;
        none.address = address;
        none.reachability = routesNow();
        return none;
    }

    // Ends the worker and returns the keeper to its initial state, so that a later get() can start
    // again. Setting the flag also cancels the worker's running query at its next bus call.
    void stop()
    {
        std::thread worker;
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_wake.notify_all();
            // The thread is moved out and joined without the mutex. run() has to take that mutex
            // again to finish, so joining while holding it would deadlock.
            worker = std::move(m_worker);
        }
        if (worker.joinable())
            worker.join();
        std::lock_guard lock(m_mutex);
        m_stopping = false;
        m_snapshot.reset();
        m_waitedFor.reset();
        // Cleared so that the next start registers the clean-up again, for a new application
        // object.
        m_postRoutineAdded = false;
    }

private:
    SnapshotKeeper() = default;

    // qAddPostRoutine takes a plain function without arguments, hence this static step to the
    // instance.
    static void stopAtAppEnd() { instance().stop(); }

    // Call with m_mutex held. An idle worker still counts as joinable, so repeated calls never
    // start a second one.
    void startLocked()
    {
        if (m_worker.joinable())
            return;
        if (!m_postRoutineAdded && QCoreApplication::instance()) {
            qAddPostRoutine(&SnapshotKeeper::stopAtAppEnd);
            m_postRoutineAdded = true;
        }
        m_worker = std::thread([this] { run(); });
    }

    // The worker's loop, which holds the mutex except while waiting or querying. Each wait is
    // followed by a fresh look at all conditions, so spurious wake-ups, new demand, a changed
    // address and a stop request are handled in the same way.
    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            const auto now = Clock::now();
            // No demand for 3 s: sleep without a time limit until get() or stop() notifies, so an
            // unused keeper causes no bus traffic.
            if (now - m_lastAsked > kDemandSpan) {
                m_wake.wait(lock);
                continue;
            }
            if (m_snapshot && m_snapshot->address == m_wantedAddress && now < m_snapshot->takenAt + kRefresh) {
                // The interval counts from the end of the last query. A snapshot finished at 5.0 s
                // is renewed from 6.0 s on, or earlier if the wanted address changes.
                m_wake.wait_until(lock, m_snapshot->takenAt + kRefresh);
                continue;
            }
            Snapshot next;
            next.address = m_wantedAddress;
            // Unlocked during the bus calls so that get() can go on handing out the old snapshot.
            // The address was copied first, because callers may change m_wantedAddress meanwhile.
            lock.unlock();
            next.running = queryRunning(next.address, &m_stopping);
            next.wifi = queryWiFi(next.address, &m_stopping);
            next.reachability = queryReachability(next.address, &m_stopping);
            next.takenAt = Clock::now();
            lock.lock();
            // Cancelled calls look like a missing NetworkManager, so answers gathered while
            // stopping are dropped.
            if (m_stopping)
                break;
            // If the address changed during the query, this snapshot does not satisfy ready(), and
            // the next round queries the new address without delay.
            m_snapshot = next;
            m_ready.notify_all();
        }
    }

    // Guards the fields below. m_stopping is atomic as well, because bus queries read it without
    // the mutex.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_ready;
    std::thread m_worker;
    std::atomic<bool> m_stopping{false};
    bool m_postRoutineAdded = false;
    std::optional<Snapshot> m_snapshot;
    QString m_wantedAddress;
    // Optional, so that "nobody has waited yet" stays distinct from an empty address, which an
    // unset variable gives.
    std::optional<QString> m_waitedFor;
    Clock::time_point m_staleWaitedOn;
    Clock::time_point m_lastAsked;
};

// True on the window's thread while its event loop runs: there a call must
// not wait on the bus. Calls from other threads, or before the loop runs
// (start-up, command-line work), ask NetworkManager directly.
bool onRunningWindowThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    QThread* thread = QThread::currentThread();
    // The loop level is above 0 only inside a running event loop, so start-up code on the same
    // thread takes the direct path.
    return thread == app->thread() && thread->loopLevel() > 0;
}

} // namespace

// This and the next two methods share one pattern. The direct path passes no cancel flag, so it
// ends only by its answers or its time limits.
bool NetworkManagerInfo::isNetworkManagerRunning()
{
    if (onRunningWindowThread())
        return SnapshotKeeper::instance().get().running;
    return queryRunning(systemBusAddress(), nullptr);
}

WiFiInfo NetworkManagerInfo::currentWiFi()
{
    if (onRunningWindowThread())
        return SnapshotKeeper::instance().get().wifi;
    return queryWiFi(systemBusAddress(), nullptr);
}

NetworkReachability NetworkManagerInfo::reachability()
{
    if (onRunningWindowThread())
        return SnapshotKeeper::instance().get().reachability;
    return queryReachability(systemBusAddress(), nullptr);
}

// Only the two mobile types are cellular; every other non-empty type, such as "802-3-ethernet" or
// a VPN, counts as the local network.
NetworkReachability NetworkManagerInfo::reachabilityOfConnectionType(const QString& type)
{
    if (type.isEmpty())
        return NetworkReachability::NotReachable;
    if (type == QLatin1String("gsm") || type == QLatin1String("cdma"))
        return NetworkReachability::ReachableViaWWAN;
    return NetworkReachability::ReachableViaWiFi;
}

NetworkReachability NetworkManagerInfo::reachabilityOfInterface(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String("lo"))
        return NetworkReachability::NotReachable;
    if (name.startsWith(QLatin1String("ww")) || name.startsWith(QLatin1String("rmnet")))
        return NetworkReachability::ReachableViaWWAN;
    return NetworkReachability::ReachableViaWiFi;
}

NetworkReachability NetworkManagerInfo::reachabilityFromRoutes(const QString& ipv4Routes, const QString& ipv6Routes)
{
    constexpr uint kRouteUp = 0x0001;
    constexpr uint kRouteReject = 0x0200;

    auto best = [](const QString& text, bool ipv6) {
        QString iface;
        quint64 bestMetric = std::numeric_limits<quint64>::max();
        static const QRegularExpression blanks(QStringLiteral("\\s+"));
        const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& line : lines) {
            const QStringList f = line.split(blanks, Qt::SkipEmptyParts);
            bool okFlags = false, okMetric = false;
            QString name;
            uint flags = 0;
            quint64 metric = 0;
            if (!ipv6) {
                // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
                if (f.size() < 8 || f[1] != QLatin1String("00000000") || f[7] != QLatin1String("00000000"))
                    continue;
                name = f[0];
                flags = f[3].toUInt(&okFlags, 16);
                // The IPv4 table prints metrics in decimal, the IPv6 table in hexadecimal:
                // "00000400" there means 1024.
                metric = f[6].toULongLong(&okMetric, 10);
            } else {
                // Dest Plen Src Splen NextHop Metric RefCnt Use Flags Iface
                if (f.size() < 10 || f[0] != QString(32, QLatin1Char('0')) || f[1] != QLatin1String("00"))
                    continue;
                name = f[9];
                flags = f[8].toUInt(&okFlags, 16);
                metric = f[5].toULongLong(&okMetric, 16);
            }
            if (!okFlags || !okMetric || !(flags & kRouteUp) || (flags & kRouteReject) || name == QLatin1String("lo"))
                continue;
            // Strictly less, so the earlier line wins a tie. With metric 600 on wlan0 and 100 on
            // eth0, eth0 is chosen in either order.
            if (metric < bestMetric) {
                bestMetric = metric;
                iface = name;
            }
        }
        return iface;
    };

    // Metrics are never compared across the two tables: a usable IPv4 default route wins even if
    // an IPv6 one has a lower metric.
    QString iface = best(ipv4Routes, false);
    if (iface.isEmpty())
        iface = best(ipv6Routes, true);
    return reachabilityOfInterface(iface);
}
