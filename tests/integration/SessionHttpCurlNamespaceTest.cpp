// The HTTP page session fetching real pages from the page server inside a
// test namespace (whose resolv.conf names the DNS stand-in): the events of
// one target in their order with the finish a second after the result, the
// row holding exactly the values the events showed, a 404 stored as a
// page, and the row's comment in the User-Agent.
#include "probes/page/NQSessionHttpCurl.h"

#include "CountingSnapshots.h"
#include "FreshDatabase.h"
#include "NamespacePeers.h"
#include "PeerNamespaceSetUp.h"
#include "SessionEventLog.h"
#include "WaitFor.h"
#include "config/NQHttpConfig.h"
#include "reports/NQReportHttp.h"

#include <QFile>

#include "QtGTestPrinters.h"

#include <gtest/gtest.h>

using namespace plenvix::test;

namespace {

// Fetches real pages with the HTTP page session inside a peer namespace and compares the views of
// a fetch: its events, its Report_Http row and the saved page body. A test calls run(), which
// configures and starts a session and waits for its finish event; rows and body() are read after
// that wait. SetUp must have opened the namespace first, because run() asks it for the page
// address.
class SessionHttpCurlNamespace : public FreshDatabase {
protected:
    void SetUp() override
    {
        FreshDatabase::SetUp();
        openPeerNamespace(ns, QStringLiteral("https"),
                          {.nameServers = {QStringLiteral("127.0.0.1")}, .dns = QStringList{QStringLiteral("--delay-ms"), QStringLiteral("5")}, .pages = true});
    }

    // Returns the info of the last logged event, which is the finish when the wait succeeds. A
    // timeout is recorded as a failure but does not stop the test, and the map is then whatever
    // came last, or empty without events.
    QVariantMap run(const QString& path, const QString& comment = QString())
    {
        auto r = std::make_shared<NQHttpConfig>();
        r->setID(4);
        r->setDesName(QStringLiteral("新闻"));
        r->setDest(ns->pageUrl(path));
        r->setUAcomment(comment);
        session = NQSessionClass::create<NQSessionHttpCurl>();
        session->setTaskId(1);
        session->setSessionId(2);
        session->setSessionConfig(r);
        session->setSessionDelegate(&log);
        session->runSession(r);
        EXPECT_TRUE(waitFor([&] { return log.has("finish"); }, 15000));
        return log.events.isEmpty() ? QVariantMap() : log.events.last().info;
    }

