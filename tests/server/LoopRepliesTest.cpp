// Replies that the event loop answers itself (files, the download target,
// the web page, the upload-rate count, the not-found page) beside those a
// worker answers (BusiMsg posts): their bytes, their order on one
// connection, and their independence from busy workers.

#include "ServerTestSupport.h"

#include "DefaultContent.h"
#include "KindRegistry.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace plenvix::servertest;

// Byte i of the download target.
std::string patternBytes(std::size_t n)
{
    std::string out(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<char>(((i % 65536) * 131 + 7) & 0xff);
    return out;
}

// Distinct bytes of a given length (not the download pattern).
std::string fileBytes(std::size_t n, char salt)
{
    std::string out(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(salt) + i / 251) & 0xff);
    return out;
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct ParsedReply {
    int status = 0;
    std::string head;
    std::string body;
};

// The replies in a stream of kept-alive replies, each framed by its
// Content-Length.
std::vector<ParsedReply> splitReplies(const std::string& stream)
{
    std::vector<ParsedReply> out;
    std::size_t at = 0;
    while (at < stream.size()) {
        const auto end = stream.find("\r\n\r\n", at);
        if (end == std::string::npos)
            break;
        ParsedReply r;
        r.head = stream.substr(at, end + 4 - at);
        r.status = std::stoi(r.head.substr(9, 3));
        const auto length = r.head.find("Content-Length: ");
        const std::size_t size = length == std::string::npos ? 0 : std::stoul(r.head.substr(length + 16));
        r.body = stream.substr(end + 4, size);
        at = end + 4 + size;
        out.push_back(std::move(r));
    }
    return out;
}

std::string get(const std::string& target, bool close = false)
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + (close ? "Connection: close\r\n" : "")
           + "\r\n";
}

std::string post(const std::string& target, const std::string& body, const std::string& type, bool close = false)
{
    return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + type
           + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + (close ? "Connection: close\r\n" : "")
           + "\r\n" + body;
}

class LoopReplies : public StandInFixture {};

// Requests of every kind sent in one go on one connection are answered in
// their order, each with its own bytes: the ones answered on the loop
// (small files from memory, a larger one by sendfile, the download target
// small and large, the page, not found, the upload count) around one a
// worker answers.
TEST_F(LoopReplies, PipelinedRequestsOfEveryKindAreAnsweredInOrderWithTheirBytes)
{
    const std::string small = fileBytes(612, 1);
    const std::string larger = fileBytes(200000, 2);
    startServer([&](const std::string& dir) {
        writeFile(dir + "/files/small/612.bin", small);
        writeFile(dir + "/files/small/larger.bin", larger);
        writeFile(dir + "/files/small/empty.bin", "");
    });
    struct Case {
        std::string request;
        int status;
        std::string body;        // expected body (unless busiMsg)
        bool busiMsg = false;    // a BusiMsg reply with StatusCode 200
    };
    const std::string page = plenvix::server::DefaultContent::indexPage();
    const std::vector<Case> cases = {
        {get("/files/small/612.bin"), 200, small},
        {get("/download/612"), 200, patternBytes(612)},
        {get("/files/small/larger.bin"), 200, larger},
        {get("/download/200000"), 200, patternBytes(200000)},
        {post("/hmu", busiMsg("<IARequest><CLASS>1</CLASS><IMSI>DEV-T</IMSI></IARequest>"),
              "application/X-aims-BusiMsg"),
         200, "", true},
        {get("/www/index.html"), 200, page},
        {get("/files/small/empty.bin"), 200, ""},
        {get("/download/0"), 200, ""},
        {post("/upload", std::string(3000, 'u'), "application/octet-stream"), 200, "received 3000 bytes\n"},
        {get("/files/small/missing.bin"), 404, "<!DOCTYPE html>\n<html><body><p>Not found</p></body></html>\n"},
        {get("/"), 200, page},
        {get("/download/65537", true), 200, patternBytes(65537)},
    };
    std::string all;
    for (const Case& c : cases)
        all += c.request;
    const std::string stream = rawExchange(port, all, 10000);
    const std::vector<ParsedReply> replies = splitReplies(stream);
    ASSERT_EQ(replies.size(), cases.size()) << stream.substr(0, 300);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].request.substr(0, cases[i].request.find('\r')));
        EXPECT_EQ(replies[i].status, cases[i].status) << replies[i].head;
        if (cases[i].busiMsg)
            EXPECT_NE(replies[i].body.find("<StatusCode>200</StatusCode>"), std::string::npos) << replies[i].body;
        else
            EXPECT_TRUE(replies[i].body == cases[i].body) << replies[i].body.size() << " bytes, not "
                                                          << cases[i].body.size();
        EXPECT_NE(replies[i].head.find(i + 1 < cases.size() ? "Connection: Keep-Alive" : "Connection: Close"),
                  std::string::npos)
            << replies[i].head;
    }
    // Nothing follows the last reply.
    std::size_t used = 0;
    for (const auto& r : replies)
        used += r.head.size() + r.body.size();
    EXPECT_EQ(used, stream.size());
}

