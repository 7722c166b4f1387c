// The stand-in's answers to every request kind, as a client sees them on
// loopback, and what it keeps in its store.
#include "ServerTestSupport.h"

#include "BaseStationFiles.h"
#include "Compression.h"
#include "ServerStore.h"
#include "UploadKinds.h"

#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/URI.h>

#include <filesystem>
#include <fstream>

using namespace plenvix::servertest;
using plenvix::server::ServerStore;

namespace {

// Replies carry absolute URLs, while httpRequest takes the port and the target apart. This keeps
// only the path with any query, still percent-encoded, so the address from a reply can be
// requested as it was given.
std::string pathOf(const std::string& url)
{
    return Poco::URI(url).getPathEtc();
}

// The text between <name> and </name>, "" when missing.
std::string element(const std::string& xml, const std::string& name)
{
    // Plain text search, not XML parsing: the opening tag must have no attributes, the first match
    // of each tag counts, and entities stay escaped. An element that is present but empty gives
    // the same "" as a missing one.
    const auto b = xml.find("<" + name + ">");
    const auto e = xml.find("</" + name + ">");
    if (b == std::string::npos || e == std::string::npos)
        return {};
    // The name's length plus 2 skips the opening tag with its angle brackets. For
    // "<CITY>1</CITY>", b is 0 and e is 7, so one character is taken from position 6: "1".
    return xml.substr(b + name.size() + 2, e - b - name.size() - 2);
}

// Each test of this fixture gets a server already started with the default settings. A test that
// must put files in place before the start needs a fixture without this SetUp, as OwnFiles below.
class RequestKinds : public StandInFixture {
protected:
    void SetUp() override
    {
        StandInFixture::SetUp();
        startServer();
    }
};

TEST_F(RequestKinds, RegistrationIsStoredAndQueried)
{
    // The same query is sent before and after the registration, so the change from 404 to 200 can
    // only come from the stored row.
    const std::string query = busiMsg("<RegisterQueryRequest><IMEI>DEV-T</IMEI></RegisterQueryRequest>");
    HttpReply before = postBusiMsg(port, query);
    ASSERT_TRUE(before.received);
    EXPECT_EQ(element(before.body, "StatusCode"), "404");
    // The whole body is searched, not just StatusCode, so a refusal must not contain these three
    // digits in its message or in echoed input either.
    EXPECT_EQ(before.body.find("200"), std::string::npos);

    // The province and city are sent escaped, and the store must hold them decoded. The checks
    // below thus compare with a bare ampersand and bare angle brackets.
    const HttpReply rcity = postBusiMsg(
        port, busiMsg("<RCityRequest><IMEI>DEV-T</IMEI><IMSI>13800000000</IMSI><ISDN>13800000000</ISDN>"
                      "<PROV>A&amp;B省</PROV><CITY>&lt;市&gt;</CITY></RCityRequest>"));
    EXPECT_EQ(element(rcity.body, "StatusCode"), "200");
    const auto regs = server->store().registrations();
    ASSERT_EQ(regs.size(), 1u);
    EXPECT_EQ(regs[0].prov, "A&B省");
    EXPECT_EQ(regs[0].city, "<市>");
    EXPECT_EQ(regs[0].isdn, "13800000000");

    EXPECT_EQ(element(postBusiMsg(port, query).body, "StatusCode"), "200");

    // Without a phone number the registration is refused, without "200" anywhere.
    const HttpReply refused =
        postBusiMsg(port, busiMsg("<RCityRequest><IMEI>DEV-2</IMEI><PROV>p</PROV></RCityRequest>"));
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body.find("200"), std::string::npos);
    EXPECT_EQ(server->store().registrations().size(), 1u);
}

TEST_F(RequestKinds, RefusedRequestsNeverContain200)
{
    // Every case pairs the expected status with the kind the request log must show. A refused
    // request is still logged under the name of its request element; a document that cannot be
    // parsed is logged as InvalidBusiMsg. The body "200 200 200" also catches a refusal that
    // quotes its input.
    const struct {
        const char* label;
        std::string body;
        int status;
        const char* kind;
    } cases[] = {
        {"wrong access code", "<?xml version=\"1.0\"?><BusiMsg><Auth>1234=DEV</Auth><IARequest/></BusiMsg>", 401,
         "IARequest"},
        {"no device identifier", busiMsg("<IARequest><CLASS>1</CLASS></IARequest>", ""), 401, "IARequest"},
        {"no Auth", "<?xml version=\"1.0\"?><BusiMsg><IARequest/></BusiMsg>", 401, "IARequest"},
        {"unescaped ampersand", busiMsg("<SnapshotRequest><PjName>A & B</PjName></SnapshotRequest>"), 400,
         "InvalidBusiMsg"},
        {"not XML", "200 200 200", 400, "InvalidBusiMsg"},
        {"unknown kind", busiMsg("<FooRequest/>"), 501, "FooRequest"},
        {"report upload without a record file",
         busiMsg("<LogUploadRequest><LogClass>eob</LogClass></LogUploadRequest>"), 400, "LogUploadRequest"},
    };
    for (const auto& c : cases) {
        // Emptying the log for each case lets the size check below prove that exactly one request
        // was recorded, and makes entry 0 the one just sent.
        server->clearRequests();
        const HttpReply reply = postBusiMsg(port, c.body);
        ASSERT_TRUE(reply.received) << c.label;
        EXPECT_EQ(reply.status, c.status) << c.label;
        EXPECT_EQ(reply.body.find("200"), std::string::npos) << c.label << ": " << reply.body;
        // The number inside the XML must agree with the HTTP status, so a client reading either
        // one sees the same refusal.
        EXPECT_EQ(element(reply.body, "StatusCode"), std::to_string(c.status)) << c.label;
        ASSERT_EQ(server->requests().size(), 1u);
        EXPECT_EQ(server->requests()[0].kind, c.kind) << c.label;
    }
}

