// The scripting side of the stand-in: what it records of every request and
// how a scripted rule shapes the reply on the wire.
#include "ServerTestSupport.h"

#include "Multipart.h"
#include "ReplyDelivery.h"

#include <thread>

using namespace plenvix::servertest;
using plenvix::server::ScriptedReply;

namespace {

std::string request(const std::string& document, const std::string& extraHeaders = {})
{
    return "POST /hmu HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders
           + "Content-Type: application/X-aims-BusiMsg\r\nContent-Length: " + std::to_string(document.size())
           + "\r\nConnection: close\r\n\r\n" + document;
}

std::string bodyOf(const std::string& response)
{
    const auto end = response.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : response.substr(end + 4);
}

class Scripting : public StandInFixture {
protected:
    void SetUp() override
    {
        StandInFixture::SetUp();
        startServer();
    }
    const std::string ia = busiMsg("<IARequest><CLASS>1</CLASS></IARequest>");
};

TEST_F(Scripting, RecordsMethodPathHeaderOrderAndBodyBytes)
{
    const std::string body = ia + std::string("\0\x01\xff tail", 8);
    rawExchange(port, "POST /hmu?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nZ-Last: 1\r\nA-First: 2\r\nCharset: UTF-8\r\n"
                      "Content-Length: "
                          + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    ASSERT_TRUE(server->waitForRequests(1, 5000));
    const auto r = server->requests().front();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.uri, "/hmu?x=1");
    EXPECT_EQ(r.path, "/hmu");
    EXPECT_EQ(r.body, body);
    EXPECT_EQ(r.bodySize, body.size());
    ASSERT_EQ(r.headers.size(), 6u);
    const char* order[] = {"Host", "Z-Last", "A-First", "Charset", "Content-Length", "Connection"};
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(r.headers[i].first, order[i]);
    EXPECT_EQ(r.port, port);
}

TEST_F(Scripting, ShapesTheReplyOnTheWire)
{
    const std::string scripted = "<BusiMsg><StatusCode>200</StatusCode><Note>scripted</Note></BusiMsg>";
    struct Case {
        const char* label;
        ScriptedReply rule;
        std::function<void(const std::string& response, int reads)> check;
    };
    std::vector<Case> cases;
    {
        ScriptedReply r;
        r.httpStatus = 503;
        cases.push_back({"status only: the kind still answers", r, [](const std::string& resp, int) {
                             EXPECT_EQ(resp.rfind("HTTP/1.1 503", 0), 0u) << resp;
                             EXPECT_NE(bodyOf(resp).find("<StatusCode>200</StatusCode>"), std::string::npos);
                         }});
    }
    {
        ScriptedReply r;
        r.body = scripted;
        cases.push_back({"body", r, [&](const std::string& resp, int) {
                             EXPECT_EQ(resp.rfind("HTTP/1.1 200", 0), 0u);
                             EXPECT_EQ(bodyOf(resp), scripted);
                         }});
    }
    {
        ScriptedReply r;
        r.body = scripted;
        r.chunks = 3;
        r.pauseMs = 200;
        r.chunkedEncoding = true;
        cases.push_back({"three chunks", r, [&](const std::string& resp, int reads) {
                             EXPECT_NE(resp.find("Transfer-Encoding: chunked"), std::string::npos);
                             std::size_t sizes = 0;
                             for (auto pos = bodyOf(resp).find("\r\n"); pos != std::string::npos;
                                  pos = bodyOf(resp).find("\r\n", pos + 2))
                                 ++sizes;
                             // Three chunks (size line, data line) and the closing "0" line with its empty trailer.
                             EXPECT_EQ(sizes, 8u) << bodyOf(resp);
                             EXPECT_GE(reads, 3);
                         }});
    }
    {
        ScriptedReply r;
        r.body = scripted;
        r.splitAt = {20, 21};
        r.pauseMs = 200;
        cases.push_back({"cut at offsets with Content-Length", r, [&](const std::string& resp, int reads) {
                             EXPECT_NE(resp.find("Content-Length: " + std::to_string(scripted.size())),
                                       std::string::npos);
                             EXPECT_EQ(bodyOf(resp), scripted);
                             EXPECT_GE(reads, 3);
                         }});
    }
    {
        ScriptedReply r;
        r.zeroContentLength = true;
        cases.push_back({"announced length 0", r, [](const std::string& resp, int) {
                             EXPECT_NE(resp.find("Content-Length: 0\r\n"), std::string::npos);
                             EXPECT_TRUE(bodyOf(resp).empty());
                         }});
    }
    {
        ScriptedReply r;
        r.body = scripted;
        r.delayMs = 300;
        cases.push_back({"delayed", r, [&](const std::string& resp, int) { EXPECT_EQ(bodyOf(resp), scripted); }});
    }
    {
        ScriptedReply r;
        r.body = scripted;
        r.cutAfter = 10;
        cases.push_back({"cut off after ten bytes", r, [&](const std::string& resp, int) {
                             EXPECT_NE(resp.find("Content-Length: " + std::to_string(scripted.size())),
                                       std::string::npos);
                             EXPECT_EQ(bodyOf(resp), scripted.substr(0, 10));
                         }});
    }
    {
        ScriptedReply r;
        r.closeWithoutReply = true;
        cases.push_back({"closed without reply", r, [](const std::string& resp, int reads) {
                             EXPECT_TRUE(resp.empty());
                             EXPECT_EQ(reads, 0);
                         }});
    }
    for (const auto& c : cases) {
        server->clearScripts();
        server->clearRequests();
        server->script("IARequest", c.rule);
        int reads = 0;
        const std::string response = rawExchange(port, request(ia), 10000, &reads);
        SCOPED_TRACE(c.label);
        c.check(response, reads);
        ASSERT_TRUE(server->waitForRequests(1, 5000));
        EXPECT_EQ(server->requests().front().body, ia);
    }
}

TEST_F(Scripting, ShapesTheStreamedDownload)
{
    struct Case {
        const char* label;
        ScriptedReply rule;
        std::function<void(const std::string& response, int reads)> check;
    };
    std::vector<Case> cases;
    {
        ScriptedReply r;
        r.chunks = 3;
        r.pauseMs = 300;
        cases.push_back({"three pieces with pauses (a throttled body)", r, [](const std::string& resp, int reads) {
                             EXPECT_NE(resp.find("Content-Length: 3000\r\n"), std::string::npos);
                             EXPECT_EQ(bodyOf(resp).size(), 3000u);
                             EXPECT_GE(reads, 3);
                         }});
    }
    {
        ScriptedReply r;
        r.cutAfter = 1200;
        cases.push_back({"cut off midway", r, [](const std::string& resp, int) {
                             EXPECT_NE(resp.find("Content-Length: 3000\r\n"), std::string::npos);
                             EXPECT_EQ(bodyOf(resp).size(), 1200u);
                         }});
    }
    {
        ScriptedReply r;
        r.httpStatus = 404;
        cases.push_back({"another status, the same body", r, [](const std::string& resp, int) {
                             EXPECT_EQ(resp.rfind("HTTP/1.1 404", 0), 0u) << resp.substr(0, 40);
                             EXPECT_EQ(bodyOf(resp).size(), 3000u);
                         }});
    }
    for (const auto& c : cases) {
        server->clearScripts();
        server->script("GET /download/", c.rule);
        int reads = 0;
        const std::string response =
            rawExchange(port, "GET /download/3000 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
                        10000, &reads);
        SCOPED_TRACE(c.label);
        c.check(response, reads);
    }
}

TEST_F(Scripting, RulesAreTakenInOrderByKindThenGenericThenPrefix)
{
    ScriptedReply once;
    once.body = "first";
    once.times = 1;
    server->script("IARequest", once);
    ScriptedReply generic;
    generic.body = "any BusiMsg";
    server->script("BusiMsg", generic);
    ScriptedReply files;
    files.httpStatus = 410;
    server->script("GET /files/", files);

    EXPECT_EQ(postBusiMsg(port, ia).body, "first");
    EXPECT_EQ(postBusiMsg(port, ia).body, "any BusiMsg");
    EXPECT_EQ(postBusiMsg(port, busiMsg("<RegisterQueryRequest/>")).body, "any BusiMsg");
    EXPECT_EQ(httpRequest(port, "GET", "/files/scripts/default.xml.gz").status, 410);
    EXPECT_EQ(httpRequest(port, "GET", "/www/index.html").status, 200);

    server->clearScripts();
    EXPECT_NE(postBusiMsg(port, ia).body.find("<StatusCode>200</StatusCode>"), std::string::npos);
    EXPECT_EQ(server->requestsOfKind("IARequest").size(), 3u);
}

TEST_F(Scripting, ARecordFileUploadIsScriptedForItsKindOfFileFirst)
{
    ScriptedReply bob;
    bob.body = "bob refused";
    bob.httpStatus = 413;
    server->script("LogUploadRequest:bob", bob);
    ScriptedReply any;
    any.body = "any upload";
    server->script("LogUploadRequest", any);
    auto upload = [](const std::string& logClass) {
        return busiMsg("<LogUploadRequest><PlanName>SPS_LOG</PlanName><LogClass>" + logClass
                       + "</LogClass><LogSn>1</LogSn></LogUploadRequest>");
    };
    const auto refused = postBusiMsg(port, upload("bob"));
    EXPECT_EQ(refused.status, 413);
    EXPECT_EQ(refused.body, "bob refused");
    EXPECT_EQ(postBusiMsg(port, upload("eob")).body, "any upload");
    EXPECT_EQ(server->requestsOfKind("LogUploadRequest").size(), 2u);
}

TEST_F(Scripting, StoppingEndsAReplyThatIsStillWaiting)
{
    ScriptedReply late;
    late.delayMs = 600000;
    server->script("BusiMsg", late);
    std::thread client([&] { rawExchange(port, request(ia), 60000); });
    ASSERT_TRUE(server->waitForRequests(1, 5000));
    server->stop(); // returns although the reply would wait ten minutes
    client.join();
    EXPECT_FALSE(server->isRunning());
}

TEST(Multipart, SplitsWhatThePhoneSends)
{
    using plenvix::server::splitMultipart;
    // The indoor upload: the packed file runs into the picture's boundary.
    const std::string body = "--B\r\nContent-Type:application/X-aims-BusiMsg;charset=\"UTF-8\"\r\n\r\n<doc/>\r\n"
                             "--B\r\nContent-Type: application/X-aims-OctetFile\r\n"
                             "Content-disposition: attachment; filename=\"ios.ss.gz\"\r\n\r\nGZ--B\r\n"
                             "Content-Type: application/X-aims-OctetFile\r\n"
                             "Content-disposition: attachment; filename=\"dddd.jpg\"\r\n\r\nPIC\r\n--B--\r\n";
    const auto parts = splitMultipart(body, "B");
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].mediaType(), "application/x-aims-busimsg");
    EXPECT_EQ(parts[0].body, "<doc/>");
    EXPECT_EQ(parts[1].fileName(), "ios.ss.gz");
    EXPECT_EQ(parts[1].body, "GZ");
    EXPECT_EQ(parts[2].fileName(), "dddd.jpg");
    EXPECT_EQ(parts[2].body, "PIC");
    EXPECT_EQ(plenvix::server::multipartBoundary("multipart/mixed; boundary=WuQ830grN"), "WuQ830grN");
    EXPECT_EQ(plenvix::server::multipartBoundary("multipart/mixed;boundary=\"WuQ830grN\""), "WuQ830grN");
    EXPECT_TRUE(splitMultipart("no delimiter here", "B").empty());
}

TEST(ReplyPieces, CutsAsAsked)
{
    using plenvix::server::replyPieces;
    ScriptedReply r;
    EXPECT_EQ(replyPieces("abcdef", nullptr), std::vector<std::string>{"abcdef"});
    r.chunks = 3;
    EXPECT_EQ(replyPieces("abcdef", &r), (std::vector<std::string>{"ab", "cd", "ef"}));
    EXPECT_EQ(replyPieces("ab", &r), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(replyPieces("", &r), std::vector<std::string>{""});
    r.splitAt = {4, 1, 4, 99};
    EXPECT_EQ(replyPieces("abcdef", &r), (std::vector<std::string>{"a", "bcd", "ef"}));
}

} // namespace
