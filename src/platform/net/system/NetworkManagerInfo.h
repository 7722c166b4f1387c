// The device's network as NetworkManager sees it, read over the system
// D-Bus: the Wi-Fi network (SSID, BSSID) of the active Wi-Fi connection and
// whether the network is reachable, through a local network (Wi-Fi or
// wired, reported as "Wi-Fi" the way the phone platform does) or through a
// cellular data connection.
//
// Without NetworkManager (no system bus, or no NetworkManager on it) the
// device counts as not on Wi-Fi, and reachability comes from the default
// route in /proc/net/route (then /proc/net/ipv6_route): an interface named
// ww* (wwan*) or rmnet* is cellular, any other is the local network.
//
// Every D-Bus call has a time-out and a whole query has a deadline, so a
// hung bus cannot block the caller for long. DBUS_SYSTEM_BUS_ADDRESS is
// honoured at every query. Any thread may call.
//
// On the window's thread while its event loop runs, currentWiFi(),
// reachability() and isNetworkManagerRunning() never wait on the bus: they
// answer from the latest snapshot that a worker thread takes (when first
// asked, then about every second while callers keep asking). Until the
// first snapshot for the current bus address exists, such a caller waits
// at most a few tens of milliseconds, then gets the answers of a missing
// NetworkManager.
#pragma once

#include <QString>

enum class NetworkReachability {
    NotReachable,
    ReachableViaWiFi,  // a local network: Wi-Fi, wired or anything not cellular
    ReachableViaWWAN,  // a cellular data connection
};

struct WiFiInfo {
    bool connected = false;  // an activated Wi-Fi connection exists
    QString ssid;            // "" when the network name cannot be read
    QString bssid;           // the access point's hardware address
    QString interfaceName;   // for example wlan0
};

class NetworkManagerInfo {
public:
    static constexpr int kCallTimeoutMs = 1500;
    static constexpr int kQueryDeadlineMs = 4000;

    // The active Wi-Fi connection; connected=false when there is none or
    // NetworkManager cannot be asked.
    static WiFiInfo currentWiFi();

    static NetworkReachability reachability();

    // True when NetworkManager answers on the system bus.
    static bool isNetworkManagerRunning();

    // Reachability from the texts of /proc/net/route and
    // /proc/net/ipv6_route: the default route with the lowest metric (IPv4
    // first) decides by its interface's name.
    static NetworkReachability reachabilityFromRoutes(const QString& ipv4Routes, const QString& ipv6Routes);
    // The kind of network an interface name stands for.
    static NetworkReachability reachabilityOfInterface(const QString& interfaceName);
    // The kind of network a NetworkManager connection type stands for;
    // NotReachable for an empty type (unknown).
    static NetworkReachability reachabilityOfConnectionType(const QString& type);
};