TEST_F(RequestKinds, DeviceAuthorisationAcceptsEveryDevice)
{
    // The counterpart of the refused IARequest cases above: the same kind is accepted once busiMsg
    // supplies its default Auth with a device.
    const HttpReply reply = postBusiMsg(port, busiMsg("<IARequest><CLASS>1</CLASS><IMSI>DEV-T</IMSI></IARequest>"));
    EXPECT_EQ(element(reply.body, "StatusCode"), "200");
}

TEST_F(RequestKinds, TestScriptIsNamedAndServedGzipPacked)
{
    const HttpReply reply = postBusiMsg(
        port, busiMsg("<BobScriptRequest prov='' city='' opercode='1' ncode='8' />"));
    ASSERT_EQ(element(reply.body, "StatusCode"), "200");
    const std::string url = element(reply.body, "BobScriptPath");
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test that never scans the rest of the URL.
    EXPECT_EQ(url.rfind(server->baseUrl() + "/files/", 0), 0u) << url;

    const HttpReply file = httpRequest(port, "GET", pathOf(url));
    ASSERT_EQ(file.status, 200);
    ASSERT_GE(file.body.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(file.body[0]), 0x1f); // gzip
    const std::string script = inflate(file.body);
    EXPECT_NE(script.find("<VedAzor>"), std::string::npos);
    // The blank after SilenceHttp matters: without it the search would also be satisfied by
    // SilenceHttpRate, and a missing SilenceHttp item would go unnoticed.
    for (const char* item : {"SilencePing", "SilenceTraceroute", "SilenceHttp ", "SilenceHttpRate", "Assistant"})
        EXPECT_NE(script.find(item), std::string::npos) << item;
    // Every target is the stand-in itself, and each one answers.
    EXPECT_NE(script.find("Dest=\"127.0.0.1\""), std::string::npos);
    EXPECT_EQ(httpRequest(port, "GET", "/www/index.html").status, 200);
    EXPECT_NE(script.find(server->baseUrl() + "/download/"), std::string::npos);
    EXPECT_NE(script.find(server->baseUrl() + "/upload"), std::string::npos);
}

TEST_F(RequestKinds, AddressesInRepliesFollowTheHostTheClientUsed)
{
    const std::string doc = busiMsg("<BobScriptRequest prov='' city='' opercode='1' ncode='8' />");
    const std::string p = std::to_string(port);
    // A Host with a port is used as it stands, and one without a port gets the port the server
    // listens on. A Host with characters that do not belong in a host name is dropped in favour of
    // the server's own base URL, so it cannot break the reply's XML.
    const struct {
        std::string host;
        std::string base;
    } cases[] = {
        {"localhost:" + p, "http://localhost:" + p},
        {"127.0.0.1", "http://127.0.0.1:" + p},
        {"bad\"host<x>", server->baseUrl()},
    };
    for (const auto& c : cases) {
        // The request is written out by hand because the test has to choose the Host header
        // itself, including a malformed one.
        const std::string response = rawExchange(
            port, "POST /hmu HTTP/1.1\r\nHost: " + c.host + "\r\nContent-Length: " + std::to_string(doc.size())
                      + "\r\nConnection: close\r\n\r\n" + doc);
        EXPECT_NE(response.find("<BobScriptPath>" + c.base + "/files/scripts/default.xml.gz</BobScriptPath>"),
                  std::string::npos)
            << c.host << "\n" << response;
    }
}

