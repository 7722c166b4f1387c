// Page fetches against the page server inside a test namespace whose
// resolv.conf names the DNS stand-in (5 ms late). The fetches go to the
// page server's address, so libcurl's own lookup takes no time and the host
// is timed once more through the stand-in. Covered: the result and
// "curl.html" for a plain page, a gzip body, a redirect and a 404; the
// exact User-Agent; a slow server; a transfer that times out; and that
// libcurl's own allocations all come back whatever the outcome.
#include "probes/page/NQCurlClass.h"

#include "NamespacePeers.h"
#include "PeerNamespaceSetUp.h"
#include "TestSupport.h"

#include <QFile>
#include <QTcpServer>

#include "QtGTestPrinters.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

using namespace plenvix::test;

namespace {

constexpr int kDnsDelayMs = 5;

struct Receiver : NQCurlClassDelegate {
    QList<QVariantMap> results;
    void NQCurlClassFinishDic(NQCurlClass*, const QVariantMap& dic) override { results.append(dic); }
};

QByteArray body()
{
    QFile f(NQCurlClass::bodyFilePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(no file)");
}

// The page that http_pages.py serves at /page.
QByteArray expectedPage()
{
    QByteArray page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>plenvix test page</title></head>\n"
                      "<body>\n";
    for (int i = 0; i < 120; ++i)
        page += QString::asprintf("<p>line %04d of the test page</p>\n", i).toLatin1();
    return page + "</body></html>\n";
}

int ms(const QVariantMap& r, const char* key)
{
    return r.value(QLatin1String(key)).toString().toInt();
}

class CurlPageNamespace : public ::testing::Test {
protected:
    void SetUp() override
    {
        openPeerNamespace(ns, QStringLiteral("page"), {.nameServers = {QStringLiteral("127.0.0.1")},
                                        .dns = QStringList{QStringLiteral("--delay-ms"), QString::number(kDnsDelayMs)},
                                        .pages = true});
    }

    QVariantMap fetch(const QString& url, const QString& comment = QString())
    {
        Receiver receiver;
        NQCurlClass curl;
        curl.setDelegate(&receiver);
        curl.setUAcomment(comment);
        const qsizetype before = ns->queriedNames().size();
        curl.httpCurlWithURLString(url);
        lastLookups = ns->queriedNames().mid(before);
        EXPECT_EQ(receiver.results.size(), 1) << "one result per fetch, before the fetch returns";
        return receiver.results.value(0);
    }

    // Checks a successful result: its keys, the sums, and the lookup. libcurl
    // takes well under 1 ms to "look up" an address, and then the host is
    // timed through the stand-in, which answers 5 ms late; on a busy machine
    // libcurl's own figure may reach 1 ms, and then it stands.
    void expectTimedPage(const QVariantMap& r, const char* what)
    {
        EXPECT_EQ(r.size(), 10) << what;
        EXPECT_EQ(r["STATE"].toString(), "1") << what;
        EXPECT_EQ(r["DESIP"].toString(), "127.0.0.1") << what;
        if (lastLookups.isEmpty()) {
            EXPECT_GE(ms(r, "DNSDELAY"), 1) << what << ": libcurl's own lookup time";
        } else {
            EXPECT_EQ(lastLookups, QStringList{"127.0.0.1"}) << what << ": the host timed once more";
            EXPECT_GE(ms(r, "DNSDELAY"), kDnsDelayMs) << what << ": the stand-in's lookup stands in for libcurl's";
        }
        EXPECT_EQ(ms(r, "PACKETDELAY"), ms(r, "DNSDELAY") + ms(r, "CONNDELAY") + ms(r, "SENDDELAY")) << what;
        EXPECT_EQ(ms(r, "PAGEDELAY"), ms(r, "PACKETDELAY") + ms(r, "RECVDELAY")) << what;
    }

    QStringList lastLookups; // the names the stand-in was asked during the last fetch

    std::unique_ptr<PeerNamespace> ns;
};

} // namespace

TEST_F(CurlPageNamespace, PlainPageIsTimedAndWritten)
{
    const QVariantMap r = fetch(ns->pageUrl(QStringLiteral("/page")));
    expectTimedPage(r, "page");
    EXPECT_EQ(r["PAGESIZE"].toString(), QString::number(expectedPage().size()));
    EXPECT_EQ(body(), expectedPage());
}

TEST_F(CurlPageNamespace, GzipRedirectAndNotFound)
{
    QVariantMap r = fetch(ns->pageUrl(QStringLiteral("/gzip")));
    expectTimedPage(r, "gzip");
    EXPECT_EQ(body(), expectedPage()) << "the body is stored decoded";

    r = fetch(ns->pageUrl(QStringLiteral("/headers")));
    EXPECT_TRUE(body().contains("Accept-Encoding: gzip,deflate")) << body().constData();

    r = fetch(ns->pageUrl(QStringLiteral("/redirect")));
    expectTimedPage(r, "redirect");
    EXPECT_EQ(body(), expectedPage()) << "the redirect is followed";

    r = fetch(ns->pageUrl(QStringLiteral("/missing")));
    expectTimedPage(r, "404");
    EXPECT_EQ(body(), "<html><body>not found</body></html>\n") << "an error status is still a page";
}

TEST_F(CurlPageNamespace, ExactUserAgentWithAndWithoutComment)
{
    const QString prefix = QStringLiteral(
        "Mozilla/5.0 (iPhone; U; CPU like Mac OS X; en) AppleWebKit/420+ (KHTML, like Gecko) Version/3.0 "
        "Mobile/1C28 Safari/419.3 plenvix/1.0 (");
    fetch(ns->pageUrl(QStringLiteral("/ua")), QStringLiteral("tester 7"));
    EXPECT_EQ(QString::fromUtf8(body()), prefix + "tester 7)");
    fetch(ns->pageUrl(QStringLiteral("/ua")));
    EXPECT_EQ(QString::fromUtf8(body()), prefix + NQCurlClass::DefaultComment + ")");
}

TEST_F(CurlPageNamespace, SlowServerShowsInSendAndReceive)
{
    // 300 ms before the first byte, then four pieces 100 ms apart.
    const QVariantMap r = fetch(ns->pageUrl(QStringLiteral("/slow?first=300&pieces=4&gap=100")));
    expectTimedPage(r, "slow");
    // Lower bounds by cause (less a millisecond for each floor): no byte
    // comes before the server sends it, and the last one 600 ms after the
    // request arrived.
    EXPECT_GE(ms(r, "SENDDELAY"), 299);
    EXPECT_GE(ms(r, "SENDDELAY") + ms(r, "RECVDELAY"), 598);
    EXPECT_EQ(body(), expectedPage());
}

TEST_F(CurlPageNamespace, RefusedAndTimedOutTransfersGiveOnlyTheFailedState)
{
    const QVariantMap failed{{QStringLiteral("STATE"), QStringLiteral("0")}};
    QTcpServer closed; // a port nobody listens on, inside the namespace
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 port = closed.serverPort();
    closed.close();
    // Each carries libcurl's own words for the failure under "info".
    QVariantMap refused = fetch(QStringLiteral("http://127.0.0.1:%1/page").arg(port));
    EXPECT_FALSE(refused.take(QStringLiteral("info")).toString().isEmpty());
    EXPECT_EQ(refused, failed);
    // The server reads the request and never answers: the 10 s transfer limit.
    QVariantMap timedOut = fetch(ns->pageUrl(QStringLiteral("/hang")));
    EXPECT_FALSE(timedOut.take(QStringLiteral("info")).toString().isEmpty());
    EXPECT_EQ(timedOut, failed);
    EXPECT_TRUE(ns->queriedNames().isEmpty()) << "no separate lookup after a failed transfer";
}

// libcurl's allocations, counted through the allocator hooks it offers.
namespace {
std::atomic<long> g_live{0};
std::atomic<long> g_made{0}; // every allocation, to see that the hooks are in place

void* countedMalloc(size_t n)
{
    void* p = std::malloc(n);
    if (p)
        ++g_live, ++g_made;
    return p;
}
void countedFree(void* p)
{
    if (p)
        --g_live;
    std::free(p);
}
void* countedRealloc(void* p, size_t n)
{
    void* q = std::realloc(p, n);
    if (!p && q)
        ++g_live, ++g_made;
    else if (p && !q && n == 0)
        --g_live;
    return q;
}
char* countedStrdup(const char* s)
{
    char* d = strdup(s);
    if (d)
        ++g_live, ++g_made;
    return d;
}
void* countedCalloc(size_t n, size_t size)
{
    void* p = std::calloc(n, size);
    if (p)
        ++g_live, ++g_made;
    return p;
}
} // namespace

TEST_F(CurlPageNamespace, NoHandleOrListOutlivesAFetchWhateverItsOutcome)
{
    // Must come before the first NQCurlClass of this process (each test
    // case runs in a process of its own).
    ASSERT_EQ(curl_global_init_mem(CURL_GLOBAL_DEFAULT, countedMalloc, countedFree, countedRealloc, countedStrdup,
                                   countedCalloc),
              CURLE_OK);
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const QString refused = QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort());
    closed.close();

