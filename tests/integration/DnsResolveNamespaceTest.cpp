// Timed lookups against the DNS stand-in inside a test namespace, whose
// resolv.conf names it: the dictionary for every kind of answer, malformed
// replies, a spoofed reply, silence, the bytes that reach the server, which
// configuration file a thread inside reads, and name servers that are IPv6,
// absent or not answering. The test thread enters the namespace, so no
// query can reach the machine's own name server.
#include "probes/dns/NQDNSResolve.h"

#include "NamespacePeers.h"
#include "PeerNamespaceSetUp.h"
#include "TestSupport.h"
#include "platform/net/names/ResolverConfig.h"
#include "probes/dns/DnsQuery.h"

#include "QtGTestPrinters.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

using namespace plenvix::test;

namespace {

constexpr int kDelayMs = 5;

class DnsResolveNamespace : public ::testing::Test {
protected:
    void SetUp() override
    {
        openPeerNamespace(ns, QStringLiteral("dns"),
                          {.nameServers = {QStringLiteral("127.0.0.1")}, .enter = false});
    }

    void startAndEnter(const QStringList& options = {QStringLiteral("--delay-ms"), QString::number(kDelayMs)})
    {
        QString why;
        ASSERT_TRUE(ns->startDns(options, &why)) << why.toStdString();
        ASSERT_TRUE(ns->enter(&why)) << why.toStdString();
    }

    static QVariantMap lookup(const QString& domain) { return NQDNSResolve().dnsResolveStart(domain); }

    std::unique_ptr<PeerNamespace> ns;
};

} // namespace

TEST_F(DnsResolveNamespace, EachAnswerGivesItsDictionary)
{
    ASSERT_NO_FATAL_FAILURE(startAndEnter());
    struct Case {
        const char* domain;
        const char* desIP;
    } cases[] = {
        {"a.plenvix.test", "192.0.2.10"},
        {"cname.plenvix.test", "192.0.2.10"},    // the A after the CNAME
        {"multi.plenvix.test", "192.0.2.21"},    // the first of three
        {"many.plenvix.test", "198.51.100.1"},   // the first of 30
        {"deleg.plenvix.test", "ns1.deleg.plenvix.test"}, // a name server, not an address
        {"nx.plenvix.test", ""},                 // NXDOMAIN still counts as an answer
        {"A.PLENVIX.TEST.", "192.0.2.10"},       // a final "." is allowed
        {"spoof.plenvix.test", "192.0.2.99"},    // the reply with another ID is skipped
        // malformed replies: answered, but no address
        {"loop.plenvix.test", ""},
        {"long.plenvix.test", ""},
        {"counts.plenvix.test", ""},
        {"past.plenvix.test", ""},
    };
    for (const Case& c : cases) {
        const QVariantMap r = lookup(QString::fromLatin1(c.domain));
        EXPECT_EQ(r.size(), 5) << c.domain;
        EXPECT_EQ(r["desDomain"].toString(), QString::fromLatin1(c.domain));
        EXPECT_EQ(r["desIP"].toString(), QString::fromLatin1(c.desIP)) << c.domain;
        EXPECT_EQ(r["DnsIP"].toString(), "127.0.0.1") << c.domain;
        EXPECT_EQ(r["state"].toString(), "1") << c.domain;
        // A reply cannot come before the stand-in sends it (a lower bound
        // by cause, not a timing figure).
        EXPECT_GE(r["delay"].toString().toInt(), kDelayMs) << c.domain;
    }
}

TEST_F(DnsResolveNamespace, DottedAddressIsStillAskedAndAnswersItself)
{
    ASSERT_NO_FATAL_FAILURE(startAndEnter());
    const QVariantMap r = lookup(QStringLiteral("192.0.2.200"));
    EXPECT_EQ(r["state"].toString(), "1");
    EXPECT_EQ(r["desIP"].toString(), "192.0.2.200");
    EXPECT_GE(r["delay"].toString().toInt(), kDelayMs) << "the query was sent all the same";
    EXPECT_EQ(ns->queriedNames(), QStringList{"192.0.2.200"});
}