TEST_F(RequestKinds, RateTargetsAndWebPageAnswer)
{
    const HttpReply page = httpRequest(port, "GET", "/www/index.html");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("测试服务器"), std::string::npos);
    const HttpReply download = httpRequest(port, "GET", "/download/300000");
    EXPECT_EQ(download.status, 200);
    // The size must be certain before single bytes are read at fixed positions. By the formula
    // below, bytes 0 and 65536 are both 7, byte 65535 is 132 and the last one, 299999, is 36.
    ASSERT_EQ(download.body.size(), 300000u);
    // One pattern across the whole body, also past the 64 KiB block.
    for (const std::size_t i : {std::size_t{0}, std::size_t{65535}, std::size_t{65536}, std::size_t{299999}})
        EXPECT_EQ(static_cast<unsigned char>(download.body[i]), ((i % 65536) * 131 + 7) & 0xff) << i;
    EXPECT_EQ(httpRequest(port, "GET", "/download/0").body.size(), 0u);
    // The target must be a plain decimal number: nothing, a trailing letter and a minus sign are
    // refused. The 19-digit number would still fit a signed 64-bit integer, so it is refused for
    // its size or length rather than for overflowing that type.
    for (const char* bad : {"/download/", "/download/12x", "/download/-1", "/download/1234567890123456789"})
        EXPECT_EQ(httpRequest(port, "GET", bad).status, 404) << bad;

    // The sink takes any size and any type, counts it and keeps only its start.
    server->clearRequests();
    // 3 << 20 is 3145728 bytes, far more than the log keeps. The differing first byte shows that
    // the part kept is the beginning of the body and not some later block of it.
    std::string body(3 << 20, 'u');
    body[0] = 'A';
    const HttpReply upload = httpRequest(port, "POST", "/upload", body, "application/x-www-form-urlencode");
    EXPECT_EQ(upload.status, 200);
    EXPECT_NE(upload.body.find("received 3145728 bytes"), std::string::npos) << upload.body;
    // The test waits for the log entry instead of assuming that it exists as soon as the reply has
    // arrived.
    ASSERT_TRUE(server->waitForRequests(1, 5000));
    const auto recorded = server->requests().back();
    EXPECT_EQ(recorded.kind, "POST /upload");
    // The log holds the full count, 3145728, beside a body cut to its first 65536 bytes. Code that
    // needs the size of an upload must read bodySize, not the length of body.
    EXPECT_EQ(recorded.bodySize, body.size());
    EXPECT_EQ(recorded.body, body.substr(0, 65536));
}

// If the server built the body before sending it, or kept producing it after the client had gone,
// this test would exhaust memory or never reach its last request.
TEST_F(RequestKinds, DownloadsLargerThanMemoryStreamUntilTheClientLeaves)
{
    // 100 GiB announced: the server makes the bytes as they go; the client
    // reads a few megabytes and hangs up, and the server is free again.
    std::string head;
    std::size_t received = 0;
    {
        // The socket lives in its own block because its destructor is what closes the connection.
        // The hang-up must come before the small download at the end, which shows that the server
        // still answers.
        Poco::Net::StreamSocket socket;
        socket.connect(Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(port)));
        // A read that gets no data for ten seconds throws, so a stalled stream fails the test
        // instead of hanging it.
        socket.setReceiveTimeout(Poco::Timespan(10, 0));
        const std::string request = "GET /download/107374182400 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        socket.sendBytes(request.data(), static_cast<int>(request.size()));
        char buffer[65536];
        while (received < (4u << 20)) {
            const int n = socket.receiveBytes(buffer, sizeof buffer);
            if (n <= 0)
                break;
            // The reply's head may come split over several reads or together with body bytes.
            // Reads are therefore collected until at least 512 bytes are there; the last append
            // can take the text to 1023 bytes at most.
            if (head.size() < 512)
                head.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), 512));
            received += static_cast<std::size_t>(n);
        }
    }
    EXPECT_GE(received, 4u << 20);
    EXPECT_NE(head.find("Content-Length: 107374182400"), std::string::npos) << head.substr(0, 200);
    EXPECT_EQ(httpRequest(port, "GET", "/download/10").body.size(), 10u);
}

TEST_F(RequestKinds, FilesOutsideTheFilesFolderAreNotServed)
{
    // The paths cover a parent step, the same step percent-encoded, a folder instead of a file, a
    // dot file, an empty name, an absolute path after a double slash, and the database asked for
    // at the root. Each must look like any missing file, 404, not a distinct refusal.
    for (const char* path : {"/files/../testserver.sqlite", "/files/%2e%2e/testserver.sqlite", "/files/scripts",
                             "/files/scripts/.hidden", "/files/", "/files//etc/passwd", "/testserver.sqlite"}) {
        const HttpReply reply = httpRequest(port, "GET", path);
        EXPECT_EQ(reply.status, 404) << path;
    }
}

