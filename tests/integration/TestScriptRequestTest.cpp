// The test-script road against the real stand-in on loopback: the request
// with its radio values, the download of the script the reply names (gzip
// or zlib), the store with its selection, silent-row, pruning and customer
// rules across two stores, and every way the road falls back to the default
// script or stores nothing.
#include "CompressSupport.h"
#include "FreshDatabase.h"
#include "LoopbackHttpServer.h"
#include "WaitFor.h"

#include "config/NQPingConfig.h"
#include "config/NQScriptRequestRadioValues.h"
#include "config/NQSessionConfigDownloader.h"
#include "config/NQSessionConfigRequest.h"
#include "config/NQSilenceConfig.h"
#include "core/DefaultsKeys.h"
#include "core/DeviceInfo.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/names/HostLookup.h"

#include "InProcessStandIn.h"
#include "StandInServer.h"

#include <QPointer>
#include <algorithm>
#include <QUrl>
#include <memory>
#include <optional>

using plenvix::server::Packing;
using plenvix::server::ScriptedReply;
using plenvix::server::StandInServer;
using Result = NQSessionConfigDownloader::Result;

namespace {

// The listener: records what it hears, in order.
class Listener : public NQSessionConfigRequestDelegate {
public:
    QStringList events;
    void onSessionConfigRequestStart() override { events << QStringLiteral("start"); }
    void onSessionConfigRequestSuccess() override { events << QStringLiteral("success"); }
    void onSessionConfigRequestFailed() override { events << QStringLiteral("failed"); }
    void onSessionConfigRequestTimeout() override { events << QStringLiteral("timeout"); }
};

const char* kFirstScript = R"(<?xml version="1.0" encoding="utf-8"?>
<VedAzor>
  <Active>
    <SilencePing ID="11" Name="ping eleven" Count="1" Timeout="3" OneClickTest="1" PackageSize="64" Loop="4">
      <Session DesName="A" Dest="127.0.0.1"/>
      <Session DesName="B" Dest="127.0.0.2"/>
    </SilencePing>
    <SilencePing ID="12" Name="ping twelve" Count="1" Timeout="3" PackageSize="32" Loop="2">
      <Session DesName="C" Dest="127.0.0.3"/>
    </SilencePing>
    <SilenceHttpRate ID="40" Name="down one"><Session DesName="d1" Dest="http://127.0.0.1/d1" TransMode="1"/></SilenceHttpRate>
    <SilenceHttpRate ID="41" Name="down two"><Session DesName="d2" Dest="http://127.0.0.1/d2" TransMode="1"/></SilenceHttpRate>
    <SilenceHttpRate ID="42" Name="up one"><Session DesName="u1" Dest="http://127.0.0.1/u" TransMode="2" UploadFileSize="4096"/></SilenceHttpRate>
    <SilenceTraceroute ID="13" Name="route" TTL="30"><Session DesName="T" Dest="127.0.0.1"/></SilenceTraceroute>
  </Active>
  <Silence>
    <SilenceHttp ID="20" Name="silent page" Cycle="30" UAcomment="ua"><Session DesName="P" Dest="http://127.0.0.1/"/></SilenceHttp>
  </Silence>
  <Assistant>
    <SilenceHttp opercode="1" delay_3g="8" delay_4g="5" delay_wifi="5"/>
  </Assistant>
</VedAzor>
)";

// Item 12 is gone as a ping item but lives on as a DNS item; item 13 and the
// silent item 20 are gone; 43 is new.
const char* kSecondScript = R"(<?xml version="1.0" encoding="utf-8"?>
<VedAzor>
  <Active>
    <SilencePing ID="11" Name="ping eleven" Count="2" Timeout="3" OneClickTest="1" PackageSize="64" Loop="4">
      <Session DesName="A" Dest="127.0.0.1"/>
      <Session DesName="B" Dest="127.0.0.2"/>
    </SilencePing>
    <SilenceDns ID="12" Name="dns twelve"><Session DesName="D" Dest="localhost" DnsList="l"/></SilenceDns>
    <SilenceHttpRate ID="40" Name="down one"><Session DesName="d1" Dest="http://127.0.0.1/d1" TransMode="1"/></SilenceHttpRate>
    <SilenceHttpRate ID="41" Name="down two"><Session DesName="d2" Dest="http://127.0.0.1/d2" TransMode="1"/></SilenceHttpRate>
    <SilenceHttpRate ID="43" Name="up two"><Session DesName="u2" Dest="http://127.0.0.1/u2" TransMode="2"/></SilenceHttpRate>
    <SilenceHttpRate ID="42" Name="up one"><Session DesName="u1" Dest="http://127.0.0.1/u" TransMode="2" UploadFileSize="4096"/></SilenceHttpRate>
  </Active>
  <Assistant>
    <SilenceHttp opercode="1" delay_3g="9" delay_4g="6" delay_wifi="6"/>
  </Assistant>
</VedAzor>
)";

