// The client side of the BusiMsg exchange against the real stand-in on
// loopback: the bytes and header fields that arrive, the success tests on
// replies the stand-in is scripted to give, replies in pieces judged once,
// and time-out, refusal and dropped connections reported as failures.
#include "TestSupport.h"

#include "core/BusiMsgDocument.h"
#include "core/BusiMsgExchange.h"
#include "core/BusiMsgReplyChecks.h"
#include "core/BusiMsgReplyReader.h"
#include "core/BusiMsgTextMapReader.h"
#include "core/DefaultsKeys.h"
#include "platform/foundation/UserDefaults.h"

#include "ServerStore.h"
#include "InProcessStandIn.h"
#include "StandInServer.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <zlib.h>

using plenvix::server::ScriptedReply;
using plenvix::server::StandInServer;

namespace {

// Starts as "no callback yet": calls at 0 and last default-constructed. Tests compare calls with
// 1, which catches both a callback that never came and one that came twice.
struct AsyncOutcome {
    int calls = 0;
    BusiMsgResult last;
};

// Runs one asynchronous exchange and keeps listening a while after its
// first outcome, so a second one would be seen.
AsyncOutcome runAsync(const BusiMsgPost& post, int settleMs = 300)
{
    // The callback captures these locals by reference. The context is declared last and so
    // destroyed first, which ends the callback's tie to it before the loop and the outcome go
    // away.
    AsyncOutcome out;
    QEventLoop loop;
    QObject context;
    BusiMsgExchange::postAsync(post, &context, [&](const BusiMsgResult& r) {
        ++out.calls;
        out.last = r;
        // Quitting through a timer keeps the loop turning for settleMs after an outcome. A second
        // callback in that window raises calls to 2. It also works if the callback comes before
        // exec() has begun, when a direct quit() would be lost.
        QTimer::singleShot(settleMs, &loop, &QEventLoop::quit);
    });
    // Upper bound for a callback that never comes: the loop ends after 30 s and calls stays 0, so
    // the test fails instead of hanging.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    return out;
}

// Unpacks a whole zlib or gzip stream held in memory. Broken, truncated or empty input gives an
// empty array, never the part that could be unpacked.
QByteArray inflateAny(const QByteArray& in)
{
    z_stream zs{};
    // 15 is the largest window size, and adding 32 makes zlib detect a zlib or gzip header by
    // itself. Plain uncompressed text matches neither and ends in an error.
    if (inflateInit2(&zs, 15 + 32) != Z_OK)
        return {};
    QByteArray out;
    char buffer[16384];
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    int rc = Z_OK;
    // Each round offers a fresh output buffer while the input position carries on inside zs.
    // Z_STREAM_END and errors end the loop through its condition.
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buffer);
        zs.avail_out = sizeof buffer;
        rc = inflate(&zs, Z_NO_FLUSH);
        // avail_out is what inflate left unused, so the difference is what it wrote. An output of
        // 20000 bytes is appended as 16384 and then 3616.
        out.append(buffer, static_cast<int>(sizeof buffer - zs.avail_out));
        // No progress was possible: the input is used up but the stream has not ended. Another
        // round would bring nothing new.
        if (rc == Z_BUF_ERROR)
            break;
    }
    inflateEnd(&zs);
    return rc == Z_STREAM_END ? out : QByteArray();
}

class BusiMsgExchangeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal assertion inside the helper only returns from the helper. The wrapper makes
        // SetUp return too, before the next line uses the server pointer.
        ASSERT_NO_FATAL_FAILURE(plenvix::test::startStandInServer(server, plenvix::test::nextStandInDataDir()));
        UserDefaults::standard().setString(QString::fromStdString(server->busiMsgUrl()), DefaultsKeys::ServerAddress);
    }
    void TearDown() override
    {
        // CutOffReplyIsNotHandedOver has already stopped the server by the time this runs, so
        // stop() has to accept a second call.
        server->stop();
        // The address belongs to the server just stopped. Removing it keeps a later test from
        // posting there, and also clears the bad address that
        // InvalidServerAddressFailsWithoutAnyRequest stores.
        UserDefaults::standard().removeObject(DefaultsKeys::ServerAddress);
    }

    // An empty body stands for a minimal IARequest document, so this helper cannot make a post
    // with no body. The URL stays unset, which sends the post to the address in the settings.
    static BusiMsgPost post(const QByteArray& body = {}, int timeoutMs = 10000)
    {
        BusiMsgPost p;
        p.body = body.isEmpty() ? BusiMsgDocument("IARequest").addChild("CLASS", "1").toUtf8() : body;
        p.timeoutMs = timeoutMs;
        return p;
    }

    std::unique_ptr<StandInServer> server;
};