TEST_F(RequestKinds, SampleBaseStationsAnswerCityCellAndFile)
{
    // The area may be named by LAC, TAC or SID, and all the samples belong to city 1. An area code
    // of 0 is answered with that city as well.
    for (const char* area : {"<LAC>4301</LAC>", "<TAC>13001</TAC>", "<SID>13824</SID>", "<LAC>0</LAC>"}) {
        const HttpReply city = postBusiMsg(
            port, busiMsg(std::string("<BsCityRequest><NCODE>1</NCODE><MNC>0</MNC><MCC>460</MCC>") + area
                          + "</BsCityRequest>"));
        EXPECT_EQ(element(city.body, "CITY"), "1") << area;
    }
    const HttpReply cell = postBusiMsg(
        port, busiMsg("<BsRequest><NCODE>1</NCODE><MNC>0</MNC><MCC>460</MCC><LAC>4301</LAC><CELLID>12012</CELLID>"
                      "</BsRequest>"));
    EXPECT_EQ(element(cell.body, "StatusCode"), "200");
    EXPECT_EQ(element(cell.body, "AZIMUTH"), "120");
    // With NCODE 8 the cell is found by TAC instead of LAC, and the request gets by without MNC
    // and MCC.
    const HttpReply lte = postBusiMsg(
        port, busiMsg("<BsRequest><NCODE>8</NCODE><TAC>13001</TAC><CELLID>2</CELLID></BsRequest>"));
    EXPECT_EQ(element(lte.body, "L_PCI"), "102");
    // Area 4301 is known from the request above, but cell 1 is not in it: a matching area alone
    // must not produce a cell.
    const HttpReply unknown =
        postBusiMsg(port, busiMsg("<BsRequest><NCODE>1</NCODE><LAC>4301</LAC><CELLID>1</CELLID></BsRequest>"));
    EXPECT_EQ(element(unknown.body, "StatusCode"), "404");

    const HttpReply cab = postBusiMsg(port, busiMsg("<BsCabRequest><CabClass>1,1,0</CabClass></BsCabRequest>"));
    ASSERT_EQ(element(cab.body, "StatusCode"), "200");
    const HttpReply file = httpRequest(port, "GET", pathOf(element(cab.body, "BsCabPath")));
    ASSERT_EQ(file.status, 200);
    // The base station file is a zlib stream, unlike the gzip-packed script. The inflate helper is
    // used for both, so only this byte tells the two formats apart.
    EXPECT_EQ(static_cast<unsigned char>(file.body[0]), 0x78); // zlib
    std::vector<plenvix::server::BaseStationCell> cells;
    ASSERT_TRUE(plenvix::server::parseBaseStations(inflate(file.body), cells));
    EXPECT_EQ(cells.size(), 6u);

    // The first field of CabClass selects the city file. A city without a file, a value with path
    // steps and an empty value must all end in 404 with no path in the reply.
    for (const char* cabClass : {"99,1,0", "../files,1,0", ",2,0"}) {
        const HttpReply none =
            postBusiMsg(port, busiMsg(std::string("<BsCabRequest><CabClass>") + cabClass + "</CabClass></BsCabRequest>"));
        EXPECT_EQ(element(none.body, "StatusCode"), "404") << cabClass;
        EXPECT_EQ(element(none.body, "BsCabPath"), "") << cabClass;
    }
}

// This fixture does not start the server in SetUp, because the operator's files have to exist in
// the data folder when the server starts.
class OwnFiles : public StandInFixture {};

TEST_F(OwnFiles, OperatorFilesAreServedAsStored)
{
    // City 7 is known only from this file, so a right answer to the city request below proves that
    // the server read the packed file and did not fall back on its samples.
    const std::string cityFile =
        "<?xml version=\"1.0\"?><Root><Group><Bs CITY_ID=\"7\" NCODE=\"1\" LAC=\"555\" CELLID=\"9\" "
        "GCJ02_LONGITUDE=\"113.1\" GCJ02_LATITUDE=\"23.1\"/></Group></Root>";
    const std::string packedCity = gzip(cityFile);
    const std::string script = "<?xml version=\"1.0\" encoding=\"utf-8\"?><VedAzor><Active/></VedAzor>";
    // The script lies beside the data folder, not in it. The server learns of it through the
    // second argument of startServer.
    const std::string scriptPath = dataDir + "-script.xml";
    startServer(
        [&](const std::string& dir) {
            std::filesystem::create_directories(dir + "/files/bs");
            // The temporary stream is flushed and closed at the end of the statement, so the file
            // is complete before the server starts. Binary mode keeps the packed bytes from being
            // altered on platforms that translate line ends.
            std::ofstream(dir + "/files/bs/7.xml.gz", std::ios::binary) << packedCity;
            std::ofstream(scriptPath) << script;
        },
        scriptPath);

    const HttpReply city = postBusiMsg(port, busiMsg("<BsCityRequest><NCODE>1</NCODE><LAC>555</LAC></BsCityRequest>"));
    EXPECT_EQ(element(city.body, "CITY"), "7");
    const HttpReply cab = postBusiMsg(port, busiMsg("<BsCabRequest><CabClass>7,2,0</CabClass></BsCabRequest>"));
    const HttpReply file = httpRequest(port, "GET", pathOf(element(cab.body, "BsCabPath")));
    // The comparison is with the packed bytes, so unpacking and packing again on the way out would
    // fail here even with equal content. The script below is stored plain and served packed, hence
    // it is compared after inflating.
    EXPECT_EQ(file.body, packedCity);

    const HttpReply bob = postBusiMsg(port, busiMsg("<BobScriptRequest prov='' city='' opercode='1' ncode='8' />"));
    const HttpReply served = httpRequest(port, "GET", pathOf(element(bob.body, "BobScriptPath")));
    EXPECT_EQ(inflate(served.body), script);
}