class TestScriptRequest : public FreshDatabase {
protected:
    void SetUp() override
    {
        FreshDatabase::SetUp();
        ASSERT_NO_FATAL_FAILURE(plenvix::test::startStandInServer(server, plenvix::test::nextStandInDataDir()));
        UserDefaults::standard().setString(QString::fromStdString(server->busiMsgUrl()), DefaultsKeys::ServerAddress);
        NQScriptRequestRadioValues::setSource([] {
            return NQScriptRequestRadioValues {QStringLiteral("广东"), QStringLiteral("深圳"), QStringLiteral("1"),
                                              QStringLiteral("7")};
        });
    }
    void TearDown() override
    {
        NQSessionConfigRequest::setUpdateLimitMs(0);
        NQScriptRequestRadioValues::setSource(nullptr);
        UserDefaults::standard().removeObject(DefaultsKeys::ServerAddress);
        server->stop();
        FreshDatabase::TearDown();
    }

    // Runs one request to its end: the listener's outcome and the end of
    // every downloader it started. downloaderTimeoutMs shortens the
    // download's time-out.
    void run(int downloaderTimeoutMs = 0, int requestTimeoutMs = 0)
    {
        listener.events.clear();
        results.clear();
        fallbacks.clear();
        auto request = std::make_unique<NQSessionConfigRequest>();
        request->setDelegate(&listener);
        if (requestTimeoutMs > 0)
            request->setTimeoutMs(requestTimeoutMs);
        int started = 0;
        QObject::connect(request.get(), &NQSessionConfigRequest::downloaderStarted,
                         [this, &started, downloaderTimeoutMs](NQSessionConfigDownloader* d) {
                             ++started;
                             if (downloaderTimeoutMs > 0)
                                 d->setTimeoutMs(downloaderTimeoutMs);
                             QObject::connect(d, &NQSessionConfigDownloader::finished, [this, d](Result r) {
                                 results << r;
                                 if (d->fallbackResult())
                                     fallbacks << *d->fallbackResult();
                             });
                         });
        ASSERT_TRUE(request->start());
        ASSERT_TRUE(plenvix::test::waitFor([&] { return listener.events.size() >= 2; }, 20000))
            << listener.events.join(QLatin1Char(',')).toStdString();
        // The outcome is told once the download or fallback has ended.
        EXPECT_EQ(results.size(), started) << "the outcome came before the store ended";
        EXPECT_FALSE(request->isRunning());
        ASSERT_TRUE(plenvix::test::waitFor([&] { return results.size() == started; }, 20000));
        // Anything late would show up now.
        plenvix::test::spin(200);
        EXPECT_LE(started, 1) << "at most one download or fallback per request";
    }

    std::vector<plenvix::server::RecordedRequest> gets() const
    {
        std::vector<plenvix::server::RecordedRequest> out;
        for (const auto& r : server->requests())
            if (r.method == "GET")
                out.push_back(r);
        return out;
    }
    int rowsOf(const QString& sql) { return db().rowCount(sql); }
    void serve(const char* script, Packing packing = Packing::Gzip)
    {
        std::string error;
        ASSERT_TRUE(server->serveTestScript(script, packing, &error)) << error;
    }
    void scriptReply(const std::string& kind, ScriptedReply reply) { server->script(kind, std::move(reply)); }
    std::string baseUrl() const { return server->baseUrl(); }

    std::unique_ptr<StandInServer> server;
    Listener listener;
    QList<Result> results;   // each downloader's result
    QList<Result> fallbacks; // what the fallback did after a fetch that stored nothing
};

QStringList events(std::initializer_list<const char*> names)
{
    QStringList out;
    for (const char* n : names)
        out << QString::fromLatin1(n);
    return out;
}

} // namespace

TEST_F(TestScriptRequest, ServedScriptIsFetchedInflatedAndStoredWhateverItsPacking)
{
    for (Packing packing : {Packing::Gzip, Packing::Zlib}) {
        db().execSql(QStringLiteral("delete from Ping_Config"));
        server->clearRequests();
        serve(kFirstScript, packing);
        run();
        EXPECT_EQ(listener.events, events({"start", "success"}));
        ASSERT_EQ(results, QList<Result>{Result::Stored});
        EXPECT_EQ(rowsOf(QStringLiteral("select count(*) from Ping_Config")), 3);
        EXPECT_EQ(rowsOf(QStringLiteral("select count(*) from HttpRate_Config")), 3);
        EXPECT_EQ(rowsOf(QStringLiteral("select delay_3g from Http_Assistant where opercode=1")), 8);

        const auto posts = server->requestsOfKind("BobScriptRequest");
        ASSERT_EQ(posts.size(), 1u);
        const auto& post = posts.front();
        EXPECT_EQ(post.body, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<BusiMsg><Auth>5806=" + DeviceInfo::getImei().toStdString()
                                 + "</Auth><BobScriptRequest prov='广东' city='深圳' opercode='1' ncode='7' /></BusiMsg>\r\n");
        EXPECT_EQ(post.header("Content-Type"), "application/X-aims-BusiMsg");
        EXPECT_LT(post.headerIndex("Connection"), post.headerIndex("Charset"));
        ASSERT_EQ(gets().size(), 1u);
        EXPECT_EQ(gets().front().path, "/files/" + server->testScriptFile());
    }
}