    fetch(ns->pageUrl(QStringLiteral("/page"))); // settles what libcurl keeps for the process
    const long baseline = g_live.load();
    if (g_made.load() == 0)
        GTEST_SKIP() << "libcurl was set up earlier in this process; run this test in a process of its own";

    struct Outcome {
        const char* what;
        QString url;
        bool stopFirst = false;
    } outcomes[] = {
        {"page", ns->pageUrl(QStringLiteral("/page"))},
        {"gzip", ns->pageUrl(QStringLiteral("/gzip"))},
        {"redirect", ns->pageUrl(QStringLiteral("/redirect"))},
        {"404", ns->pageUrl(QStringLiteral("/missing"))},
        {"refused", refused},
        {"unparsable", QStringLiteral("http://exa mple/%zz")},
        {"stopped before the fetch", ns->pageUrl(QStringLiteral("/page")), true},
    };
    for (const Outcome& o : outcomes) {
        {
            NQCurlClass curl;
            if (o.stopFirst)
                curl.stop();
            curl.httpCurl(o.url);
            curl.httpCurl(o.url); // the same object fetching twice
        }
        EXPECT_EQ(g_live.load(), baseline) << o.what;
    }
    {
        NQCurlClass stoppedAfter;
        stoppedAfter.httpCurl(ns->pageUrl(QStringLiteral("/page")));
        stoppedAfter.stop();
        EXPECT_EQ(g_live.load(), baseline) << "stop() frees the handle at once";
    }
}