TEST_F(RequestKinds, RecordFilesAreKeptLineByLineAndFeedTheRankings)
{
    // DEV-A has 5 and 4, DEV-B has 7. Only a ranking by sum puts DEV-A first with 9; one by best
    // or latest score would put DEV-B first.
    const std::string eob = "FileInfo\t1.0\tEXP\t1.0\tGSM+WCDMA+WLAN\t20240101120000000\tDEV-T\t21\tAREA\r\n"
                            "EX_SCORE0\t20240101120000000\tDEV-A\t13800000001\t5\t\r\n"
                            "EX_SCORE0\t20240101120100000\tDEV-B\t13800000002\t7\t\r\n"
                            "EX_SCORE0\t20240101120200000\tDEV-A\t13800000001\t4\t\r\n";
    HttpReply reply = httpRequest(port, "POST", "/hmu", logUploadBody("eob", "ios.eob.gz", gzip(eob)), kMultipartType);
    ASSERT_EQ(element(reply.body, "StatusCode"), "200") << reply.body;
    const auto uploads = server->store().uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].logClass, "eob");
    EXPECT_EQ(uploads[0].fileName, "ios.eob.gz");
    EXPECT_EQ(uploads[0].device, "DEV-T");
    // The FileInfo head line counts as a line like the three score lines, which is also why the
    // first score line is found at index 1 below.
    EXPECT_EQ(uploads[0].lineCount, 4);
    const auto lines = server->store().linesOfUpload(uploads[0].id);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].tag, "EX_SCORE0");
    // Only the line end is removed. The trailing TAB stays, so splitting the stored text gives the
    // same fields as the line that was sent.
    EXPECT_EQ(lines[1].text, "EX_SCORE0\t20240101120000000\tDEV-A\t13800000001\t5\t");

    const HttpReply scores = postBusiMsg(port, busiMsg("<ScoreTopRequest><IMEI>DEV-T</IMEI></ScoreTopRequest>"));
    EXPECT_NE(scores.body.find("<Item Rank=\"1\" IMEI=\"DEV-A\" ISDN=\"13800000001\" Score=\"9\"/>"), std::string::npos)
        << scores.body;
    EXPECT_NE(scores.body.find("<Item Rank=\"2\" IMEI=\"DEV-B\""), std::string::npos);

    // The ranking must show the average in kilobits per second: 125000 bytes × 8 / 1000 = 1000.
    // Using the maximum, 250000, would give 2000, so the two values also show which column is
    // read.
    std::string rateLine = "SILENCE_HTTPRATE3\t20240101120000000\tDEV-A\t13800000001\t" + hex("下载") + "\thttp://x\t0\t0\t";
    rateLine += "250000\t125000\t"; // bytes per second: max, average
    for (int i = 0; i < 36; ++i)
        rateLine += "\t";
    reply = httpRequest(port, "POST", "/hmu", logUploadBody("bob", "ios.bob.gz", gzip(rateLine + "\r\n")),
                        kMultipartType);
    ASSERT_EQ(element(reply.body, "StatusCode"), "200");
    const HttpReply rates = postBusiMsg(port, busiMsg("<RateTopRequest><IMEI>DEV-T</IMEI></RateTopRequest>"));
    EXPECT_NE(rates.body.find("IMEI=\"DEV-A\" ISDN=\"13800000001\" Rate=\"1000\""), std::string::npos) << rates.body;
}

