/*
 * Answers each status query by asking a replaceable source function or, when none is set, the
 * platform's network manager. The mutex guards only the stored function, so a slow query never
 * blocks a caller replacing it.
 */
#include "ui/measure/home/NQInternetReachability.h"

namespace {

std::mutex& sourceMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::function<NetworkReachability()>& source()
{
    static std::function<NetworkReachability()> fn;
    return fn;
}

} // namespace

NQInternetReachability& NQInternetReachability::reachabilityForInternetConnection()
{
    static std::once_flag once;
    static NQInternetReachability* monitor = nullptr;
    std::call_once(once, [] { monitor = new NQInternetReachability; });
    return *monitor;
}

int NQInternetReachability::currentReachabilityStatus() const
{
    std::function<NetworkReachability()> fn;
    {
        // Copied under the lock and called after it: a source that itself called setStatusSource
        // would otherwise deadlock.
        std::lock_guard lock(sourceMutex());
        fn = source();
    }
    switch (fn ? fn() : NetworkManagerInfo::reachability()) {
    case NetworkReachability::NotReachable:
        return 0;
    case NetworkReachability::ReachableViaWiFi:
        return 1;
    case NetworkReachability::ReachableViaWWAN:
        return 2;
    }
    return 0;
}

void NQInternetReachability::setStatusSource(std::function<NetworkReachability()> fn)
{
    std::lock_guard lock(sourceMutex());
    source() = std::move(fn);
}