// The test server given by name: the request and the download of the file
// that its reply names (by the same name) are looked up through the lookup
// that nobody waits for, and each carries the name in "Host".
TEST_F(TestScriptRequest, AServerGivenByNameIsLookedUpForTheRequestAndTheDownload)
{
    serve(kFirstScript);
    QString byName = QString::fromStdString(server->busiMsgUrl());
    byName.replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    UserDefaults::standard().setString(byName, DefaultsKeys::ServerAddress);
    const int lookedUp = HostLookup::namesLookedUp();
    run();
    EXPECT_EQ(listener.events, events({"start", "success"}));
    ASSERT_EQ(results, QList<Result>{Result::Stored});
    EXPECT_EQ(rowsOf(QStringLiteral("select count(*) from Ping_Config")), 3);
    EXPECT_EQ(HostLookup::namesLookedUp(), lookedUp + 2) << "the request's and the download's lookups";

    const std::string host = "localhost:" + std::to_string(QUrl(byName).port());
    const auto posts = server->requestsOfKind("BobScriptRequest");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts.front().header("Host"), host);
    ASSERT_EQ(gets().size(), 1u);
    EXPECT_EQ(gets().front().path, "/files/" + server->testScriptFile());
    EXPECT_EQ(gets().front().header("Host"), host);
}

TEST_F(TestScriptRequest, SecondStoreKeepsSelectionsPrunesAcrossTypesAndKeepsCustomerTargets)
{
    serve(kFirstScript);
    run();
    ASSERT_EQ(results, QList<Result>{Result::Stored});
    // Silent rows: never selected, with their cycle.
    EXPECT_EQ(rowsOf(QStringLiteral("select count(*) from Http_Config where isSilence=1 and isSelect=0 and Cycle=30")), 1);
    // One selected item per direction.
    EXPECT_EQ(rowsOf(QStringLiteral("select ID from HttpRate_Config where isSelect=1 and TransMode='1'")), 40);
    EXPECT_EQ(rowsOf(QStringLiteral("select ID from HttpRate_Config where isSelect=1 and TransMode='2'")), 42);

    // The tester picks ping item 12 and download item 41, and adds targets.
    NQPingConfig ping;
    ping.removeAllSelectFlag();
    db().execSql(QStringLiteral("update Ping_Config set isSelect=1 where ID=12"));
    db().execSql(QStringLiteral("update HttpRate_Config set isSelect=0 where TransMode='1'"));
    db().execSql(QStringLiteral("update HttpRate_Config set isSelect=1 where ID=41"));
    NQSilenceConfig customer;
    const QVariantMap target {{QStringLiteral("Dest"), QStringLiteral("192.0.2.7")}, {QStringLiteral("Timeout"), QStringLiteral("4")},
                              {QStringLiteral("PackageSize"), QStringLiteral("32")}, {QStringLiteral("Loop"), QStringLiteral("5")},
                              {QStringLiteral("TTL"), QStringLiteral("16")}};
    customer.addCustomerPing(target);
    customer.addCustomerTraceRoute(target);
    EXPECT_EQ(rowsOf(QStringLiteral("select ID from Ping_Config where isCustomer=1")), 1000);
    EXPECT_EQ(rowsOf(QStringLiteral("select ID from TraceRoute_Config where isCustomer=1")), 1001);

    serve(kSecondScript, Packing::Zlib);
    run();
    ASSERT_EQ(results, QList<Result>{Result::Stored});
    // Ping item 12 survives (the script still names 12, as a DNS item) and
    // keeps the selection; item 11 is written unselected.
    EXPECT_EQ(rowsOf(QStringLiteral("select count(*) from Ping_Config where ID=12 and isSelect=1")), 1);
    EXPECT_EQ(rowsOf(QStringLiteral("select count(*) from Ping_Config where ID=11 and isSelect=0")), 2);
    EXPECT_EQ(rowsOf(QStringLiteral("select Count from Ping_Config where ID=11")), 2);
    // Per direction: the download choice stays with 41, the upload with 42.
    EXPECT_EQ(rowsOf(QStringLiteral("select ID from HttpRate_Config where isSelect=1 and TransMode='1'")), 41);
    EXPECT_EQ(rowsOf(QStringLiteral("select count(*) from HttpRate_Config where isSelect=1 and TransMode='2'")), 1);
    EXPECT_EQ(rowsOf(QStringLiteral("select ID from HttpRate_Config where isSelect=1 and TransMode='2'")), 42);
    // Items the script no longer names are gone in every table ...
    EXPECT_EQ(rowsOf(QStringLiteral("select count(*) from TraceRoute_Config where isCustomer=0")), 0);
    EXPECT_EQ(rowsOf(QStringLiteral("select count(*) from Http_Config")), 0);
    // ... customer targets stay, and the next one continues the numbering.
    EXPECT_EQ(rowsOf(QStringLiteral("select count(*) from Ping_Config where isCustomer=1 and ID=1000")), 1);
    EXPECT_EQ(rowsOf(QStringLiteral("select count(*) from TraceRoute_Config where isCustomer=1 and ID=1001")), 1);
    EXPECT_EQ(NQSilenceConfig::getCustomerID(5, QStringLiteral("example.org")), 1002);
    // Thresholds are overwritten by operator code.
    EXPECT_EQ(rowsOf(QStringLiteral("select delay_3g from Http_Assistant where opercode=1")), 9);
}

