// Reading the name servers out of a resolv.conf text, and which file a
// thread outside any test namespace reads. (A thread inside one reads the
// namespace's copy: tests/integration/DnsResolveNamespaceTest.cpp.)
#include "platform/net/names/ResolverConfig.h"

#include "QtGTestPrinters.h"

#include <gtest/gtest.h>

TEST(ResolverConfig, NameServersOfAConfigurationText)
{
    struct Case {
        const char* what;
        QByteArray text;
        QStringList servers;
    } cases[] = {
        {"one server", "nameserver 10.0.0.53\n", {"10.0.0.53"}},
        {"order kept, other lines skipped",
         "# generated\nsearch example.org\nnameserver 10.0.0.1\noptions timeout:1\nnameserver 10.0.0.2\n",
         {"10.0.0.1", "10.0.0.2"}},
        {"IPv6 first", "nameserver 2001:db8::53\nnameserver 192.0.2.1\n", {"2001:db8::53", "192.0.2.1"}},
        {"IPv6 link-local with zone", "nameserver fe80::1%eth0\n", {"fe80::1%eth0"}},
        {"tabs, spaces and trailing comments", "  nameserver\t127.0.0.53   # local\nnameserver 10.1.1.1;x\n",
         {"127.0.0.53", "10.1.1.1"}},
        {"commented out", "#nameserver 10.0.0.1\n; nameserver 10.0.0.2\n", {}},
        {"not numeric addresses", "nameserver dns.example\nnameserver 300.1.1.1\nnameserver 10.0.0.\nnameserver fe80::1%\n",
         {}},
        {"keyword must stand alone", "nameservers 10.0.0.1\nNAMESERVER 10.0.0.2\nnameserver\n", {}},
        {"no line end at the end", "nameserver 10.9.9.9", {"10.9.9.9"}},
        {"CRLF lines", "nameserver 10.0.0.1\r\nnameserver 10.0.0.2\r\n", {"10.0.0.1", "10.0.0.2"}},
        {"empty", "", {}},
        {"binary garbage", QByteArray("\0\xff\x01nameserver\0 10.0.0.1", 24), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolverConfig::parseNameServers(c.text), c.servers) << c.what;
}

TEST(ResolverConfig, NumericAddresses)
{
    for (const char* good : {"1.2.3.4", "::1", "2001:db8::1", "fe80::1%eth0", "::ffff:10.0.0.1"})
        EXPECT_TRUE(ResolverConfig::isNumericAddress(QString::fromLatin1(good))) << good;
    for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "256.0.0.1", "host", "%eth0", "::1%", "1.2.3.4%eth0x:"})
        EXPECT_FALSE(ResolverConfig::isNumericAddress(QString::fromLatin1(bad))) << bad;
    EXPECT_TRUE(ResolverConfig::isIPv6(QStringLiteral("::1")));
    EXPECT_FALSE(ResolverConfig::isIPv6(QStringLiteral("127.0.0.1")));
}

TEST(ResolverConfig, AThreadOutsideTestNamespacesReadsTheSystemFile)
{
    if (!ResolverConfig::currentNamespaceName().isEmpty())
        GTEST_SKIP() << "this test process runs inside a named namespace";
    EXPECT_EQ(ResolverConfig::configFile(), QStringLiteral("/etc/resolv.conf"));
}