TEST_F(DnsResolveNamespace, QueryBytesThatReachTheServer)
{
    ASSERT_NO_FATAL_FAILURE(startAndEnter());
    lookup(QStringLiteral("a.plenvix.test"));
    const QList<QByteArray> queries = ns->queries();
    ASSERT_EQ(queries.size(), 1);
    const quint16 id = quint16(getpid() & 0xFFFF);
    QByteArray expected = QByteArray::fromHex("0100000100000000000001610770" "6c656e766978" "0474657374" "00"
                                              "00010001");
    expected.prepend(char(id & 0xFF)).prepend(char(id >> 8));
    EXPECT_EQ(queries.front().toHex(), expected.toHex());
}

TEST_F(DnsResolveNamespace, SilenceAndShortDatagramsEndWithTheTimeOut)
{
    ASSERT_NO_FATAL_FAILURE(startAndEnter());
    // Both wait out the 5 s reply time-out: a 6-byte datagram is no reply.
    for (const char* domain : {"silent.plenvix.test", "short.plenvix.test"}) {
        const QVariantMap r = lookup(QString::fromLatin1(domain));
        EXPECT_EQ(r["state"].toString(), "0") << domain;
        EXPECT_EQ(r["delay"].toString(), "0") << domain;
        EXPECT_EQ(r["desIP"].toString(), "") << domain;
        EXPECT_EQ(r["DnsIP"].toString(), "127.0.0.1") << domain;
    }
}

TEST_F(DnsResolveNamespace, AThreadInsideReadsTheNamespaceCopy)
{
    ASSERT_NO_FATAL_FAILURE(startAndEnter());
    EXPECT_EQ(ResolverConfig::currentNamespaceName(), ns->name());
    EXPECT_EQ(ResolverConfig::configFile(), QStringLiteral("/etc/netns/%1/resolv.conf").arg(ns->name()));
    EXPECT_EQ(ResolverConfig::nameServers(), QStringList{"127.0.0.1"});
    ns->leave();
    EXPECT_NE(ResolverConfig::currentNamespaceName(), ns->name());
}

