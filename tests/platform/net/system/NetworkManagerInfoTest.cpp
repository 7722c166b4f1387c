#include "platform/net/system/NetworkManagerInfo.h"

#include "NetworkManagerMock.h"
#include "PrivateSystemBus.h"

#include <gtest/gtest.h>
#include <signal.h>

using plenvix::test::NetworkManagerMock;
using plenvix::test::PrivateSystemBus;
using R = NetworkReachability;

namespace {
const char* kRouteHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
QString v4(const char* body) { return QString::fromLatin1(kRouteHeader) + QString::fromLatin1(body); }
const char* kV6Default = "00000000000000000000000000000000";
QString v6(const QString& dest, const char* plen, const char* metric, const char* flags, const char* iface)
{
    return QStringLiteral("%1 %2 00000000000000000000000000000000 00 fe800000000000000000000000000001 %3 00000001 00000000 %4 %5\n")
        .arg(dest, QLatin1String(plen), QLatin1String(metric), QLatin1String(flags), QLatin1String(iface));
}
}

TEST(NetworkManagerInfo, InterfaceNamesAndConnectionTypes)
{
    struct Case { const char* name; R expected; };
    const Case interfaces[] = {
        {"wwan0", R::ReachableViaWWAN}, {"wwp0s20f0u6", R::ReachableViaWWAN}, {"rmnet_data0", R::ReachableViaWWAN},
        {"wlan0", R::ReachableViaWiFi}, {"wlp2s0", R::ReachableViaWiFi}, {"eth0", R::ReachableViaWiFi},
        {"enp3s0", R::ReachableViaWiFi}, {"usb0", R::ReachableViaWiFi},
        {"lo", R::NotReachable}, {"", R::NotReachable},
    };
    for (const Case& c : interfaces)
        EXPECT_EQ(NetworkManagerInfo::reachabilityOfInterface(QString::fromLatin1(c.name)), c.expected) << c.name;

    const Case types[] = {
        {"802-11-wireless", R::ReachableViaWiFi}, {"802-3-ethernet", R::ReachableViaWiFi},
        {"gsm", R::ReachableViaWWAN}, {"cdma", R::ReachableViaWWAN}, {"", R::NotReachable},
    };
    for (const Case& c : types)
        EXPECT_EQ(NetworkManagerInfo::reachabilityOfConnectionType(QString::fromLatin1(c.name)), c.expected) << c.name;
}

TEST(NetworkManagerInfo, DefaultRouteDecidesWithoutNetworkManager)
{
    struct Case { const char* what; QString v4; QString v6; R expected; };
    const Case cases[] = {
        {"wired default route", v4("eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
                                   "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"),
         QString(), R::ReachableViaWiFi},
        {"cellular default route", v4("wwan0\t00000000\t0100A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"), QString(),
         R::ReachableViaWWAN},
        {"lowest metric wins", v4("wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
                                  "rmnet0\t00000000\t0100000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"),
         QString(), R::ReachableViaWWAN},
        {"only a local subnet", v4("eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"), QString(),
         R::NotReachable},
        {"default route that is down", v4("eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n"), QString(),
         R::NotReachable},
        {"nothing at all", QString(), QString(), R::NotReachable},
        {"garbage", QStringLiteral("not a routing table\n\n\t\t\n"), QStringLiteral("x y z"), R::NotReachable},
        {"IPv6-only cellular", v4(""), v6(QLatin1String(kV6Default), "00", "00000400", "00000003", "wwan0"),
         R::ReachableViaWWAN},
        {"IPv6 reject route on lo is no route",
         v4(""), v6(QLatin1String(kV6Default), "00", "ffffffff", "00200200", "lo"), R::NotReachable},
        {"IPv6 non-default route", v4(""),
         v6(QStringLiteral("fe800000000000000000000000000000"), "40", "00000100", "00000001", "wlan0"),
         R::NotReachable},
        {"IPv4 preferred over IPv6",
         v4("wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"),
         v6(QLatin1String(kV6Default), "00", "00000001", "00000003", "wwan0"), R::ReachableViaWiFi},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NetworkManagerInfo::reachabilityFromRoutes(c.v4, c.v6), c.expected) << c.what;
}

TEST(NetworkManagerInfo, NoBusAtAllMeansNoWiFi)
{
    const QByteArray saved = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    const bool had = qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/plenvix-no-bus");
    EXPECT_FALSE(NetworkManagerInfo::isNetworkManagerRunning());
    EXPECT_FALSE(NetworkManagerInfo::currentWiFi().connected);
    if (had)
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", saved);
    else
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

TEST(NetworkManagerInfo, EmptySystemBusMeansNoWiFi)
{
    PrivateSystemBus bus;
    QString why;
    if (!bus.start(&why))
        GTEST_SKIP() << why.toStdString();
    EXPECT_FALSE(NetworkManagerInfo::isNetworkManagerRunning());
    const WiFiInfo wifi = NetworkManagerInfo::currentWiFi();
    EXPECT_FALSE(wifi.connected);
    EXPECT_TRUE(wifi.ssid.isEmpty());
    bus.stop();
}

class NetworkManagerInfoWithMock : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        if (!nm.start(&why))
            GTEST_SKIP() << why.toStdString();
    }
    void TearDown() override { nm.stop(); }
    NetworkManagerMock nm;
};

TEST_F(NetworkManagerInfoWithMock, ActiveWiFiGivesItsNameAndAccessPoint)
{
    EXPECT_TRUE(NetworkManagerInfo::isNetworkManagerRunning());
    EXPECT_FALSE(NetworkManagerInfo::currentWiFi().connected) << "no device yet";

    QString error;
    ASSERT_TRUE(nm.joinWiFi(QStringLiteral("实验室-5G"), QStringLiteral("AA:BB:CC:DD:EE:01"), &error))
        << error.toStdString();
    const WiFiInfo wifi = NetworkManagerInfo::currentWiFi();
    EXPECT_TRUE(wifi.connected);
    EXPECT_EQ(wifi.ssid, QStringLiteral("实验室-5G"));
    EXPECT_EQ(wifi.bssid, QStringLiteral("AA:BB:CC:DD:EE:01"));
    EXPECT_EQ(wifi.interfaceName, QStringLiteral("wlan0"));
    EXPECT_EQ(NetworkManagerInfo::reachability(), R::ReachableViaWiFi);

    ASSERT_TRUE(nm.setGlobalState(20, &error)) << error.toStdString();
    EXPECT_EQ(NetworkManagerInfo::reachability(), R::NotReachable);
}

TEST_F(NetworkManagerInfoWithMock, CellularConnectionIsReachableViaWWANAndNotWiFi)
{
    QString error;
    ASSERT_TRUE(nm.activateCellular(&error)) << error.toStdString();
    EXPECT_EQ(NetworkManagerInfo::reachability(), R::ReachableViaWWAN);
    EXPECT_FALSE(NetworkManagerInfo::currentWiFi().connected);
}

TEST_F(NetworkManagerInfoWithMock, TeardownEndsTheMockAndTheBusAndRestoresTheAddress)
{
    const qint64 daemon = nm.bus().daemonPid();
    const qint64 mock = nm.bus().mockPid();
    ASSERT_GT(daemon, 0);
    ASSERT_GT(mock, 0);
    const QString address = nm.bus().address();
    EXPECT_EQ(qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS"), address);
    nm.stop();
    // Our own children, reaped by stop(): no process with those ids is left.
    EXPECT_NE(::kill(pid_t(daemon), 0), 0);
    EXPECT_NE(::kill(pid_t(mock), 0), 0);
    EXPECT_NE(qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS"), address);
}