TEST_F(BusiMsgExchangeTest, DocumentsArriveByteForByteInEveryLayout)
{
    // One document for each layout, counting the default one. The Framed document also holds
    // non-ASCII text and an ampersand, so encoding and escaping are part of the byte comparison.
    const BusiMsgDocument documents[] = {
        BusiMsgDocument("IARequest").addChild("CLASS", "1").addChild("IMSI", "DEV"),
        BusiMsgDocument("Reg2Request", BusiMsgDocument::Layout::CompactLineEnd).addChild("IMEI", "DEV"),
        BusiMsgDocument("BobScriptRequest", BusiMsgDocument::Layout::Framed)
            .addAttribute("prov", "广东省")
            .addAttribute("city", "A&B")
            .addAttribute("opercode", "1")
            .addAttribute("ncode", "8"),
        BusiMsgDocument("LogUploadRequest", BusiMsgDocument::Layout::LineForm)
            .addChild("PlanName", "SPS_LOG")
            .addChild("LogClass", "eob")
            .addChild("LogSn", "1"),
    };
    int n = 0;
    for (const auto& doc : documents) {
        // The address comes from the settings when the post names none.
        const BusiMsgResult result = BusiMsgExchange::postSync(BusiMsgPost::document(doc, 10000));
        // A complete reply came back (the stand-in may refuse a document it
        // finds incomplete, which the exchange then reports as no answer).
        EXPECT_NE(result.httpStatus, 0) << result.error.toStdString();
        // Requests pile up in the server over the loop, so the wait is for a total of 1, 2, 3 and
        // then 4. Only after it is back() sure to be this round's request.
        ASSERT_TRUE(server->waitForRequests(++n, 5000));
        const auto received = server->requests().back();
        EXPECT_EQ(received.method, "POST");
        EXPECT_EQ(received.path, "/hmu");
        EXPECT_EQ(QByteArray::fromStdString(received.body), doc.toUtf8()) << doc.requestName().toStdString();
        EXPECT_EQ(received.kind, doc.requestName().toStdString());
    }
}

TEST_F(BusiMsgExchangeTest, HeaderFieldsAreExactlyTheNamedOnesInOrder)
{
    // Besides the transfer's own Host and Content-Length, only the three
    // named fields: no agent, language or encoding field of the HTTP
    // library, no cookies, no credentials.
    const QByteArray body = post().body;
    // Called without arguments, post() builds the same document each time, so the size of the body
    // made above is the Content-Length expected for this one.
    ASSERT_TRUE(BusiMsgExchange::postSync(post()).replied);
    ASSERT_TRUE(server->waitForRequests(1, 5000));
    const auto r = server->requests().front();
    // Comparing the whole list fails on an extra or missing field, a different order and a
    // different spelling of a name, not just on a wrong value.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Host", "127.0.0.1:" + std::to_string(server->port())},
        {"Connection", "close"},
        {"Charset", "UTF-8"},
        {"Content-Type", "application/X-aims-BusiMsg"},
        {"Content-Length", std::to_string(body.size())},
    };
    EXPECT_EQ(r.headers, expected);
}

