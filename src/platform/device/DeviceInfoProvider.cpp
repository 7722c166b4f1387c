#include "platform/device/DeviceInfoProvider.h"

#include "platform/dbus/SystemBus.h"
#include "platform/device/BatteryInfo.h"
#include "platform/device/NetworkAddresses.h"
#include "platform/net/system/NetworkManagerInfo.h"

namespace {
constexpr qint64 kWifiCacheMs = 2000;
constexpr int kBusTimeoutMs = 1000;
} // namespace

DeviceInfoProvider& DeviceInfoProvider::sharedInstance()
{
    static DeviceInfoProvider instance;
    return instance;
}

void DeviceInfoProvider::invalidateCache()
{
    QMutexLocker lock(&m_mutex);
    m_wifiCached = false;
}

DeviceSnapshot DeviceInfoProvider::snapshot()
{
    DeviceSnapshot s;
    s.memory = SystemLoad::readMemory();
    s.cpuUsage = m_load.processCpuUsage();
    s.batteryLevel = BatteryInfo::level(SystemBus::connection(), kBusTimeoutMs);
    s.currentIPAddress = NetworkAddresses::currentIPAddress();
    return s;
}

std::optional<WifiNetwork> DeviceInfoProvider::currentWifi()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_wifiCached && m_wifiAge.isValid() && m_wifiAge.elapsed() < kWifiCacheMs)
            return m_wifi;
    }
    // Asked outside the lock: a slow bus must not hold other readers.
    const WiFiInfo info = NetworkManagerInfo::currentWiFi();
    std::optional<WifiNetwork> wifi;
    if (info.connected)
        wifi = WifiNetwork{info.ssid, info.bssid, info.interfaceName};
    QMutexLocker lock(&m_mutex);
    m_wifi = wifi;
    m_wifiCached = true;
    m_wifiAge.start();
    return wifi;
}

QStringList DeviceInfoProvider::ipAddresses()
{
    return NetworkAddresses::allAddresses();
}