TEST_F(RequestKinds, EveryLineOfALargeRecordFileIsKeptAsSent)
{
    // Lines the stand-in keeps as they came, odd ones among them: without a
    // TAB, bytes that are no UTF-8, a NUL, quotes, Chinese text, a line
    // longer than what is inflated at a time (the file is stored while it
    // is inflated); empty lines are skipped.
    std::vector<std::string> sent;
    sent.push_back("FileInfo\t1.0\tEXP\t1.0\tGSM+WCDMA+WLAN\t20240101120000000\tDEV-T\t22\tAREA");
    for (int i = 0; i < 20000; ++i) {
        std::string line;
        switch (i) {
        case 5000: line = "NO_TAB_AT_ALL"; break;
        // The NUL is built as a string of length 1 because inside a literal it would end the text
        // there, and the rest of the line would never be sent.
        case 5001: line = std::string("SILENCE_PING3\t\xff\xfe\x80\t") + std::string(1, '\0') + "\tend\t"; break;
        case 5002: line = "SILENCE_PING3\t'quoted' \"text\"\t" + hex("百度") + "\t百度\t"; break;
        // At 2.5 million characters this line has to be pieced together from several inflated
        // blocks before it can be stored.
        case 5003: line = "SILENCE_DNS3\t" + std::string(2500000, 'x') + "\t"; break;
        default: line = "SILENCE_PING3\t20240101120000000\tDEV-A\t" + std::to_string(i) + "\t"; break;
        }
        sent.push_back(line);
    }
    std::string text;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        text += sent[i] + "\r\n";
        // This adds two bytes to the text but no entry to sent, so the byte count and the line
        // count below must treat it differently.
        if (i == 7000)
            text += "\r\n"; // an empty line
    }
    // The same file goes up twice under the same name. Both must be kept in full as separate
    // uploads, neither replacing nor merging with the other.
    for (int upload = 0; upload < 2; ++upload) {
        const HttpReply reply = httpRequest(port, "POST", "/hmu", logUploadBody("bob", "ios.bob.gz", gzip(text)),
                                            kMultipartType);
        ASSERT_EQ(element(reply.body, "StatusCode"), "200") << reply.body;
    }
    const auto uploads = server->store().uploads();
    ASSERT_EQ(uploads.size(), 2u);
    for (const auto& upload : uploads) {
        EXPECT_EQ(upload.lineCount, static_cast<std::int64_t>(sent.size()));
        // The byte count is that of the inflated text, with line ends and the empty line included,
        // not the size of the packed upload. The line count is 20001: the head line and 20000
        // others.
        EXPECT_EQ(upload.byteCount, static_cast<std::int64_t>(text.size()));
        const auto lines = server->store().linesOfUpload(upload.id);
        ASSERT_EQ(lines.size(), sent.size());
        for (std::size_t i = 0; i < sent.size(); ++i) {
            // Numbers start at 1 and count kept lines only, so the skipped empty line leaves no
            // gap in the numbers after it.
            ASSERT_EQ(lines[i].lineNo, static_cast<std::int64_t>(i + 1));
            ASSERT_EQ(lines[i].text, sent[i]) << "line " << i + 1;
            // For the line without a TAB, find gives npos and substr takes the whole line: its tag
            // is then the line itself.
            ASSERT_EQ(lines[i].tag, sent[i].substr(0, sent[i].find('\t'))) << "line " << i + 1;
        }
    }
}

TEST_F(RequestKinds, BrokenUploadsAreRefusedAndNothingIsKept)
{
    const std::string packed = gzip("FileInfo\t1\r\nEX_H3\t2\r\n");
    // Files whose first lines were stored before the fault showed.
    std::string manyLines;
    for (int i = 0; i < 200000; ++i)
        manyLines += "SILENCE_PING3\t20240101120000000\tDEV-A\t" + std::to_string(i) + "\t\r\n";
    // A gzip file ends in an 8-byte trailer. Cutting off 6 bytes leaves the compressed data whole,
    // so the fault shows only at the very end, when the lines have already been read. Whatever was
    // stored by then has to be taken back.
    const std::string packedMany = gzip(manyLines);
    // Two halves and the line end between them exceed the limit by 2 bytes when it is even and by
    // 1 when it is odd: the smallest overrun this layout gives, while the packed file stays tiny.
    const std::size_t half = plenvix::server::kMaxRecordFileBytes / 2;
    const std::string tooLarge = gzip(std::string(half, 'x') + "\r\n" + std::string(half, 'y'));
    // Each body has a single fault. The broken middle keeps the file's length, so only its content
    // is wrong, and the unknown log class comes with an intact file, so the class alone is the
    // cause.
    const struct {
        const char* label;
        std::string body;
    } cases[] = {
        {"record file cut short", logUploadBody("bob", "ios.bob.gz", packed.substr(0, packed.size() - 6))},
        {"large record file cut short", logUploadBody("bob", "ios.bob.gz", packedMany.substr(0, packedMany.size() - 6))},
        {"large record file broken inside",
         logUploadBody("bob", "ios.bob.gz", packedMany.substr(0, packedMany.size() / 2) + std::string(64, '\xa5')
                                                + packedMany.substr(packedMany.size() / 2 + 64))},
        {"record file inflating past the limit", logUploadBody("bob", "ios.bob.gz", tooLarge)},
        {"record file not packed", logUploadBody("bob", "ios.bob.gz", "FileInfo\t1\r\n")},
        {"unknown log class", logUploadBody("xyz", "ios.xyz.gz", packed)},
    };
    for (const auto& c : cases) {
        const HttpReply reply = httpRequest(port, "POST", "/hmu", c.body, kMultipartType);
        EXPECT_EQ(reply.status, 400) << c.label;
        EXPECT_EQ(reply.body.find("200"), std::string::npos) << c.label;
    }
    // Checked once after all the cases: a row left behind by any of them would show here.
    EXPECT_TRUE(server->store().uploads().empty());
}

