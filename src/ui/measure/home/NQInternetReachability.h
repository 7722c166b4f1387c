// The test menu's watch on the general internet connection: one monitor
// for the whole process, made on first use (safely against concurrent first
// use) and never released. Its status is read at the moment of asking:
// 0 not reachable, 1 through a local network, 2 through the cellular
// network. Tests may replace the source of the status.
#pragma once

#include "platform/net/system/NetworkManagerInfo.h"

#include <functional>
#include <mutex>

class NQInternetReachability {
public:
    static NQInternetReachability& reachabilityForInternetConnection();

    // 0 not reachable, 1 Wi-Fi (or any local network), 2 cellular.
    int currentReachabilityStatus() const;

    // Replaces where the status comes from (an empty function restores
    // NetworkManager and the routing table).
    static void setStatusSource(std::function<NetworkReachability()> source);

private:
    NQInternetReachability() = default;
};