TEST_F(TestScriptRequest, StatusOtherThan200FallsBackToTheDefaultOnlyWhileNoPingTargetExists)
{
    ScriptedReply notFound;
    notFound.body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><BusiMsg><StatusCode>404</StatusCode>"
                    "<BobScriptPath>" + baseUrl() + "/files/" + server->testScriptFile() + "</BobScriptPath></BusiMsg>";
    scriptReply("BobScriptRequest", notFound);

    run();
    EXPECT_EQ(listener.events, events({"start", "failed"}));
    EXPECT_EQ(results, QList<Result>{Result::DefaultStored});
    EXPECT_TRUE(gets().empty()) << "no download for a status other than 200";
    EXPECT_GT(rowsOf(QStringLiteral("select count(*) from Ping_Config")), 0);
    EXPECT_GT(rowsOf(QStringLiteral("select count(*) from Ftp_Config")), 0);

    // Once ping targets exist, the same reply changes nothing.
    db().execSql(QStringLiteral("update Http_Config set Dest='kept'"));
    const int http = rowsOf(QStringLiteral("select count(*) from Http_Config where Dest='kept'"));
    run();
    EXPECT_EQ(listener.events, events({"start", "failed"}));
    EXPECT_EQ(results, QList<Result>{Result::DefaultNotNeeded});
    EXPECT_EQ(rowsOf(QStringLiteral("select count(*) from Http_Config where Dest='kept'")), http);
}

// A hotspot that catches every request answers with its login page: a 200
// whose body is well-formed XML but no server's answer (no StatusCode). The
// request has failed: no update is announced, nothing is fetched from the
// portal, and on a fresh home the default script is stored as the default
// (the portal's page is stored nowhere); with targets stored nothing
// changes.
TEST_F(TestScriptRequest, CaptivePortalPageIsAFailedRequest)
{
    plenvix::test::LoopbackHttpServer portal;
    portal.setHandler([](const plenvix::test::LoopbackHttpServer::Request&) {
        plenvix::test::LoopbackHttpServer::Response r;
        r.contentType = "application/xhtml+xml; charset=utf-8";
        r.body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                 "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>WLAN Login</title></head>"
                 "<body><form action=\"/login\" method=\"post\"><input name=\"user\"/>"
                 "<input type=\"submit\" value=\"Login\"/></form></body></html>";
        return r;
    });
    ASSERT_TRUE(portal.isListening());
    UserDefaults::standard().setString(portal.url(QStringLiteral("/hmu")), DefaultsKeys::ServerAddress);

    run();
    EXPECT_EQ(listener.events, events({"start", "failed"}));
    EXPECT_EQ(results, QList<Result>{Result::DefaultStored});
    ASSERT_EQ(portal.requests().size(), 1) << "the request only: nothing fetched from the portal";
    EXPECT_EQ(portal.requests().front().method, QByteArray("POST"));
    EXPECT_GT(rowsOf(QStringLiteral("select count(*) from Ping_Config")), 0);
    const auto stored = db().queryArray(QStringLiteral("select * from Ping_Config order by _id"));

    // Targets stored: the portal changes nothing and still announces nothing.
    run();
    EXPECT_EQ(listener.events, events({"start", "failed"}));
    EXPECT_EQ(results, QList<Result>{Result::DefaultNotNeeded});
    EXPECT_EQ(db().queryArray(QStringLiteral("select * from Ping_Config order by _id")), stored);
}

// An error page is no answer, whatever its body says: the request failed,
// nothing is fetched from the address it names, and the default script
// stands in while no ping target exists.
TEST_F(TestScriptRequest, ErrorPageIsAFailedRequestWhateverItsBody)
{
    ScriptedReply errorPage;
    errorPage.httpStatus = 503;
    errorPage.body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><BusiMsg><StatusCode>200</StatusCode>"
                     "<BobScriptPath>" + baseUrl() + "/files/" + server->testScriptFile() + "</BobScriptPath></BusiMsg>";
    scriptReply("BobScriptRequest", errorPage);
    run();
    EXPECT_EQ(listener.events, events({"start", "failed"}));
    EXPECT_EQ(results, QList<Result>{Result::DefaultStored});
    EXPECT_TRUE(gets().empty()) << "nothing fetched from an error page's address";
}