TEST_F(BusiMsgExchangeTest, StatusCodeTestOnScriptedReplies)
{
    // The code is the number at the start of the element's text: leading white space is skipped
    // and what follows the digits is ignored, so "  200xyz" gives 200. Text that starts otherwise,
    // an empty element or a body that is not XML gives 0.
    const struct {
        std::string body;
        int httpStatus;
        int code;
    } cases[] = {
        {"<BusiMsg><StatusCode>200</StatusCode></BusiMsg>", 200, 200},
        {"<BusiMsg><StatusCode>  200xyz</StatusCode></BusiMsg>", 200, 200},
        {"<BusiMsg><StatusCode>\r\n200</StatusCode>\r\n<BobScriptPath>p</BobScriptPath>\r\n</BusiMsg>", 200, 200},
        {"<BusiMsg><StatusCode>OK 200</StatusCode></BusiMsg>", 200, 0},
        {"<BusiMsg><StatusCode></StatusCode></BusiMsg>", 200, 0},
        {"<BusiMsg><StatusCode>404</StatusCode></BusiMsg>", 200, 404},
        {"not xml 200", 200, 0},
        {"<BusiMsg><StatusCode>401</StatusCode></BusiMsg>", 200, 401},
    };
    for (const auto& c : cases) {
        ScriptedReply reply;
        reply.body = c.body;
        reply.httpStatus = c.httpStatus;
        reply.times = 1;
        // The default IARequest post is scripted under "BusiMsg", while RCityRequest and
        // BobScriptRequest posts are scripted under their own names.
        server->script("BusiMsg", reply);
        const BusiMsgResult result = BusiMsgExchange::postSync(post());
        // A code of 404 or 401 inside the body still counts as a reply. Only the HTTP status
        // decides that; the body's code is judged separately below.
        ASSERT_TRUE(result.replied) << c.body;
        EXPECT_EQ(result.httpStatus, c.httpStatus);
        EXPECT_EQ(BusiMsgReplyChecks::statusCode(BusiMsgReplyReader().read(result.body)), c.code) << c.body;
    }
}

// Only a 2xx status is an answer: an error page or a redirect fails the
// exchange whatever its body holds, so no caller's "200" test ever sees it.
TEST_F(BusiMsgExchangeTest, OnlyASuccessfulHttpStatusIsAnAnswer)
{
    // Most of the refused bodies hold the text "200", even within "2000 ms", so a caller searching
    // the body would take them for success. The 202 row shows that the accepted status need not be
    // exactly 200.
    const struct {
        std::string body;
        int httpStatus;
        bool replied;
    } cases[] = {
        {"Service unavailable, retry in 2000 ms", 503, false},
        {"<BusiMsg><StatusCode>200</StatusCode></BusiMsg>", 500, false},
        {"<BusiMsg><StatusCode>200</StatusCode></BusiMsg>", 404, false},
        {"moved, see 200", 301, false},
        {"<BusiMsg><StatusCode>200</StatusCode></BusiMsg>", 202, true},
    };
    for (const auto& c : cases) {
        ScriptedReply reply;
        reply.body = c.body;
        reply.httpStatus = c.httpStatus;
        // Two uses, one for the synchronous and one for the asynchronous exchange below, which
        // must both see the same reply.
        reply.times = 2;
        server->script("RCityRequest", reply);
        const BusiMsgPost p = post(
            BusiMsgDocument("RCityRequest", BusiMsgDocument::Layout::Framed).addChild("IMEI", "D").toUtf8());
        const BusiMsgResult sync = BusiMsgExchange::postSync(p);
        const AsyncOutcome async = runAsync(p, 100);
        for (const BusiMsgResult& r : {sync, async.last}) {
            EXPECT_EQ(r.replied, c.replied) << c.httpStatus;
            EXPECT_EQ(r.httpStatus, c.httpStatus);
            if (!c.replied) {
                // The error page's body is dropped and the status moves into the error text, for
                // example "HTTP status 503".
                EXPECT_TRUE(r.body.isEmpty()) << c.httpStatus;
                EXPECT_EQ(r.error, QStringLiteral("HTTP status %1").arg(c.httpStatus));
            } else {
                EXPECT_EQ(r.body.toStdString(), c.body);
            }
        }
    }
}