TEST_F(RequestKinds, IndoorSnapshotsComeBackAsTheHistoryTree)
{
    // The tail resembles the start of a multipart boundary. A parser that ends the part at a line
    // break and two dashes, without comparing the full boundary, would cut the picture short.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300, '\x07') + "\r\n--almost";
    // Plan, building and point travel as hex of their text, while the shot time is sent plain.
    // Plan time and radio values are the same in every line, so the snapshots differ only by the
    // arguments.
    auto snapshotLine = [](const std::string& plan, const std::string& point, const std::string& shot) {
        std::string line = "EX_SNAPSHOT\t" + hex(plan) + "\t20240102030405000\t" + hex("一号楼") + "\t" + hex(point)
                           + "\t" + shot + "\tDEV-T\t13800000000\t";
        // Indoor radio block: 21 fields (BID at 6, cell id 8, eNodeB 15, LTE cell 16).
        const char* radio[] = {"8", "460", "0", "", "", "3011", "4301", "12011", "", "", "-70", "", "",
                               "13001", "501234", "1", "101", "-90", "13001", "-10", ""};
        for (const char* f : radio)
            line += std::string(f) + "\t";
        line += "113.1\t23.1\t20240102030405000\t1\t\r\n";
        return line;
    };
    const std::string head = "FileInfo\t1.0\tEXP\t1.0\tGSM+WCDMA+WLAN\t20240102030405000\tDEV-T\t23\tAREA\r\n";
    // Two shots share plan and point, and the third has another plan. Sent as three uploads, they
    // show that the tree is put together across files: one project, one point and two snapshots
    // for the first plan.
    for (const auto& [plan, shot] : std::vector<std::pair<std::string, std::string>>{
             {"A&B 大楼", "20240102030500000"}, {"A&B 大楼", "20240102030600000"}, {"其他", "20240102030700000"}}) {
        const std::string body = logUploadBody("ss", "ios.ss.gz", gzip(head + snapshotLine(plan, "测试地点1", shot)), png);
        const HttpReply reply = httpRequest(port, "POST", "/hmu", body, kMultipartType);
        ASSERT_EQ(element(reply.body, "StatusCode"), "200") << reply.body;
    }

    // The name asked for is only the beginning of the stored plan name, so this is a partial
    // match, made on the decoded ampersand.
    const HttpReply history =
        postBusiMsg(port, busiMsg("<SnapshotRequest><PjName>A&amp;B</PjName></SnapshotRequest>"));
    ASSERT_EQ(element(history.body, "StatusCode"), "200");
    const std::string& xml = history.body;
    EXPECT_NE(xml.find("<Proj pjname=\"A&amp;B 大楼\" time=\"2024-01-02 03:04:05\" position=\"一号楼\">"),
              std::string::npos)
        << xml;
    EXPECT_EQ(xml.find("其他"), std::string::npos);
    EXPECT_NE(xml.find("<Point ptname=\"测试地点1\">"), std::string::npos);
    // The values come from the radio block: 3011 is its 6th field, 12011 the 8th, 501234 the 15th
    // and 1 the 16th. A shift by one column in the reader would show here. Times lose their
    // milliseconds and gain separators.
    EXPECT_NE(xml.find("shottime=\"2024-01-02 03:05:00\" LENBID=\"501234\" CI=\"12011\" BID=\"3011\" Cell=\"1\""),
              std::string::npos)
        << xml;
    // The tags are searched with a trailing blank, so only opening tags with attributes count, not
    // closing tags or longer names.
    const auto countOf = [&](const std::string& what) {
        std::size_t n = 0;
        for (auto pos = xml.find(what); pos != std::string::npos; pos = xml.find(what, pos + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(countOf("<Proj "), 1u);
    EXPECT_EQ(countOf("<Point "), 1u);
    EXPECT_EQ(countOf("<Snapshot "), 2u);
    // The 8 is the length of the attribute name with its equals sign and opening quote, so the URL
    // starts right after the quote and runs to the next one.
    const auto urlStart = xml.find("imgurl=\"") + 8;
    const std::string url = xml.substr(urlStart, xml.find('"', urlStart) - urlStart);
    const HttpReply picture = httpRequest(port, "GET", pathOf(url));
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(picture.body, png);

    // An empty name selects every plan, while a name that matches nothing still gives status 200
    // with no project in the tree. No result is not an error for this kind.
    const HttpReply all = postBusiMsg(port, busiMsg("<SnapshotRequest><PjName></PjName></SnapshotRequest>"));
    EXPECT_NE(all.body.find("pjname=\"其他\""), std::string::npos);
    const HttpReply none = postBusiMsg(port, busiMsg("<SnapshotRequest><PjName>none</PjName></SnapshotRequest>"));
    EXPECT_EQ(element(none.body, "StatusCode"), "200");
    EXPECT_EQ(none.body.find("<Proj"), std::string::npos);
}

TEST_F(RequestKinds, SecondRegistrationFormAndPictureUpload)
{
    const std::string reg2 =
        "<Reg2Request><IMEI>DEV-T</IMEI><IMIS>138</IMIS><ISDN>138</ISDN><Nickname>N&amp;1</Nickname><Co>138</Co>"
        "<Dept>138</Dept></Reg2Request>";
    EXPECT_EQ(element(postBusiMsg(port, busiMsg(reg2)).body, "StatusCode"), "200");

    const std::string logo(500, '\x42');
    // The same registration is sent again, now as the first part of a multipart body with the
    // picture as the second part.
    const std::string multipart = "--WuQ830grN\r\nContent-Type: application/X-aims-BusiMsg; charset=\"UTF-8\"\r\n\r\n"
                                  + busiMsg(reg2) + "\r\n" + "--WuQ830grN\r\nContent-Type: application/X-aims-OctetFile\r\n"
                                  + "Content-disposition: attachment; filename=\"dddd.jpg\"\r\n\r\n" + logo
                                  + "\r\n--WuQ830grN--\r\n";
    const HttpReply withLogo = httpRequest(port, "POST", "/hmu", multipart, "multipart/mixed;boundary=WuQ830grN");
    EXPECT_NE(withLogo.body.find("200"), std::string::npos);
    const auto regs = server->store().registrations();
    // The second registration of the same device adds a row instead of replacing the first. Rows
    // come oldest first, so only index 1 has a picture.
    ASSERT_EQ(regs.size(), 2u);
    EXPECT_EQ(regs[0].nickname, "N&1");
    EXPECT_TRUE(regs[0].logoFile.empty());
    ASSERT_FALSE(regs[1].logoFile.empty());
    EXPECT_EQ(httpRequest(port, "GET", "/files/" + regs[1].logoFile).body, logo);

    const std::string picture(800, '\x33');
    // The form has blank lines before its first boundary, no blank after the header colons and a
    // multipart/mixed type around form-data parts. The parser has to accept all of this.
    const std::string form = "\r\n\r\n--WuQ830grN\r\nContent-Disposition:form-data; name=\"username\"\r\n\r\nusername"
                             "\r\n\r\n--WuQ830grN\r\nContent-Disposition:form-data; name=\"passwd\"\r\n\r\nqumtelbo"
                             "\r\n--WuQ830grN\r\n"
                             "Content-Disposition:form-data; name=\"filedata\"; filename=\"ttt.jpg\"\r\n"
                             "Content-Type:application/octet-stream\r\nContent-Transfer-Encoding: binary\r\n\r\n"
                             + picture + "\r\n--WuQ830grN--\r\n";
    const HttpReply upload = httpRequest(port, "POST", "/hmu", form, "multipart/mixed;boundary=WuQ830grN");
    EXPECT_EQ(element(upload.body, "StatusCode"), "200");
    // There is no BusiMsg document in this form, so the kind is derived from the form itself.
    EXPECT_EQ(server->requests().back().kind, "ImageUpload");
    // The logo sent earlier in this test is not counted here: images are counted by category, and
    // the logo does not belong to this one.
    EXPECT_EQ(server->store().imageCount("upload"), 1);
}

TEST_F(RequestKinds, ComplaintPageListsTheDevicesComplaints)
{
    std::string crf = "EX_CRF7\t20240101120000000\tDEV-C\tDEV-C\t13800000000\t";
    // Each TAB adds an empty field. Counting from 0, the text so far fills fields 0 to 4 and the
    // loop fills 5 to 25, so the complaint's own values start at field 26.
    for (int i = 5; i <= 25; ++i)
        crf += "\t";
    crf += hex("数据") + "\t" + hex("无法上网") + "\t2024-01-01 11:00:00\t" + hex("经常") + "\t" + hex("家里") + "\t"
           + hex("<b>很慢</b>") + "\t13800000000\t113.1\t23.1\t\t1\t1\t\t\r\n";
    const HttpReply upload = httpRequest(port, "POST", "/hmu", logUploadBody("eob", "ios.eob.gz", gzip(crf), std::nullopt,
                                                                             "DEV-C"),
                                         kMultipartType);
    ASSERT_EQ(element(upload.body, "StatusCode"), "200");

    const int complaintPort = server->complaintPort();
    // The complaint page has a port of its own, and the device is chosen by the IMEI in the query,
    // which must match the one in the uploaded line.
    const HttpReply page = httpRequest(complaintPort, "GET", "/crf6?IMEI=DEV-C&CUSTOMERID=13800000000");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.header("Content-Type").find("text/html"), std::string::npos);
    EXPECT_NE(page.body.find("无法上网"), std::string::npos);
    // The description was uploaded with tags in it, so it must appear escaped in the page and not
    // as markup.
    EXPECT_NE(page.body.find("&lt;b&gt;很慢&lt;/b&gt;"), std::string::npos);
    EXPECT_NE(page.body.find("13800000000"), std::string::npos);
    // The query value decodes to a script tag. No complaint exists for it, so the page shows its
    // empty notice, and the value must not come back as a raw tag.
    const HttpReply other = httpRequest(complaintPort, "GET", "/crf6?IMEI=%3Cscript%3E&CUSTOMERID=");
    EXPECT_NE(other.body.find("尚未收到"), std::string::npos);
    EXPECT_EQ(other.body.find("<script>"), std::string::npos);
    // The main server's post target is not found on this port, so the two listeners do not share
    // their paths.
    EXPECT_EQ(httpRequest(complaintPort, "GET", "/hmu").status, 404);
}

} // namespace
