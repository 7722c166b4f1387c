// The /proc and /sys readers of the device-information provider, on
// fixture files.
#include "QtGTestPrinters.h"
#include "TestSupport.h"

#include "platform/device/BatteryInfo.h"
#include "platform/device/NetworkAddresses.h"
#include "platform/device/SystemLoad.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

// Creates missing parent directories too, which lets a test build a small tree such as
// power_supply/BAT0/type. Writing the same relative path again replaces the content.
QString writeFile(const QString& relative, const QByteArray& text)
{
    const QString path = plenvix::test::homeDir() + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text);
    return path;
}

} // namespace

TEST(DeviceReaders, MemoryFromMeminfo)
{
    // Used memory is the total minus MemAvailable: 8000000 - 6000000 = 2000000 kB, with a kB taken
    // as 1024 bytes. The tiny MemFree shows that it is not used when MemAvailable is there.
    auto m = SystemLoad::readMemory(writeFile(QStringLiteral("mem1"),
                                              "MemTotal:       8000000 kB\nMemFree:  100 kB\nMemAvailable:   6000000 kB\n"));
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->totalBytes, 8000000LL * 1024);
    EXPECT_EQ(m->usedBytes, 2000000LL * 1024);

    // Old kernels: free + buffers + cached.
    m = SystemLoad::readMemory(writeFile(QStringLiteral("mem2"),
                                         "MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 50 kB\nCached: 250 kB\n"));
    ASSERT_TRUE(m.has_value());
    // 1000 - (100 + 50 + 250) = 600 kB.
    EXPECT_EQ(m->usedBytes, 600LL * 1024);

    EXPECT_FALSE(SystemLoad::readMemory(writeFile(QStringLiteral("mem3"), "nothing useful\n")).has_value());
    EXPECT_FALSE(SystemLoad::readMemory(QStringLiteral("/nonexistent/meminfo")).has_value());
    EXPECT_TRUE(SystemLoad::readMemory().has_value()) << "this machine's /proc/meminfo";
}

TEST(DeviceReaders, ProcessTimesSurviveOddProcessNames)
{
    // Fields after the name: state ppid pgrp session tty tpgid flags minflt
    // cminflt majflt cmajflt utime stime cutime cstime priority nice threads
    // itrealvalue starttime.
    const QByteArray stat = "4242 (a (b) c) S 1 1 1 0 -1 0 0 0 0 0 150 50 0 0 20 0 4 0 98765 1000\n";
    // The name may itself hold spaces and parentheses, so the fields can only be counted from the
    // last closing one. The ticks are utime plus stime: 150 + 50 = 200.
    EXPECT_EQ(SystemLoad::processTicks(stat), 200);
    EXPECT_EQ(SystemLoad::processStartTicks(stat), 98765);
    EXPECT_FALSE(SystemLoad::processTicks("4242 (x) S 1").has_value());
    EXPECT_FALSE(SystemLoad::processTicks("no parenthesis").has_value());

    SystemLoad load;
    const double first = load.processCpuUsage();
    EXPECT_GE(first, 0.0);
    // volatile keeps the compiler from dropping the loop, which has to burn real CPU time between
    // the two readings.
    volatile double sink = 0;
    for (int i = 0; i < 20000000; ++i)
        sink = sink + i * 0.5;
    EXPECT_GT(load.processCpuUsage(), 0.0) << "a busy loop uses the CPU";
}

TEST(DeviceReaders, BatteryFromSysfs)
{
    // The fixture tree grows from step to step, so the order matters: the mains adapter and the
    // empty bay are still there when BAT1 is added.
    const QString root = plenvix::test::homeDir() + QStringLiteral("/power_supply");
    writeFile(QStringLiteral("power_supply/AC/type"), "Mains\n");
    writeFile(QStringLiteral("power_supply/AC/online"), "1\n");
    EXPECT_FALSE(BatteryInfo::fromSysfs(root).has_value()) << "mains only: no battery";

    writeFile(QStringLiteral("power_supply/BAT0/type"), "Battery\n");
    writeFile(QStringLiteral("power_supply/BAT0/present"), "0\n");
    writeFile(QStringLiteral("power_supply/BAT0/capacity"), "12\n");
    EXPECT_FALSE(BatteryInfo::fromSysfs(root).has_value()) << "an empty battery bay";

    writeFile(QStringLiteral("power_supply/BAT1/type"), "Battery\n");
    writeFile(QStringLiteral("power_supply/BAT1/capacity"), "87\n");
    // BAT0 with its 12 is passed over because present is 0. BAT1 has no present file at all, and
    // that does not rule it out.
    EXPECT_EQ(BatteryInfo::fromSysfs(root), 87.0);

    writeFile(QStringLiteral("power_supply/BAT1/capacity"), "250\n");
    EXPECT_FALSE(BatteryInfo::fromSysfs(root).has_value()) << "nonsense capacity is no level";
}

TEST(DeviceReaders, DefaultRouteInterface)
{
    // eth0 has a destination, so it is no default route. eth1 has the lowest metric, 10, but its
    // flags 0002 lack the up bit 0001. Of the two left, wlan0 with 600 beats wwan0 with 700.
    const QString routes = writeFile(QStringLiteral("route"),
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "eth0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
        "wwan0\t00000000\t0100000A\t0003\t0\t0\t700\t00000000\t0\t0\t0\n"
        "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
        "eth1\t00000000\t0101A8C0\t0002\t0\t0\t10\t00000000\t0\t0\t0\n");
    EXPECT_EQ(NetworkAddresses::defaultRouteInterface(routes), QStringLiteral("wlan0"))
        << "the up default route with the lowest metric";
    // A table with only its header, like a missing file, gives an empty name.
    EXPECT_EQ(NetworkAddresses::defaultRouteInterface(writeFile(QStringLiteral("route2"), "Iface\n")), QString());
    EXPECT_EQ(NetworkAddresses::defaultRouteInterface(QStringLiteral("/nonexistent")), QString());
}