// A script file that is not a script stores nothing of it, and the
// request has failed: the stored script stays as it was.
TEST_F(TestScriptRequest, PlainOrBrokenDownloadsStoreNothingAndFail)
{
    serve(kFirstScript);
    run();
    ASSERT_EQ(results, QList<Result>{Result::Stored});
    const auto before = db().queryArray(QStringLiteral("select * from Ping_Config order by _id"));

    const QByteArray replacement = QByteArray(kSecondScript);
    const struct { const char* what; std::string body; int status; Result result; } cases[] = {
        {"plain XML", replacement.toStdString(), 200, Result::NotInflated},
        {"gzip cut short", plenvix::test::gzipBytes(replacement).left(60).toStdString(), 200, Result::NotInflated},
        {"an error page with status 500", "<html>server error</html>", 500, Result::HttpError},
        {"a whole script with status 404", plenvix::test::gzipBytes(replacement).toStdString(), 404, Result::HttpError},
        {"inflates to a cut-off document", plenvix::test::gzipBytes(replacement.left(replacement.size() / 2)).toStdString(),
         200, Result::NotParsed},
    };
    for (const auto& c : cases) {
        ScriptedReply file;
        file.body = c.body;
        file.contentType = "application/octet-stream";
        file.httpStatus = c.status;
        file.times = 1;
        scriptReply("GET /files/", file);
        run();
        EXPECT_EQ(listener.events, events({"start", "failed"})) << c.what;
        EXPECT_EQ(results, QList<Result>{c.result}) << c.what;
        EXPECT_EQ(fallbacks, QList<Result>{Result::DefaultNotNeeded}) << c.what;
        EXPECT_EQ(db().queryArray(QStringLiteral("select * from Ping_Config order by _id")), before) << c.what;
        EXPECT_EQ(rowsOf(QStringLiteral("select count(*) from Dns_Config")), 0) << c.what;
    }
}

// Every way the server's answer or its script file can fail, each from a
// real peer on loopback: the request has failed (never announced as an
// update), nothing of the file is stored, a fresh home gets the built-in
// default script, and a home with a script keeps it unchanged.
TEST_F(TestScriptRequest, FileThatIsNoScriptFailsAndAFreshHomeGetsTheDefault)
{
    using plenvix::test::LoopbackHttpServer;
    const QByteArray script(kFirstScript);
    struct Case {
        const char* what;
        LoopbackHttpServer::Response file; // what the file's address answers
        const char* path;                  // BobScriptPath; "" names the file on the loopback peer
        std::optional<std::size_t> cutAfter; // the stand-in serves the script cut off
        QList<Result> results;
    };
    auto file = [](int status, QByteArray body, QByteArray type) {
        LoopbackHttpServer::Response r;
        r.status = status;
        r.body = std::move(body);
        r.contentType = std::move(type);
        return r;
    };
    const QList<Case> cases = {
        {"a login page", file(200, "<!DOCTYPE html><html><head><title>WLAN</title></head><body><form action=\"/login\">"
                                   "<input name=\"user\"></form></body></html>", "text/html; charset=utf-8"),
         "", {}, {Result::NotInflated}},
        {"a 404", file(404, "<html><body>Not Found</body></html>", "text/html"), "", {}, {Result::HttpError}},
        {"garbage", file(200, QByteArray(3000, '\x5a') + QByteArray::fromHex("00ff13"), "application/octet-stream"), "", {},
         {Result::NotInflated}},
        {"a cut-off gzip archive", file(200, plenvix::test::gzipBytes(script).left(200), "application/octet-stream"), "", {},
         {Result::NotInflated}},
        {"a cut-off zlib archive", file(200, plenvix::test::zlibBytes(script).chopped(6), "application/octet-stream"), "", {},
         {Result::NotInflated}},
        // Well-formed XML, packed as a script is, but no script.
        {"a gzipped XHTML login page",
         file(200, plenvix::test::gzipBytes("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                            "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>WLAN Login</title></head>"
                                            "<body><form action=\"/login\" method=\"post\"><input name=\"user\"/></form></body></html>"),
              "application/octet-stream"),
         "", {}, {Result::NotScript}},
        {"a gzipped BusiMsg document",
         file(200, plenvix::test::gzipBytes("<?xml version=\"1.0\" encoding=\"utf-8\"?><BusiMsg><StatusCode>200</StatusCode>"
                                            "<BobScriptPath>http://127.0.0.1/s.xml.gz</BobScriptPath></BusiMsg>"),
              "application/octet-stream"),
         "", {}, {Result::NotScript}},
        {"a transfer cut off midway", {}, nullptr, 80, {Result::FetchFailed}},
        {"StatusCode 200 without BobScriptPath", {}, "-", {}, {Result::DefaultStored}},
        {"StatusCode 200 with an empty BobScriptPath", {}, " \r\n ", {}, {Result::DefaultStored}},
        {"StatusCode 200 with a BobScriptPath that is no address", {}, "http://127.0.0.1:99999/s.xml.gz", {}, {Result::DefaultStored}},
    };

    // The default script's rows, as a fresh home gets them.
    db().execSql(QStringLiteral("delete from Ping_Config"));
    {
        auto* fallback = new NQSessionConfigDownloader;
        fallback->startDefault();
    }
    const QString pingRows = QStringLiteral("select ID, Name, Dest from Ping_Config order by ID, Dest");
    const auto defaultRows = db().queryArray(pingRows);
    ASSERT_FALSE(defaultRows.isEmpty());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackHttpServer peer;
        peer.setHandler([&c](const LoopbackHttpServer::Request&) { return c.file; });
        ASSERT_TRUE(peer.isListening());
        server->clearScripts();
        if (c.cutAfter) {
            serve(kFirstScript);
            ScriptedReply cut;
            cut.cutAfter = c.cutAfter;
            scriptReply("GET /files/", cut);
        } else {
            std::string reply = "<?xml version=\"1.0\" encoding=\"utf-8\"?><BusiMsg><StatusCode>200</StatusCode>";
            if (std::string(c.path) != "-")
                reply += "<BobScriptPath>"
                         + (std::string(c.path).empty() ? peer.url(QStringLiteral("/scripts/s.xml.gz")).toStdString()
                                                        : std::string(c.path))
                         + "</BobScriptPath>";
            ScriptedReply answer;
            answer.body = reply + "</BusiMsg>";
            scriptReply("BobScriptRequest", answer);
        }

        // A fresh home: the default script, not announced.
        for (const char* table : {"Ping_Config", "Dns_Config", "Http_Config", "HttpRate_Config", "TraceRoute_Config"})
            db().execSql(QStringLiteral("delete from %1").arg(QLatin1String(table)));
        run();
        EXPECT_EQ(listener.events, events({"start", "failed"}));
        EXPECT_EQ(results, c.results);
        EXPECT_EQ(db().queryArray(pingRows), defaultRows);
        EXPECT_EQ(rowsOf(QStringLiteral("select count(*) from Ping_Config where Name like 'ping %'")), 0)
            << "nothing of the server's file is stored";
        const bool fetched = std::string(c.path ? c.path : "-") == "";
        EXPECT_EQ(peer.requests().size(), fetched ? 1 : 0);

        // A home with a script: it stays as it was.
        db().execSql(QStringLiteral("update Ping_Config set Name='kept'"));
        const auto kept = db().queryArray(QStringLiteral("select * from Ping_Config order by _id"));
        run();
        EXPECT_EQ(listener.events, events({"start", "failed"}));
        EXPECT_EQ(db().queryArray(QStringLiteral("select * from Ping_Config order by _id")), kept);
    }
}