    // An unreadable file gives an empty array, so the caller's comparison fails.
    QByteArray body()
    {
        QFile f(NQCurlClass::bodyFilePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Members are destroyed in reverse order: the session reference goes before the log that the
    // session reports to, and the namespace goes last.
    std::unique_ptr<PeerNamespace> ns;
    CountingSnapshots snapshots;
    SessionEventLog log;
    std::shared_ptr<NQSessionHttpCurl> session;
};

const char* const kValueKeys[] = {"DNSDELAY", "CONNDELAY", "SENDDELAY", "RECVDELAY", "PACKETDELAY", "PAGEDELAY",
                                  "DESIP",    "PAGESIZE",  "RATE",      "STATE"};

} // namespace

TEST_F(SessionHttpCurlNamespace, EventsInOrderAndTheRowAgreesWithThem)
{
    QVariantMap finish = run(QStringLiteral("/slow?first=50&pieces=2&gap=50"));
    // Fatal on a mismatch, because events 0 to 3 are indexed below.
    ASSERT_EQ(log.names(), (QStringList{"start", "info", "info", "finish"}));
    EXPECT_EQ(log.events[0].info["STATE"].toString(), "3");
    // The first info only repeats the start event; the second one brings the measured values.
    EXPECT_EQ(log.events[1].info, log.events[0].info);

    const QVariantMap result = log.events[2].info;
    EXPECT_EQ(result["STATE"].toString(), "1");
    EXPECT_EQ(result["url"].toString(), "新闻");
    EXPECT_EQ(result.size(), 11) << "the fetch's ten keys and url";
    EXPECT_GE(log.events[3].atMs - log.events[2].atMs, 999) << "the finish a second after the result";

    // take() also removes the report object from the map. This must precede the comparison below,
    // as the result event has no such key.
    auto report = finish.take("Report").value<std::shared_ptr<NQReportHttp>>();
    ASSERT_TRUE(report);
    EXPECT_EQ(finish, result) << "the finish shows what the result showed";

    const QList<QVariantMap> rows = db().queryArray(QStringLiteral("select * from Report_Http"));
    ASSERT_EQ(rows.size(), 1);
    for (const char* key : kValueKeys) {
        // These two are checked against literals after the loop; the other eight must match the
        // event's text.
        if (QLatin1String(key) != QLatin1String("STATE") && QLatin1String(key) != QLatin1String("DESIP")) {
            EXPECT_EQ(rows[0][key].toString(), result[key].toString()) << key;
        }
    }
    EXPECT_EQ(rows[0]["DESIP"].toString(), "127.0.0.1");
    EXPECT_EQ(rows[0]["STATE"].toString(), "1");
    EXPECT_EQ(rows[0]["DESURL"].toString(), ns->pageUrl(QStringLiteral("/slow?first=50&pieces=2&gap=50")));
    EXPECT_EQ(rows[0]["beginSignalId"].toInt(), 1);
    EXPECT_EQ(rows[0]["endSignalId"].toInt(), 2);
    EXPECT_EQ(rows[0]["taskTypeId"].toInt(), 4);
    EXPECT_EQ(report->PAGEDELAY(), result["PAGEDELAY"].toString());
}

TEST_F(SessionHttpCurlNamespace, NotFoundIsStoredAsAPage)
{
    const QVariantMap finish = run(QStringLiteral("/missing"));
    EXPECT_EQ(finish["STATE"].toString(), "1");
    const QList<QVariantMap> rows = db().queryArray(QStringLiteral("select * from Report_Http"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]["STATE"].toString(), "1");
    // The body is 36 bytes with its line end, so the stored size must cover the body alone,
    // without headers.
    EXPECT_EQ(rows[0]["PAGESIZE"].toString(), QString::number(QByteArray("<html><body>not found</body></html>\n").size()));
}

TEST_F(SessionHttpCurlNamespace, RowCommentGoesIntoTheUserAgent)
{
    const QString prefix = QStringLiteral(
        "Mozilla/5.0 (iPhone; U; CPU like Mac OS X; en) AppleWebKit/420+ (KHTML, like Gecko) Version/3.0 "
        "Mobile/1C28 Safari/419.3 plenvix/1.0 (");
    // "(null)" is cut out wherever it stands, so "tester(null)-7" becomes "tester-7". When nothing
    // is left after the cutting, as with "(null)" alone or bare line ends, the default comment
    // takes its place.
    struct Case {
        QString comment;
        QString expected;
    } cases[] = {
        {"tester(null)-7", "tester-7"},
        {"(null)", NQCurlClass::DefaultComment},
        {QString(), NQCurlClass::DefaultComment},
        // Line ends and other controls never reach the wire, not even from a
        // row stored before comments were cleaned.
        {"tester\r\nX-Injected: 1", "testerX-Injected: 1"},
        {"\r\n\r\n", NQCurlClass::DefaultComment},
    };
    for (const Case& c : cases) {
        // Without this the previous run's finish would satisfy the wait at once, and body() could
        // be read before the new page is there.
        log.events.clear();
        run(QStringLiteral("/ua"), c.comment);
        EXPECT_EQ(QString::fromUtf8(body()), prefix + c.expected + ")") << c.comment.toStdString();
    }

    // The header lines as the page server read them: one User-Agent line
    // holding the whole comment, and no header of the comment's making.
    log.events.clear();
    run(QStringLiteral("/headers"), QStringLiteral("tester\r\nX-Injected: 1\n\rX-Other: 2"));
    const QStringList lines = QString::fromUtf8(body()).split(QLatin1Char('\n'));
    // contains() matches a whole line, so the three pieces must be joined with nothing between
    // them and nothing after the closing bracket.
    EXPECT_TRUE(lines.contains(QStringLiteral("User-Agent: ") + prefix + "testerX-Injected: 1X-Other: 2)"))
        << body().toStdString();
    for (const QString& line : lines) {
        EXPECT_FALSE(line.startsWith(QLatin1String("X-Injected"))) << body().toStdString();
        EXPECT_FALSE(line.startsWith(QLatin1String("X-Other"))) << body().toStdString();
    }
}