TEST_F(BusiMsgExchangeTest, TextTestOnScriptedReplies)
{
    // The text test looks for "200" anywhere in the body, not for a status element: "512005"
    // passes because its third to fifth digits are 200.
    const struct {
        std::string body;
        bool ok;
    } cases[] = {
        {"<BusiMsg><StatusCode>200</StatusCode></BusiMsg>", true},
        {"accepted as number 512005", true},
        {"<BusiMsg><StatusCode>400</StatusCode><Reason>refused</Reason></BusiMsg>", false},
        {"", false},
    };
    for (const auto& c : cases) {
        ScriptedReply reply;
        reply.body = c.body;
        reply.times = 1;
        server->script("RCityRequest", reply);
        BusiMsgPost p = post(BusiMsgDocument("RCityRequest", BusiMsgDocument::Layout::Framed)
                                 .addChild("IMEI", "D")
                                 .toUtf8());
        const AsyncOutcome out = runAsync(p, 100);
        EXPECT_EQ(out.calls, 1);
        // Holds for the empty body too: an empty answer is a reply that fails the text test, not a
        // failed exchange.
        ASSERT_TRUE(out.last.replied);
        EXPECT_EQ(BusiMsgReplyChecks::containsOk(out.last.body, BusiMsgReplyChecks::TextEncoding::Utf8), c.ok)
            << c.body;
    }
}

TEST_F(BusiMsgExchangeTest, ReplyInPiecesIsJudgedOnceOnTheWholeBody)
{
    const std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><BusiMsg><StatusCode>200</StatusCode>"
                             "<BobScriptPath>http://127.0.0.1/files/scripts/a%20b.xml.gz</BobScriptPath></BusiMsg>";
    const std::size_t inStatus = body.find(">200<") + 2; // between "2" and "00"
    // Three characters into "scripts/", so one piece ends with "scr" and the next begins with
    // "ipts/", in the middle of the BobScriptPath text.
    const std::size_t inPath = body.find("scripts/") + 3;
    struct Case {
        const char* label;
        ScriptedReply reply;
    };
    std::vector<Case> cases;
    {
        ScriptedReply r;
        r.chunks = 5;
        r.pauseMs = 40;
        // The case takes a copy of r, so switching on chunkedEncoding afterwards changes only the
        // next case.
        cases.push_back({"five pieces with Content-Length", r});
        r.chunkedEncoding = true;
        cases.push_back({"five pieces, chunked encoding", r});
        ScriptedReply split;
        split.splitAt = {inStatus, inPath};
        split.pauseMs = 150;
        cases.push_back({"200 and an element's text split across pieces", split});
        split.chunkedEncoding = true;
        cases.push_back({"the same, chunked encoding", split});
    }
    for (auto& c : cases) {
        c.reply.body = body;
        c.reply.times = 1;
        server->script("BobScriptRequest", c.reply);
        // The default settle time of 300 ms is longer than the longest pause between pieces, 150
        // ms. A callback made on an early piece would be followed by another within the window and
        // counted.
        const AsyncOutcome out = runAsync(
            post(BusiMsgDocument("BobScriptRequest", BusiMsgDocument::Layout::Framed).addAttribute("ncode", "8").toUtf8()));
        EXPECT_EQ(out.calls, 1) << c.label;
        ASSERT_TRUE(out.last.replied) << c.label;
        EXPECT_EQ(out.last.body.toStdString(), body) << c.label;
        EXPECT_TRUE(BusiMsgReplyChecks::containsOk(out.last.body, BusiMsgReplyChecks::TextEncoding::Utf8)) << c.label;
        bool complete = false;
        const QVariantMap map = BusiMsgTextMapReader::read(out.last.body, &complete);
        // The text test could already pass on a body cut after its status element. The complete
        // flag and the path below show that the reader got to the end of the document.
        EXPECT_TRUE(complete) << c.label;
        EXPECT_EQ(map.value("StatusCode").toString(), QStringLiteral("200")) << c.label;
        EXPECT_EQ(map.value("BobScriptPath").toString(),
                  QStringLiteral("http://127.0.0.1/files/scripts/a%20b.xml.gz"))
            << c.label;
    }
}

TEST_F(BusiMsgExchangeTest, AnnouncedLengthZeroIsOneFailureOfTheTextTest)
{
    ScriptedReply reply;
    reply.zeroContentLength = true;
    reply.httpStatus = 200;
    server->script("RCityRequest", reply);
    const AsyncOutcome out =
        runAsync(post(BusiMsgDocument("RCityRequest", BusiMsgDocument::Layout::Framed).addChild("IMEI", "D").toUtf8()));
    EXPECT_EQ(out.calls, 1);
    // Zero announced bytes is a finished transfer, so the exchange itself succeeds. The failure
    // comes from the text test, which finds no "200" in an empty body.
    EXPECT_TRUE(out.last.replied);
    EXPECT_TRUE(out.last.body.isEmpty());
    EXPECT_FALSE(BusiMsgReplyChecks::containsOk(out.last.body, BusiMsgReplyChecks::TextEncoding::Utf8));
}