TEST_F(TestScriptRequest, DownloadWithoutDataFallsBackAfterItsTimeOut)
{
    ScriptedReply slow;
    slow.delayMs = 5000;
    scriptReply("GET /files/", slow);
    run(300);
    EXPECT_EQ(listener.events, events({"start", "timeout"}));
    EXPECT_EQ(results, QList<Result>{Result::TimedOut});
    EXPECT_EQ(fallbacks, QList<Result>{Result::DefaultStored});
    EXPECT_GT(rowsOf(QStringLiteral("select count(*) from Ping_Config")), 0);

    run(300);
    EXPECT_EQ(listener.events, events({"start", "timeout"}));
    EXPECT_EQ(fallbacks, QList<Result>{Result::DefaultNotNeeded});
}

// A peer that sends a byte now and then never lets the 10 s idle bound
// pass; the bound on the whole update ends it all the same: a time-out,
// nothing of the file stored, the default script on a fresh home, and a
// stored script left as it was.
TEST_F(TestScriptRequest, TricklingPeerEndsAtTheBoundOnTheWholeUpdate)
{
    // Scaled down from 60 s; the peers trickle as slowly as a real one did.
    NQSessionConfigRequest::setUpdateLimitMs(2000);
    serve(kFirstScript);
    const std::string answer = "<?xml version=\"1.0\" encoding=\"utf-8\"?><BusiMsg><StatusCode>200</StatusCode><BobScriptPath>"
                               + baseUrl() + "/files/" + server->testScriptFile() + "</BobScriptPath></BusiMsg>";
    const struct {
        const char* what;
        const char* kind;  // the reply that trickles
        std::string body;  // its body; empty: the stand-in's own
        QList<Result> results;
    } cases[] = {
        {"the script file, one byte every 8 s", "GET /files/", "", {Result::TimedOut}},
        {"the server's answer, one byte every 8 s", "BobScriptRequest", answer, {Result::DefaultStored}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server->clearScripts();
        ScriptedReply trickle;
        if (!c.body.empty())
            trickle.body = c.body;
        trickle.chunks = 1000000; // one byte a piece
        trickle.pauseMs = 8000;
        scriptReply(c.kind, trickle);

        // A fresh home: the default script.
        for (const char* table : {"Ping_Config", "Dns_Config", "Http_Config", "HttpRate_Config", "TraceRoute_Config"})
            db().execSql(QStringLiteral("delete from %1").arg(QLatin1String(table)));
        run();
        EXPECT_EQ(listener.events, events({"start", "timeout"}));
        EXPECT_EQ(results, c.results);
        EXPECT_GT(rowsOf(QStringLiteral("select count(*) from Ping_Config")), 0);
        EXPECT_EQ(rowsOf(QStringLiteral("select count(*) from Ping_Config where Name like 'ping %'")), 0)
            << "nothing of the server's file is stored";

        // A home with a script keeps it.
        db().execSql(QStringLiteral("update Ping_Config set Name='kept'"));
        const auto kept = db().queryArray(QStringLiteral("select * from Ping_Config order by _id"));
        run();
        EXPECT_EQ(listener.events, events({"start", "timeout"}));
        EXPECT_EQ(db().queryArray(QStringLiteral("select * from Ping_Config order by _id")), kept);
    }
}

// Requests started together make one update: one exchange and one download,
// every listener hears the one outcome, and no target is stored twice. A
// request started while the download runs joins it too; one started after
// the outcome makes an update of its own.
TEST_F(TestScriptRequest, UpdatesStartedTogetherRunAsOne)
{
    serve(kFirstScript);
    ScriptedReply slowFile;
    slowFile.delayMs = 400;
    scriptReply("GET /files/", slowFile);
    const QString duplicates =
        QStringLiteral("select count(*) from (select ID, DesName from Ping_Config group by ID, DesName having count(*) > 1)");

    std::vector<Listener> listeners(5);
    std::vector<std::unique_ptr<NQSessionConfigRequest>> requests;
    bool downloading = false;
    for (int i = 0; i < 5; ++i) {
        if (i == 4) // the last one once the file is on its way
            ASSERT_TRUE(plenvix::test::waitFor([&] { return downloading; }));
        requests.push_back(std::make_unique<NQSessionConfigRequest>());
        requests.back()->setDelegate(&listeners[std::size_t(i)]);
        if (i == 0)
            QObject::connect(requests.back().get(), &NQSessionConfigRequest::downloaderStarted,
                             [&downloading](NQSessionConfigDownloader*) { downloading = true; });
        ASSERT_TRUE(requests.back()->start());
    }
    ASSERT_TRUE(plenvix::test::waitFor(
        [&] { return std::all_of(listeners.begin(), listeners.end(), [](const Listener& l) { return l.events.size() >= 2; }); },
        20000));
    plenvix::test::spin(200);
    for (const Listener& l : listeners)
        EXPECT_EQ(l.events, events({"start", "success"}));
    for (const auto& r : requests)
        EXPECT_FALSE(r->isRunning());
    EXPECT_EQ(server->requestsOfKind("BobScriptRequest").size(), 1u);
    EXPECT_EQ(gets().size(), 1u);
    EXPECT_EQ(rowsOf(QStringLiteral("select count(*) from Ping_Config")), 3);
    EXPECT_EQ(rowsOf(duplicates), 0);
    EXPECT_EQ(rowsOf(QStringLiteral("select count(*) from HttpRate_Config")), 3);

    // Done: the next start is an update of its own, and stores no twins.
    listeners[0].events.clear();
    ASSERT_TRUE(requests[0]->start());
    ASSERT_TRUE(plenvix::test::waitFor([&] { return listeners[0].events.size() >= 2; }, 20000));
    EXPECT_EQ(listeners[0].events, events({"start", "success"}));
    EXPECT_EQ(server->requestsOfKind("BobScriptRequest").size(), 2u);
    EXPECT_EQ(rowsOf(QStringLiteral("select count(*) from Ping_Config")), 3);
    EXPECT_EQ(rowsOf(duplicates), 0);
}

TEST_F(TestScriptRequest, ScriptPathWithSpacesAndChineseArrivesPercentEscaped)
{
    ScriptedReply reply;
    reply.body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><BusiMsg><StatusCode>\r\n200</StatusCode>"
                 "<BobScriptPath>" + baseUrl() + "/files/脚本 目录/测试 script.xml.gz?a=1&amp;b=2</BobScriptPath></BusiMsg>";
    scriptReply("BobScriptRequest", reply);
    ScriptedReply file;
    file.body = plenvix::test::zlibBytes(kFirstScript).toStdString();
    scriptReply("GET /files/", file);

    run();
    EXPECT_EQ(listener.events, events({"start", "success"}));
    EXPECT_EQ(results, QList<Result>{Result::Stored});
    ASSERT_EQ(gets().size(), 1u);
    EXPECT_EQ(gets().front().uri,
              "/files/%E8%84%9A%E6%9C%AC%20%E7%9B%AE%E5%BD%95/%E6%B5%8B%E8%AF%95%20script.xml.gz?a=1&b=2");
    EXPECT_EQ(rowsOf(QStringLiteral("select count(*) from Ping_Config")), 3);
}

TEST_F(TestScriptRequest, NamesWithQuotesAreStoredIntact)
{
    serve(R"(<?xml version="1.0" encoding="utf-8"?>
<VedAzor><Active>
  <SilenceHttp ID="30" Name="O'Neil's &quot;page&quot; 测试" UAcomment="it's"><Session DesName="Joe's" Dest="http://127.0.0.1/?q='x'"/></SilenceHttp>
</Active></VedAzor>)");
    run();
    run(); // stored again under the same quoted key
    ASSERT_EQ(results, QList<Result>{Result::Stored});
    const auto rows = db().queryArray(QStringLiteral("select * from Http_Config"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value(QStringLiteral("Name")).toString(), QStringLiteral("O'Neil's \"page\" 测试"));
    EXPECT_EQ(rows[0].value(QStringLiteral("DesName")).toString(), QStringLiteral("Joe's"));
    EXPECT_EQ(rows[0].value(QStringLiteral("Dest")).toString(), QStringLiteral("http://127.0.0.1/?q='x'"));
    EXPECT_EQ(rows[0].value(QStringLiteral("UAcomment")).toString(), QStringLiteral("it's"));
}

TEST_F(TestScriptRequest, ReplyInPiecesGivesOneOutcomeAndOneDownload)
{
    serve(kFirstScript);
    ScriptedReply pieces;
    pieces.body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><BusiMsg><StatusCode>200</StatusCode><BobScriptPath>" + baseUrl()
                  + "/files/" + server->testScriptFile() + "</BobScriptPath></BusiMsg>";
    pieces.chunks = 6;
    pieces.pauseMs = 60;
    pieces.chunkedEncoding = true;
    scriptReply("BobScriptRequest", pieces);
    run();
    EXPECT_EQ(listener.events, events({"start", "success"}));
    EXPECT_EQ(results, QList<Result>{Result::Stored});
    EXPECT_EQ(gets().size(), 1u);
}

TEST_F(TestScriptRequest, FailuresOfTheExchangeFallBack)
{
    // Not an XML document.
    ScriptedReply garbage;
    garbage.body = "this is not xml";
    garbage.times = 1;
    scriptReply("BobScriptRequest", garbage);
    run();
    EXPECT_EQ(listener.events, events({"start", "failed"}));
    EXPECT_EQ(results, QList<Result>{Result::DefaultStored});

    // Status 200 without a path: no update, and nothing fetched.
    ScriptedReply noPath;
    noPath.body = "<BusiMsg><StatusCode>200</StatusCode></BusiMsg>";
    noPath.times = 1;
    scriptReply("BobScriptRequest", noPath);
    run();
    EXPECT_EQ(listener.events, events({"start", "failed"}));
    EXPECT_EQ(results, QList<Result>{Result::DefaultNotNeeded});
    EXPECT_TRUE(gets().empty());

    // The server closes the connection without a reply.
    db().execSql(QStringLiteral("delete from Ping_Config"));
    ScriptedReply dropped;
    dropped.closeWithoutReply = true;
    dropped.times = 1;
    scriptReply("BobScriptRequest", dropped);
    run();
    EXPECT_EQ(listener.events, events({"start", "failed"}));
    EXPECT_EQ(results, QList<Result>{Result::DefaultStored});

    // No answer within the request's time-out.
    db().execSql(QStringLiteral("delete from Ping_Config"));
    ScriptedReply late;
    late.delayMs = 5000;
    late.times = 1;
    scriptReply("BobScriptRequest", late);
    run(0, 300);
    EXPECT_EQ(listener.events, events({"start", "timeout"}));
    EXPECT_EQ(results, QList<Result>{Result::DefaultStored});

    // Nobody listens at the address.
    db().execSql(QStringLiteral("delete from Ping_Config"));
    const quint16 closed = plenvix::test::freeLoopbackPort();
    UserDefaults::standard().setString(QStringLiteral("http://127.0.0.1:%1/hmu").arg(closed), DefaultsKeys::ServerAddress);
    run();
    EXPECT_EQ(listener.events, events({"start", "failed"}));
    EXPECT_EQ(results, QList<Result>{Result::DefaultStored});
}

TEST_F(TestScriptRequest, DroppedRequestReportsNothingAndStartsNoDownload)
{
    ScriptedReply late;
    late.delayMs = 500;
    scriptReply("BobScriptRequest", late);
    Listener quiet;
    int started = 0;
    {
        NQSessionConfigRequest request;
        request.setDelegate(&quiet);
        QObject::connect(&request, &NQSessionConfigRequest::downloaderStarted, [&started](NQSessionConfigDownloader*) { ++started; });
        ASSERT_TRUE(request.start());
        EXPECT_FALSE(request.start()) << "one exchange at a time";
        ASSERT_TRUE(plenvix::test::waitFor([this] { return !server->requests().empty(); }));
    }
    plenvix::test::spin(1200);
    EXPECT_EQ(quiet.events, events({"start"}));
    EXPECT_EQ(started, 0);
    EXPECT_EQ(rowsOf(QStringLiteral("select count(*) from Ping_Config")), 0);
}