TEST_F(DnsResolveNamespace, OnlyTheFirstNameServerIsAsked)
{
    QString why;
    // Nothing listens on 127.0.0.2: its port refuses at once.
    ASSERT_TRUE(ns->setNameServers({QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.1")}, &why));
    ASSERT_NO_FATAL_FAILURE(startAndEnter());
    const QVariantMap r = lookup(QStringLiteral("a.plenvix.test"));
    EXPECT_EQ(r["DnsIP"].toString(), "127.0.0.2");
    EXPECT_EQ(r["state"].toString(), "0");
    EXPECT_EQ(r["delay"].toString(), "0");
    EXPECT_EQ(r["desIP"].toString(), "");
    EXPECT_TRUE(ns->queriedNames().isEmpty());
}

TEST_F(DnsResolveNamespace, NoNameServerConfiguredSendsNothing)
{
    QString why;
    ASSERT_TRUE(ns->setNameServers({}, &why));
    ASSERT_NO_FATAL_FAILURE(startAndEnter());
    QVariantMap r = lookup(QStringLiteral("a.plenvix.test"));
    EXPECT_EQ(r["DnsIP"].toString(), "");
    EXPECT_EQ(r["state"].toString(), "0");
    EXPECT_EQ(r["delay"].toString(), "0");
    EXPECT_EQ(r["desIP"].toString(), "");
    r = lookup(QStringLiteral("10.0.0.1"));
    EXPECT_EQ(r["state"].toString(), "1") << "a dotted address answers itself";
    EXPECT_EQ(r["desIP"].toString(), "10.0.0.1");
    EXPECT_TRUE(ns->queriedNames().isEmpty());
}

TEST_F(DnsResolveNamespace, IPv6NameServerIsAskedOverIPv6)
{
    if (!ns->hasIPv6Loopback())
        GTEST_SKIP() << "IPv6 is disabled in the test namespace";
    QString why;
    ASSERT_TRUE(ns->setNameServers({QStringLiteral("::1"), QStringLiteral("127.0.0.1")}, &why));
    ASSERT_NO_FATAL_FAILURE(startAndEnter({QStringLiteral("--listen"), QStringLiteral("::1")}));
    const QVariantMap r = lookup(QStringLiteral("multi.plenvix.test"));
    EXPECT_EQ(r["DnsIP"].toString(), "::1");
    EXPECT_EQ(r["desIP"].toString(), "192.0.2.21");
    EXPECT_EQ(r["state"].toString(), "1");
}

TEST_F(DnsResolveNamespace, NamesThatCannotBeAskedSendNothing)
{
    ASSERT_NO_FATAL_FAILURE(startAndEnter());
    for (const QString& domain : {QString(), QStringLiteral("."), QStringLiteral("a..plenvix.test"),
                                  QString(64, QLatin1Char('x')) + QStringLiteral(".plenvix.test")}) {
        const QVariantMap r = lookup(domain);
        EXPECT_EQ(r["state"].toString(), "0") << domain.toStdString();
        EXPECT_EQ(r["delay"].toString(), "0");
        EXPECT_EQ(r["DnsIP"].toString(), "127.0.0.1");
    }
    EXPECT_TRUE(ns->queriedNames().isEmpty());
    // A name with non-ASCII letters goes out in its ASCII form (and is unknown).
    const QVariantMap r = lookup(QStringLiteral("測試.plenvix.test"));
    EXPECT_EQ(r["state"].toString(), "1");
    EXPECT_EQ(ns->queriedNames(), QStringList{"xn--g6w251d.plenvix.test"});
}

TEST_F(DnsResolveNamespace, QueryRoutineDirectly)
{
    ASSERT_NO_FATAL_FAILURE(startAndEnter());
    DnsQueryResult result;
    queryDnsServer(result, "deleg.plenvix.test.", QStringLiteral("127.0.0.1"), 1, 0);
    EXPECT_EQ(result.state, 1);
    EXPECT_EQ(result.address, "ns1.deleg.plenvix.test");
    EXPECT_GT(result.seconds, 0.0f);

    queryDnsServer(result, "a.plenvix.test.", QStringLiteral("not an address"), 1, 0);
    EXPECT_EQ(result.state, -1);
    EXPECT_EQ(result.seconds, 0.0f);
    EXPECT_EQ(ns->queriedNames(), QStringList{"deleg.plenvix.test"});
}

namespace {

// Messages of the DNS category while it lives.
class DnsLogCapture {
public:
    DnsLogCapture()
    {
        s_lines = &lines;
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
            if (s_lines && context.category && QByteArray(context.category) == "plenvix.dns")
                s_lines->append(text);
        });
    }
    ~DnsLogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    QStringList lines;

private:
    static inline QStringList* s_lines = nullptr;
    QtMessageHandler m_previous = nullptr;
};

// Standard output as written between start() and the call of text().
class StdoutCapture {
public:
    void start()
    {
        std::fflush(stdout);
        m_file = std::tmpfile();
        m_saved = ::dup(STDOUT_FILENO);
        ::dup2(::fileno(m_file), STDOUT_FILENO);
    }
    QByteArray text()
    {
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        QByteArray out;
        std::rewind(m_file);
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0;)
            out.append(buffer, qsizetype(n));
        std::fclose(m_file);
        return out;
    }

private:
    std::FILE* m_file = nullptr;
    int m_saved = -1;
};

} // namespace

// Lookups write nothing to standard output; their trace (and why a lookup
// failed) reaches the log category plenvix.dns only when its debug level
// is turned on.
TEST_F(DnsResolveNamespace, LookupsAreQuietUnlessTheirLogIsTurnedOn)
{
    ASSERT_NO_FATAL_FAILURE(startAndEnter());
    DnsLogCapture log;
    StdoutCapture out;
    out.start();
    lookup(QStringLiteral("a.plenvix.test"));
    lookup(QStringLiteral("nx.plenvix.test"));
    EXPECT_EQ(out.text(), QByteArray());
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join(QLatin1Char('|')).toStdString();

    QLoggingCategory::setFilterRules(QStringLiteral("plenvix.dns.debug=true"));
    out.start();
    const QVariantMap r = lookup(QStringLiteral("a.plenvix.test"));
    EXPECT_EQ(out.text(), QByteArray());
    QLoggingCategory::setFilterRules(QString());
    EXPECT_EQ(r["desIP"].toString(), "192.0.2.10");
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines[0].startsWith(QStringLiteral("\nThe response contains : "))) << log.lines[0].toStdString();
    EXPECT_FALSE(lcDns().isDebugEnabled());
}