TEST_F(BusiMsgExchangeTest, TimeOutRefusalAndDroppedConnectionAreFailures)
{
    const quint16 closedPort = plenvix::test::freeLoopbackPort();
    struct Case {
        const char* label;
        std::optional<ScriptedReply> reply;
        QUrl url;
        bool timedOut;
    };
    ScriptedReply late;
    // Far beyond the 400 ms time-out given to the post below, so the time-out comes first.
    late.delayMs = 3000;
    ScriptedReply dropped;
    dropped.closeWithoutReply = true;
    const Case cases[] = {
        {"reply later than the time-out", late, QUrl(), true},
        {"connection closed without a reply", dropped, QUrl(), false},
        {"nothing listening", std::nullopt, QUrl(QStringLiteral("http://127.0.0.1:%1/hmu").arg(closedPort)), false},
    };
    for (const Case& c : cases) {
        for (const bool sync : {true, false}) {
            // Drops the reply set up in the round before, so that no case is answered by another's
            // script.
            server->clearScripts();
            if (c.reply)
                server->script("BusiMsg", *c.reply);
            BusiMsgPost p = post({}, 400);
            p.url = c.url;
            BusiMsgResult result;
            if (sync) {
                result = BusiMsgExchange::postSync(p);
            } else {
                const AsyncOutcome out = runAsync(p, 100);
                EXPECT_EQ(out.calls, 1) << c.label;
                result = out.last;
            }
            EXPECT_FALSE(result.replied) << c.label << (sync ? " (sync)" : " (async)");
            EXPECT_TRUE(result.body.isEmpty()) << c.label;
            // Only the late reply may set this flag. A refused or dropped connection has to be
            // reported as a failure of its own, with an error text.
            EXPECT_EQ(result.timedOut, c.timedOut) << c.label;
            EXPECT_FALSE(result.error.isEmpty()) << c.label;
            // Nothing is sent twice, whatever happened to the connection.
            EXPECT_EQ(server->requests().size(), c.url.isEmpty() ? 1u : 0u) << c.label;
            server->clearRequests();
        }
    }
}

TEST_F(BusiMsgExchangeTest, CutOffReplyIsNotHandedOver)
{
    // Content-Length announces more than arrives before the server stops.
    ScriptedReply reply;
    reply.body = "<BusiMsg><StatusCode>200</StatusCode></BusiMsg>";
    // The second piece is due 5 s after the first, but the server is stopped about 300 ms after
    // the request is seen. The post's limit of 10 s lies beyond both, so it is not the time-out
    // that ends this exchange.
    reply.chunks = 2;
    reply.pauseMs = 5000;
    server->script("BusiMsg", reply);
    // The synchronous post blocks the test's own thread, so the server has to be stopped from
    // another one.
    std::thread stopper([this] {
        server->waitForRequests(1, 5000);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        server->stop();
    });
    const BusiMsgResult result = BusiMsgExchange::postSync(post({}, 10000));
    // Has to come before anything that can leave the test: destroying a thread that is still
    // joinable ends the whole program.
    stopper.join();
    EXPECT_FALSE(result.replied);
    EXPECT_TRUE(result.body.isEmpty());
}

TEST_F(BusiMsgExchangeTest, SynchronousExchangeWorksFromAWorkerThread)
{
    BusiMsgResult result;
    // This plain thread runs no Qt event loop of its own, so the exchange must work without one.
    // Waiting for the thread to end puts its write to result before the reads below.
    std::thread worker([&] { result = BusiMsgExchange::postSync(post()); });
    worker.join();
    ASSERT_TRUE(result.replied) << result.error.toStdString();
    EXPECT_TRUE(BusiMsgReplyChecks::isStatusOk(BusiMsgReplyReader().read(result.body)));
}

