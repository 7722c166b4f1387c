// Interface classification by name, the 64-bit totals built from the
// kernel's 64-bit counters, loopback counted only while a scope asks for it,
// and a real read of this machine's list.
#include "platform/net/system/InterfaceCounters.h"
#include "platform/net/system/TrafficMeter.h"

#include <gtest/gtest.h>

namespace {

LinkCounters link(const char* name, int index, quint64 rx, quint64 tx)
{
    LinkCounters c;
    c.name = QString::fromLatin1(name);
    c.index = index;
    c.rxBytes = rx;
    c.txBytes = tx;
    return c;
}

TEST(InterfaceCounters, KindByName)
{
    const struct {
        const char* name;
        InterfaceKind kind;
    } cases[] = {
        {"en0", InterfaceKind::Local},       {"en1", InterfaceKind::Local},
        {"enp3s0", InterfaceKind::Local},    {"eth0", InterfaceKind::Local},
        {"wlan0", InterfaceKind::Local},     {"wlp2s0", InterfaceKind::Local},
        {"pdp_ip0", InterfaceKind::Cellular}, {"pdp_ip3", InterfaceKind::Cellular},
        {"wwan0", InterfaceKind::Cellular},  {"wwp0s20f0u6", InterfaceKind::Cellular},
        {"rmnet_data0", InterfaceKind::Cellular}, {"rmnet0", InterfaceKind::Cellular},
        {"enx00e04c680001", InterfaceKind::Local}, // USB Ethernet adapter
        {"usb0", InterfaceKind::Cellular},   {"wwan1", InterfaceKind::Cellular},
        {"lo", InterfaceKind::Loopback},     {"lo0", InterfaceKind::Other},
        {"tun0", InterfaceKind::Other},
        {"docker0", InterfaceKind::Other},   {"veth12ab", InterfaceKind::Other},
        {"br0", InterfaceKind::Other},       {"", InterfaceKind::Other},
        {"pdp", InterfaceKind::Other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InterfaceCounters::classify(QString::fromLatin1(c.name)), c.kind) << c.name;
}

TEST(InterfaceCounters, ReadsThisMachinesLinks)
{
    QList<LinkCounters> links;
    ASSERT_TRUE(InterfaceCounters::read(&links));
    bool loopback = false;
    for (const LinkCounters& c : links) {
        EXPECT_FALSE(c.name.isEmpty());
        EXPECT_GT(c.index, 0);
        loopback = loopback || c.name == "lo";
    }
    EXPECT_TRUE(loopback) << "every namespace has a loopback link";
}

TEST(TrafficMeter, FirstReadingCountsWhatEachInterfaceMovedSoFar)
{
    TrafficMeter meter;
    const TrafficTotals t = meter.update({link("en0", 2, 1000, 200), link("pdp_ip0", 3, 50, 7),
                                          link("lo", 1, 99999, 99999), link("wlan0", 4, 10, 20)});
    EXPECT_EQ(t.localReceived, 1010u);
    EXPECT_EQ(t.localSent, 220u);
    EXPECT_EQ(t.cellularReceived, 50u);
    EXPECT_EQ(t.cellularSent, 7u);
    EXPECT_EQ(t.all(), 1287u);
    EXPECT_EQ(t.cellular(), 57u);
    EXPECT_EQ(t.received(), 1060u);
}

TEST(TrafficMeter, CountersPastFourGiBAddTheBytesMoved)
{
    // Readings straddling 2^32 and far beyond it: each adds what moved.
    const struct {
        quint64 before;
        quint64 after;
    } cases[] = {
        {0xFFFFFF00ull, 0x100000100ull},       // crosses 4 GiB
        {0x100000000ull, 0x100000000ull + 7},  // just past it
        {0x3FFFFFFFF0ull, 0x4000000010ull},    // 256 GiB
    };
    for (const auto& c : cases) {
        TrafficMeter meter;
        meter.update({link("en0", 2, c.before, c.before / 2)});
        const TrafficTotals before = meter.totals();
        const TrafficTotals after = meter.update({link("en0", 2, c.after, c.after / 2)});
        EXPECT_EQ(after.localReceived - before.localReceived, c.after - c.before) << c.before;
        EXPECT_EQ(after.localSent - before.localSent, c.after / 2 - c.before / 2) << c.before;
        EXPECT_EQ(after.localReceived, c.after);
    }
}

TEST(TrafficMeter, CounterResetByItsDriverAddsWhatItCountedSince)
{
    TrafficMeter meter;
    meter.update({link("wwan0", 3, 5000, 5000)});
    const quint64 before = meter.totals().cellular();
    EXPECT_EQ(meter.update({link("wwan0", 3, 40, 2)}).cellular() - before, 42u);
}

TEST(TrafficMeter, LoopbackCountsAsLocalOnlyWhileAScopeLives)
{
    TrafficMeter meter;
    meter.update({link("lo", 1, 1000, 1000), link("eth0", 2, 10, 10)});
    EXPECT_EQ(meter.totals().all(), 20u) << "loopback's past is never counted";
    meter.update({link("lo", 1, 5000, 5000), link("eth0", 2, 10, 10)});
    EXPECT_EQ(meter.totals().all(), 20u) << "nor its traffic without a scope";

    const QList<LinkCounters> atStart{link("lo", 1, 9000, 9000), link("eth0", 2, 10, 10)};
    meter.beginLoopback(&atStart);
    EXPECT_TRUE(meter.countsLoopback());
    EXPECT_EQ(meter.totals().all(), 20u) << "what moved before the scope stays out";
    meter.beginLoopback(&atStart); // nested
    const TrafficTotals t = meter.update({link("lo", 1, 9300, 9100), link("eth0", 2, 10, 10)});
    // Each byte crosses loopback twice (out and in): counted once, received.
    EXPECT_EQ(t.localReceived, 310u);
    EXPECT_EQ(t.localSent, 10u);
    EXPECT_EQ(t.cellular(), 0u);
    meter.endLoopback();
    EXPECT_EQ(meter.update({link("lo", 1, 9400, 9400), link("eth0", 2, 10, 10)}).all(), 420u);
    meter.endLoopback();
    EXPECT_FALSE(meter.countsLoopback());
    EXPECT_EQ(meter.update({link("lo", 1, 99999, 99999), link("eth0", 2, 10, 10)}).all(), 420u);
}

TEST(TrafficMeter, HostsOnThisMachine)
{
    const struct {
        const char* host;
        bool local;
    } cases[] = {
        {"127.0.0.1", true},  {"127.3.4.5", true}, {"::1", true},       {"[::1]", true},
        {"localhost", true},  {"LocalHost", true}, {"a.localhost", true},
        {"192.0.2.1", false}, {"example.cn", false}, {"", false},     {"2001:db8::1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrafficMeter::isOnThisMachine(QString::fromLatin1(c.host)), c.local) << c.host;
}

// The addresses a name was looked up to: this machine when any of them is.
TEST(TrafficMeter, LookedUpAddressesOnThisMachine)
{
    const QHostAddress outside(QStringLiteral("192.0.2.1"));
    const struct {
        const char* name;
        QList<QHostAddress> addresses;
        bool local;
    } cases[] = {
        {"loopback", {QHostAddress(QStringLiteral("127.0.0.1"))}, true},
        {"other loopback", {QHostAddress(QStringLiteral("127.9.9.9"))}, true},
        {"IPv6 loopback after an outside one", {outside, QHostAddress(QStringLiteral("::1"))}, true},
        {"outside only", {outside, QHostAddress(QStringLiteral("2001:db8::1"))}, false},
        {"none", {}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrafficMeter::isOnThisMachine(c.addresses), c.local) << c.name;
}

TEST(TrafficMeter, RecreatedInterfaceStartsAfreshWithoutNegativeJump)
{
    TrafficMeter meter;
    meter.update({link("pdp_ip0", 5, 1000000, 1000000)});
    const quint64 before = meter.totals().cellular();
    // Same name, new index, counters back near zero.
    const quint64 after = meter.update({link("pdp_ip0", 9, 300, 100)}).cellular();
    EXPECT_EQ(after - before, 400u);
}

TEST(TrafficMeter, TotalsNeverGoDownAndIgnoreOtherInterfaces)
{
    TrafficMeter meter;
    quint64 last = 0;
    const QList<QList<LinkCounters>> readings = {
        {link("eth0", 2, 100, 100), link("lo", 1, 5, 5)},
        {link("eth0", 2, 150, 120), link("lo", 1, 500000, 500000)},
        {},                                       // every interface gone
        {link("eth0", 2, 170, 130)},              // back again
        {link("eth0", 2, 170, 130), link("tun0", 7, 9, 9)},
    };
    const quint64 expected[] = {200, 270, 270, 300, 300};
    for (int i = 0; i < readings.size(); ++i) {
        const quint64 total = meter.update(readings[i]).all();
        EXPECT_GE(total, last);
        EXPECT_EQ(total, expected[i]) << "reading " << i;
        last = total;
    }
}

TEST(TrafficMeter, SharedMeterSamplesThisMachine)
{
    const TrafficTotals a = TrafficMeter::shared().sample();
    const TrafficTotals b = TrafficMeter::shared().sample();
    EXPECT_GE(b.all(), a.all());
}

} // namespace