// Thousands of small requests sent in one go are all answered, in order.
TEST_F(LoopReplies, ALongRunOfPipelinedRequestsIsAnsweredWhole)
{
    startServer();
    constexpr int kRequests = 3000;
    std::string all;
    for (int i = 0; i < kRequests; ++i)
        all += get("/download/" + std::to_string(i % 7), i + 1 == kRequests);
    const std::string stream = rawExchange(port, all, 20000);
    const std::vector<ParsedReply> replies = splitReplies(stream);
    ASSERT_EQ(replies.size(), static_cast<std::size_t>(kRequests));
    for (int i = 0; i < kRequests; ++i) {
        ASSERT_EQ(replies[static_cast<std::size_t>(i)].status, 200) << i;
        ASSERT_EQ(replies[static_cast<std::size_t>(i)].body, patternBytes(static_cast<std::size_t>(i % 7))) << i;
    }
}

// A served file is read as it is at each request: one rewritten (smaller,
// then past the size sent from memory) is served with its new bytes.
TEST_F(LoopReplies, AFileIsServedAsItIsAtEachRequest)
{
    const std::string first = fileBytes(5000, 3);
    startServer([&](const std::string& dir) { writeFile(dir + "/files/f.bin", first); });
    EXPECT_EQ(httpRequest(port, "GET", "/files/f.bin").body, first);
    for (const std::size_t size : {std::size_t(10), std::size_t(300000), std::size_t(1)}) {
        const std::string now = fileBytes(size, static_cast<char>(size & 0x7f));
        writeFile(dataDir + "/files/f.bin", now);
        const HttpReply reply = httpRequest(port, "GET", "/files/f.bin");
        EXPECT_EQ(reply.status, 200);
        EXPECT_TRUE(reply.body == now) << size << ": " << reply.body.size() << " bytes";
    }
    std::filesystem::remove(dataDir + "/files/f.bin");
    EXPECT_EQ(httpRequest(port, "GET", "/files/f.bin").status, 404);
}

// Files, the download target and the page do not wait for a worker: with
// every worker (16) held by a request that blocks and more such requests
// waiting, they are answered at once; the held requests are answered once
// they are let go.
TEST_F(LoopReplies, FilesDownloadsAndThePageDoNotWaitForBusyWorkers)
{
    plenvix::server::ServerOptions options;
    options.port = 0;
    options.complaintPort = -1;
    options.dataDir = dataDir;
    options.logRequests = false;
    writeFile(dataDir + "/files/small/612.bin", fileBytes(612, 4));
    server = std::make_unique<plenvix::server::StandInServer>(options);
    std::mutex mutex;
    std::condition_variable changed;
    int holding = 0;
    bool release = false;
    server->kinds().add("HoldRequest", [&](const plenvix::server::KindRequest&, plenvix::server::ServerContext&) {
        std::unique_lock lock(mutex);
        ++holding;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
        return plenvix::server::okReply();
    });
    std::string error;
    ASSERT_TRUE(server->start(&error)) << error;
    port = server->port();

    // One held request per worker (16), and a few more waiting for one.
    constexpr int kHeld = 20;
    std::vector<std::string> heldReplies(kHeld);
    std::vector<std::thread> clients;
    const std::string hold = post("/hmu", busiMsg("<HoldRequest/>"), "application/X-aims-BusiMsg", true);
    for (int i = 0; i < kHeld; ++i)
        clients.emplace_back([&, i] { heldReplies[static_cast<std::size_t>(i)] = rawExchange(port, hold, 30000); });
    const auto letGo = [&] {
        {
            std::lock_guard guard(mutex);
            release = true;
        }
        changed.notify_all();
        for (auto& t : clients)
            t.join();
    };
    {
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, std::chrono::seconds(10), [&] { return holding >= 16; })) {
            lock.unlock();
            letGo();
            FAIL() << "the workers did not all take a held request (" << holding << ")";
        }
    }
    // Each answered whole while the workers are still held.
    for (const char* target : {"/download/612", "/files/small/612.bin", "/www/index.html", "/download/300000"}) {
        SCOPED_TRACE(target);
        const std::vector<ParsedReply> replies = splitReplies(rawExchange(port, get(target, true), 5000));
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].status, 200) << replies[0].head;
    }
    letGo();
    for (const std::string& reply : heldReplies)
        EXPECT_NE(reply.find("<StatusCode>200</StatusCode>"), std::string::npos) << reply.substr(0, 200);
}

} // namespace