TEST_F(BusiMsgExchangeTest, NoCallbackAfterTheContextIsGone)
{
    ScriptedReply reply;
    // The order of times matters: the context goes at 50 ms, the reply is due at 400 ms, and the
    // loop listens until 1200 ms, so a late callback would be counted.
    reply.delayMs = 400;
    server->script("BusiMsg", reply);
    int calls = 0;
    auto* context = new QObject;
    BusiMsgExchange::postAsync(post(), context, [&](const BusiMsgResult&) { ++calls; });
    QEventLoop loop;
    QTimer::singleShot(50, [context] { delete context; });
    QTimer::singleShot(1200, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(calls, 0);
}

TEST_F(BusiMsgExchangeTest, InvalidServerAddressFailsWithoutAnyRequest)
{
    UserDefaults::standard().setString(QStringLiteral("not an address"), DefaultsKeys::ServerAddress);
    const BusiMsgResult sync = BusiMsgExchange::postSync(post());
    EXPECT_FALSE(sync.replied);
    const AsyncOutcome async = runAsync(post(), 50);
    // Even a failure known before sending must reach the callback, and once only; otherwise a
    // caller would wait for ever.
    EXPECT_EQ(async.calls, 1);
    EXPECT_FALSE(async.last.replied);
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(BusiMsgExchangeTest, EscapedValuesReachTheStandInIntact)
{
    BusiMsgDocument doc("RCityRequest", BusiMsgDocument::Layout::Framed);
    // The values hold markup characters, both kinds of quote and non-ASCII text. They must be
    // escaped on the way out and come back from the server's store as they were given here.
    doc.addChild("IMEI", "DEV<1>")
        .addChild("IMSI", "13800000000")
        .addChild("ISDN", "13800000000")
        .addChild("PROV", "A&B省")
        .addChild("CITY", "x'y\"z<市>");
    const BusiMsgResult result = BusiMsgExchange::postSync(BusiMsgPost::document(doc, 10000));
    ASSERT_TRUE(result.replied);
    EXPECT_TRUE(BusiMsgReplyChecks::containsOk(result.body, BusiMsgReplyChecks::TextEncoding::Utf8));
    const auto registrations = server->store().registrations();
    // Fatal, because the lines below index the first entry. It also shows that one post makes one
    // registration.
    ASSERT_EQ(registrations.size(), 1u);
    EXPECT_EQ(registrations[0].imei, "DEV<1>");
    EXPECT_EQ(registrations[0].prov, "A&B省");
    EXPECT_EQ(registrations[0].city, "x'y\"z<市>");
}

TEST_F(BusiMsgExchangeTest, DefaultScriptIsNamedAndServedByTheStandIn)
{
    BusiMsgDocument doc("BobScriptRequest", BusiMsgDocument::Layout::Framed);
    doc.addAttribute("prov", "").addAttribute("city", "").addAttribute("opercode", "1").addAttribute("ncode", "8");
    const BusiMsgResult result = BusiMsgExchange::postSync(BusiMsgPost::document(doc, 10000));
    ASSERT_TRUE(result.replied);
    const QVariantMap map = BusiMsgTextMapReader::read(result.body);
    ASSERT_EQ(map.value("StatusCode").toString(), QStringLiteral("200"));
    const QUrl path(map.value("BobScriptPath").toString());
    // If the reply named no script, the URL would be empty and so not valid, and the test stops
    // here.
    ASSERT_TRUE(path.isValid());

    QNetworkAccessManager nam;
    QNetworkReply* reply = nam.get(QNetworkRequest(path));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    // Tells a finished download from the 10 s limit. A failed download also counts as finished, so
    // the content checks below have to catch that.
    ASSERT_TRUE(reply->isFinished());
    // The script is expected in compressed form. Anything else comes back empty and fails the
    // three checks below.
    const QByteArray script = inflateAny(reply->readAll());
    reply->deleteLater();
    EXPECT_TRUE(script.contains("<VedAzor>"));
    EXPECT_TRUE(script.contains("Dest=\"127.0.0.1\""));
    // The page address must carry the base URL of the server started for this test, so a script
    // with fixed addresses would not pass.
    EXPECT_TRUE(script.contains(QByteArray::fromStdString(server->baseUrl()) + "/www/index.html"));
}

} // namespace
