// The stand-in as a shared service: slow clients hold sockets, not the
// workers, and are cut at their deadlines; malformed requests get a 4xx;
// kept-alive and pipelined requests are answered; large posts go through
// a spool file, and many of them at once keep the process under its
// memory bound.
#include "ServerTestSupport.h"

#include "RequestBody.h"
#include "ServerStore.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace plenvix::servertest;
using Clock = std::chrono::steady_clock;

int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// A client socket with a receive buffer (0: the system's) and a largest
// segment (0: the path's; 1400 is a real link's, loopback's are 64 KiB),
// connected.
int connectShaped(int port, int receiveBuffer, int segment)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (segment > 0)
        ::setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
        return fd;
    ::close(fd);
    return -1;
}

bool sendAll(int fd, const char* data, std::size_t n)
{
    while (n > 0) {
        const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Reads until the peer closes or the whole time is up.
std::string readUntilClosed(int fd, int withinMs)
{
    std::string out;
    const auto end = Clock::now() + std::chrono::milliseconds(withinMs);
    char buffer[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

// One whole exchange on a new connection, answered and closed within the time.
std::string exchangeWithin(int port, const std::string& request, int withinMs)
{
    const int fd = connectTo(port);
    if (fd < 0)
        return {};
    std::string reply;
    if (sendAll(fd, request.data(), request.size()))
        reply = readUntilClosed(fd, withinMs);
    ::close(fd);
    return reply;
}

int statusOf(const std::string& reply)
{
    if (reply.rfind("HTTP/1.", 0) != 0 || reply.size() < 12)
        return 0;
    return std::atoi(reply.substr(9, 3).c_str());
}

std::string postRequest(const std::string& path, const std::string& body, const std::string& contentType,
                        bool close = true)
{
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + contentType
           + "\r\nContent-Length: " + std::to_string(body.size()) + (close ? "\r\nConnection: close" : "")
           + "\r\n\r\n" + body;
}

const std::string kAuthDocument = busiMsg("<IARequest><CLASS>1</CLASS><IMSI>DEV-T</IMSI></IARequest>");

// Clients that open a request and send one more byte of an endless header
// every interval, until they are dropped or the test ends.
class SlowClients {
public:
    SlowClients(int port, int count, std::chrono::milliseconds interval)
    {
        for (int i = 0; i < count; ++i) {
            const int fd = connectTo(port);
            if (fd < 0)
                continue;
            const std::string start = "POST /hmu HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
            sendAll(fd, start.data(), start.size());
            m_fds.push_back(fd);
        }
        m_thread = std::thread([this, interval] {
            while (!m_stop.load()) {
                for (const int fd : m_fds)
                    ::send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                std::unique_lock lock(m_mutex);
                m_cv.wait_for(lock, interval, [this] { return m_stop.load(); });
            }
        });
    }
    ~SlowClients()
    {
        m_stop = true;
        m_cv.notify_all();
        m_thread.join();
        for (const int fd : m_fds)
            ::close(fd);
    }
    std::size_t connected() const { return m_fds.size(); }
    const std::vector<int>& fds() const { return m_fds; }

private:
    std::vector<int> m_fds;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::thread m_thread;
};

class HoldingUp : public StandInFixture {};

TEST_F(HoldingUp, SlowHeadClientsLeaveTheWorkersToOthers)
{
    startServer();
    SlowClients slow(port, 100, std::chrono::milliseconds(500));
    ASSERT_EQ(slow.connected(), 100u);
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // every one of them is being held
    for (int i = 0; i < 5; ++i) {
        const std::string reply =
            exchangeWithin(port, postRequest("/hmu", kAuthDocument, "application/X-aims-BusiMsg"), 2000);
        ASSERT_EQ(statusOf(reply), 200) << "request " << i << ": " << reply;
        EXPECT_NE(reply.find("<StatusCode>200</StatusCode>"), std::string::npos);
        const std::string page = exchangeWithin(
            port, "GET /www/index.html HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 2000);
        ASSERT_EQ(statusOf(page), 200) << "page " << i;
    }
}

TEST_F(HoldingUp, SlowClientsAreCutAtTheirDeadlines)
{
    startServer({}, {}, [](plenvix::server::ServerOptions& options) {
        options.headDeadline = std::chrono::milliseconds(1500);
        options.bodyDeadline = std::chrono::milliseconds(1500);
    });
    struct Case {
        const char* name;
        std::string start;  // sent at once
        std::string drip;   // then one of these every 100 ms
    };
    const std::vector<Case> cases = {
        {"endless header", "POST /hmu HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ", "a"},
        {"endless headers", "GET / HTTP/1.1\r\n", "X: y\r\n"},
        {"connected, silent", "", ""},
        {"slow large body", "POST /hmu HTTP/1.1\r\nContent-Type: application/X-aims-BusiMsg\r\nContent-Length: 100000\r\n\r\n",
         "0123456789"},
        {"slow chunked body", "POST /upload HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "1\r\nz\r\n"},
    };
    // All at once: each one's cut comes at its own deadline.
    struct Outcome {
        bool connected = false;
        bool closed = false;
        std::string reply;
    };
    std::vector<Outcome> outcomes(cases.size());
    std::vector<std::thread> clients;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        clients.emplace_back([&, i] {
            const Case& c = cases[i];
            Outcome& out = outcomes[i];
            const int fd = connectTo(port);
            out.connected = fd >= 0;
            if (fd < 0)
                return;
            const auto started = Clock::now();
            sendAll(fd, c.start.data(), c.start.size());
            while (!out.closed && Clock::now() - started < std::chrono::seconds(8)) {
                if (!c.drip.empty())
                    ::send(fd, c.drip.data(), c.drip.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 100) > 0) {
                    char buffer[4096];
                    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                    if (n <= 0)
                        out.closed = true;
                    else
                        out.reply.append(buffer, static_cast<std::size_t>(n));
                }
            }
            ::close(fd);
        });
    }
    for (auto& t : clients)
        t.join();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_TRUE(outcomes[i].connected);
        EXPECT_TRUE(outcomes[i].closed) << "the connection stayed open past its deadline";
        EXPECT_EQ(statusOf(outcomes[i].reply), 408) << outcomes[i].reply;
        EXPECT_EQ(outcomes[i].reply.find("200"), std::string::npos) << outcomes[i].reply;
    }
    // The server answers as before.
    EXPECT_EQ(statusOf(exchangeWithin(port, postRequest("/hmu", kAuthDocument, "application/X-aims-BusiMsg"), 2000)),
              200);
}

TEST_F(HoldingUp, MalformedRequestsAreRefusedWithAClientError)
{
    startServer({}, {}, [](plenvix::server::ServerOptions& options) { options.maxRequestBytes = 1u << 20; });
    struct Case {
        const char* name;
        std::string request;
        int status;
    };
    const std::vector<Case> cases = {
        {"header line without a colon", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nNoColonHere\r\n\r\n", 400},
        {"folded header line", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n folded\r\n\r\n", 400},
        {"header name with a blank", "GET / HTTP/1.1\r\nBad Name: x\r\n\r\n", 400},
        {"control byte in a value", "GET / HTTP/1.1\r\nX-Bad: a\x01z\r\n\r\n", 400},
        {"no request line", "GARBAGE\r\n\r\n", 400},
        {"blank in the target", "GET /a b HTTP/1.1\r\n\r\n", 400},
        {"bad version", "GET / HTTQ/1.1\r\n\r\n", 400},
        {"other version", "GET / HTTP/2.0\r\n\r\n", 505},
        {"target too long", "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n\r\n", 414},
        {"header too long", "GET / HTTP/1.1\r\nX-Long: " + std::string(9000, 'a') + "\r\n\r\n", 431},
        {"too many headers", [] {
             std::string r = "GET / HTTP/1.1\r\n";
             for (int i = 0; i < 150; ++i)
                 r += "X-" + std::to_string(i) + ": 1\r\n";
             return r + "\r\n";
         }(), 431},
        {"length and chunks", "POST /hmu HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\nhello", 400},
        {"length not a number", "POST /hmu HTTP/1.1\r\nContent-Length: 5x\r\n\r\nhello", 400},
        {"two lengths", "POST /hmu HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello", 400},
        {"unknown transfer coding", "POST /hmu HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", 501},
        {"unknown expectation", "POST /hmu HTTP/1.1\r\nExpect: magic\r\nContent-Length: 1\r\n\r\nx", 417},
        {"body over the cap", "POST /hmu HTTP/1.1\r\nContent-Type: text/xml\r\nContent-Length: 2000000\r\n\r\n"
                                  + std::string(2000000, 'x'), 413},
    };
    for (const Case& c : cases) {
        const std::string reply = exchangeWithin(port, c.request, 5000);
        EXPECT_EQ(statusOf(reply), c.status) << c.name << ": " << reply.substr(0, 200);
    }
    EXPECT_EQ(statusOf(exchangeWithin(port, postRequest("/hmu", kAuthDocument, "application/X-aims-BusiMsg"), 2000)),
              200);
}

TEST_F(HoldingUp, KeptAliveAndPipelinedRequestsAreAnswered)
{
    startServer();
    const int fd = connectTo(port);
    ASSERT_GE(fd, 0);
    // One request, its answer, a pause, then two more sent in one go.
    const std::string kept = postRequest("/hmu", kAuthDocument, "application/X-aims-BusiMsg", false);
    ASSERT_TRUE(sendAll(fd, kept.data(), kept.size()));
    std::string first;
    while (first.find("</BusiMsg>") == std::string::npos) {
        char buffer[4096];
        pollfd p{fd, POLLIN, 0};
        ASSERT_GT(::poll(&p, 1, 2000), 0);
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0);
        first.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(statusOf(first), 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string two = kept + postRequest("/hmu", kAuthDocument, "application/X-aims-BusiMsg", true);
    ASSERT_TRUE(sendAll(fd, two.data(), two.size()));
    const std::string rest = readUntilClosed(fd, 5000);
    ::close(fd);
    EXPECT_EQ(statusOf(rest), 200) << rest;
    const auto second = rest.find("HTTP/1.1 200", 1);
    ASSERT_NE(second, std::string::npos) << rest;
    EXPECT_EQ(statusOf(rest.substr(second)), 200);
}

TEST_F(HoldingUp, LargeUploadsGoThroughTheSpoolFileWhole)
{
    startServer();
    // Lines that hardly compress, so the packed file is past what a body
    // keeps in memory; and an indoor upload whose picture is too.
    std::vector<std::string> sent;
    std::uint64_t x = 88172645463325252ull;
    std::string text;
    for (int i = 0; i < 30000; ++i) {
        std::string line = "SILENCE_PING3\t" + std::to_string(i) + "\t";
        for (int k = 0; k < 8; ++k) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            line += std::to_string(x) + "\t";
        }
        sent.push_back(line);
        text += line + "\r\n";
    }
    const std::string packed = gzip(text);
    ASSERT_GT(packed.size(), plenvix::server::RequestBody::kMemoryBytes);
    HttpReply reply = httpRequest(port, "POST", "/hmu", logUploadBody("bob", "big.bob.gz", packed), kMultipartType);
    ASSERT_NE(reply.body.find("<StatusCode>200</StatusCode>"), std::string::npos) << reply.body;

    std::string picture = std::string("\x89PNG\r\n\x1a\n", 8);
    for (std::size_t i = 0; picture.size() < (3u << 20); ++i)
        picture += static_cast<char>((i * 7919) >> 5);
    const std::string snapshot = "EX_SNAPSHOT\t" + hex("Plan") + "\t20240102030405000\t" + hex("Here") + "\t"
                                 + hex("Point") + "\t20240102030500000\tDEV-T\t\r\n";
    reply = httpRequest(port, "POST", "/hmu", logUploadBody("ss", "big.ss.gz", gzip(snapshot), picture),
                        kMultipartType);
    ASSERT_NE(reply.body.find("<StatusCode>200</StatusCode>"), std::string::npos) << reply.body;

    const auto uploads = server->store().uploads();
    ASSERT_EQ(uploads.size(), 2u);
    const auto lines = server->store().linesOfUpload(uploads[0].id);
    ASSERT_EQ(lines.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); i += 997)
        ASSERT_EQ(lines[i].text, sent[i]);
    EXPECT_EQ(lines.back().text, sent.back());
    const auto snapshots = server->store().snapshotsMatching("Plan");
    ASSERT_EQ(snapshots.size(), 1u);
    std::ifstream stored(server->data().filePath(snapshots[0].imageFile), std::ios::binary);
    const std::string storedPicture((std::istreambuf_iterator<char>(stored)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(storedPicture == picture) << "picture of " << storedPicture.size() << " bytes";
    // Spool files go with their requests.
    std::error_code ec;
    const auto spool = std::filesystem::path(dataDir) / "spool";
    EXPECT_TRUE(!std::filesystem::exists(spool) || std::filesystem::is_empty(spool, ec));
}

// A client that sends a request's body too slowly, or takes its reply too
// slowly, is cut at the minimum rate; meanwhile many such clients hold no
// worker, and other requests are answered at once.
TEST_F(HoldingUp, SlowBodiesAndSlowReadersAreCutAtTheMinimumRate)
{
    startServer({}, {}, [](plenvix::server::ServerOptions& options) {
        options.bodyDeadline = std::chrono::milliseconds(60000); // the rate cuts first
        options.minRateBytes = 1024;
        options.minRateWindow = std::chrono::milliseconds(1000);
    });
    // Bodies of 100 kB that come at 100 bytes a second, to BusiMsg and to the
    // upload-rate target; and readers of a large download that take nothing.
    constexpr int kSlowBodies = 40;
    constexpr int kSlowReaders = 40;
    std::vector<int> bodies;
    for (int i = 0; i < kSlowBodies; ++i) {
        const int fd = connectTo(port);
        ASSERT_GE(fd, 0);
        const std::string head = std::string("POST ") + (i % 2 ? "/upload" : "/hmu")
                                 + " HTTP/1.1\r\nContent-Type: application/X-aims-BusiMsg\r\nContent-Length: 100000\r\n\r\n";
        ASSERT_TRUE(sendAll(fd, head.data(), head.size()));
        bodies.push_back(fd);
    }
    std::vector<int> readers;
    const auto readersStarted = Clock::now();
    for (int i = 0; i < kSlowReaders; ++i) {
        // A link's segments: on loopback's the window of a reply is longer.
        const int fd = connectShaped(port, 4096, 1400);
        ASSERT_GE(fd, 0);
        const std::string get = "GET /download/100000000000 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        ASSERT_TRUE(sendAll(fd, get.data(), get.size()));
        readers.push_back(fd);
    }
    // And one reader that takes its download slowly but above the rate: it stays.
    const int fair = connectTo(port);
    ASSERT_GE(fair, 0);
    {
        const std::string get = "GET /download/100000000000 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        ASSERT_TRUE(sendAll(fair, get.data(), get.size()));
    }
    std::atomic<bool> dripping{true};
    std::atomic<bool> fairCut{false};
    std::thread drip([&] {
        while (dripping.load()) {
            for (const int fd : bodies)
                ::send(fd, std::string(10, 'x').data(), 10, MSG_NOSIGNAL | MSG_DONTWAIT);
            char buffer[16384];
            const ssize_t n = ::recv(fair, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                fairCut = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    // While they hold their connections, others are answered at once.
    const auto started = Clock::now();
    for (int i = 0; i < 10; ++i) {
        const auto asked = Clock::now();
        const std::string reply =
            exchangeWithin(port, postRequest("/hmu", kAuthDocument, "application/X-aims-BusiMsg"), 2000);
        EXPECT_EQ(statusOf(reply), 200) << "request " << i;
        EXPECT_LT(Clock::now() - asked, std::chrono::milliseconds(500)) << "request " << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Each slow body gets 408 once a window passes below the rate, well
    // before the body deadline.
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        const std::string reply = readUntilClosed(bodies[i], 5000);
        EXPECT_EQ(statusOf(reply), 408) << "body " << i << ": " << reply.substr(0, 200);
    }
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(8));
    dripping = false;
    drip.join();
    EXPECT_FALSE(fairCut.load()) << "a reader above the minimum rate was cut";
    ::close(fair);
    for (const int fd : bodies)
        ::close(fd);
    // Each reader that takes nothing is cut: what it then reads ends (the
    // bytes the kernels held, then the end), far short of the announced size.
    // (Read once their judgement is past: a reader taking its bytes at once
    // is a fast reader and stays.)
    std::this_thread::sleep_until(readersStarted + std::chrono::seconds(4));
    for (std::size_t i = 0; i < readers.size(); ++i) {
        std::size_t total = 0;
        bool ended = false;
        const auto until = Clock::now() + std::chrono::seconds(10);
        char buffer[65536];
        while (Clock::now() < until) {
            pollfd p{readers[i], POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0)
                break;
            const ssize_t n = ::recv(readers[i], buffer, sizeof buffer, 0);
            if (n <= 0) {
                ended = true;
                break;
            }
            total += static_cast<std::size_t>(n);
        }
        EXPECT_TRUE(ended) << "reader " << i << " still served after " << total << " bytes";
        EXPECT_LT(total, 64u << 20) << "reader " << i;
        ::close(readers[i]);
    }
    EXPECT_EQ(statusOf(exchangeWithin(port, postRequest("/hmu", kAuthDocument, "application/X-aims-BusiMsg"), 2000)),
              200);
}

// Chunked framing that breaks the rules is refused with 400 as soon as the
// bad byte arrives, while the client keeps the connection open; framing
// within the rules (extensions, trailers, pieces split anywhere) is read.
TEST_F(HoldingUp, MalformedChunkedBodiesAreRefusedAtOnce)
{
    startServer();
    struct Case {
        const char* name;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"data longer than its size", "5\r\nhelloXXXXXXX"},
        {"size that is no number", "zz\r\nhello\r\n"},
        {"no line end after the data", "5\r\nhello5\r\nhello\r\n"},
        {"negative size", "-5\r\nhello\r\n"},
        {"size past 64 bits", "1ffffffffffffffff\r\n"},
        {"blank in the size", "5 5\r\nhello\r\n"},
        {"bad trailer", "0\r\nNo colon here\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* path : {"/hmu", "/upload"}) {
            const int fd = connectTo(port);
            ASSERT_GE(fd, 0);
            const std::string request = std::string("POST ") + path
                                        + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/X-aims-BusiMsg"
                                          "\r\nTransfer-Encoding: chunked\r\n\r\n"
                                        + c.body;
            const auto sent = Clock::now();
            ASSERT_TRUE(sendAll(fd, request.data(), request.size()));
            std::string reply;
            while (reply.find("\r\n\r\n") == std::string::npos && Clock::now() - sent < std::chrono::seconds(3)) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 100) <= 0)
                    continue;
                char buffer[4096];
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                reply.append(buffer, static_cast<std::size_t>(n));
            }
            EXPECT_LT(Clock::now() - sent, std::chrono::seconds(1)) << path;
            EXPECT_EQ(statusOf(reply), 400) << path << ": " << reply;
            ::close(fd);
        }
    }
    // Within the rules: an extension, a trailer, and the bytes sent one by one.
    const std::string document = kAuthDocument;
    const std::string body = "a;name=value\r\n" + document.substr(0, 10) + "\r\n"
                             + [&] {
                                   std::ostringstream size;
                                   size << std::hex << document.size() - 10;
                                   return size.str();
                               }()
                             + "\r\n" + document.substr(10) + "\r\n0\r\nX-Trailer: yes\r\n\r\n";
    const std::string request = "POST /hmu HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/X-aims-BusiMsg\r\n"
                                "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    const int fd = connectTo(port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, request.data(), request.size()));
    for (const char byte : body) {
        ASSERT_TRUE(sendAll(fd, &byte, 1));
        if (&byte - body.data() < 40)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const std::string reply = readUntilClosed(fd, 3000);
    ::close(fd);
    EXPECT_EQ(statusOf(reply), 200) << reply;
    EXPECT_NE(reply.find("<StatusCode>200</StatusCode>"), std::string::npos) << reply;
    const auto received = server->requestsOfKind("IARequest");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].body, document);
}

TEST_F(HoldingUp, ABodyCutShortByTheClientsCloseIsRefusedAndNotTaken)
{
    startServer();
    const std::string document = kAuthDocument;
    struct Case {
        const char* path;
        std::size_t announced;
        int status;
        std::size_t taken;
    };
    const Case cases[] = {
        {"/hmu", document.size() + 10, 400, 0},     // short of its length: never a request
        {"/hmu", document.size(), 200, 1},          // whole, then closed: answered
        {"/upload", document.size() + 10, 200, 0},  // the rate target counts what came
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " announcing " + std::to_string(c.announced));
        server->clearRequests();
        const std::string request = std::string("POST ") + c.path
                                    + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/X-aims-BusiMsg"
                                      "\r\nContent-Length: "
                                    + std::to_string(c.announced) + "\r\n\r\n" + document;
        const int fd = connectTo(port);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(sendAll(fd, request.data(), request.size()));
        ::shutdown(fd, SHUT_WR);
        const std::string reply = readUntilClosed(fd, 3000);
        ::close(fd);
        EXPECT_EQ(statusOf(reply), c.status) << reply;
        EXPECT_EQ(server->requestsOfKind("IARequest").size(), c.taken);
    }
}

// Whether the stand-in closed the connection (a reset, or the end), even
// while bytes it sent before wait unread.
bool closedByPeer(int fd)
{
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return true;
    return info.tcpi_state == TCP_CLOSE || info.tcpi_state == TCP_CLOSE_WAIT;
}

// A reply's progress is what the client's kernel acknowledged: a reader at
// the minimum rate or above stays, whatever the buffers hold in between;
// one below it is cut within its window.
TEST_F(HoldingUp, RepliesAreJudgedByWhatTheClientTook)
{
    startServer({}, {}, [](plenvix::server::ServerOptions& options) {
        options.minRateBytes = 512; // 512 bytes a second
        options.minRateWindow = std::chrono::milliseconds(1000);
    });
    struct Case {
        const char* name;
        int receiveBuffer;
        int segment;
        int bytesPerSecond;
        bool cut;
    };
    const std::vector<Case> cases = {
        {"4 KiB/s, 16 KiB buffer", 16384, 1400, 4096, false},
        {"16 KiB/s, the system's buffer", 0, 1400, 16384, false},
        {"64 KiB/s, 256 KiB buffer", 256 << 10, 1400, 65536, false},
        {"16 KiB/s, loopback's segments", 0, 0, 16384, false},
        {"200 B/s", 4096, 1400, 200, true},
        {"nothing taken", 4096, 1400, 0, true},
        {"nothing taken, loopback's segments", 4096, 0, 0, true},
    };
    constexpr auto kRun = std::chrono::seconds(9);
    struct Outcome {
        bool connected = false;
        bool cut = false;
        double cutAfter = 0;
        std::size_t taken = 0;
    };
    std::vector<Outcome> outcomes(cases.size());
    std::vector<std::thread> readers;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        readers.emplace_back([&, i] {
            const Case& c = cases[i];
            Outcome& out = outcomes[i];
            const int fd = connectShaped(port, c.receiveBuffer, c.segment);
            out.connected = fd >= 0;
            if (fd < 0)
                return;
            const std::string get = "GET /download/1000000000000 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            sendAll(fd, get.data(), get.size());
            const auto started = Clock::now();
            std::vector<char> buffer(1 << 20);
            while (Clock::now() - started < kRun) {
                const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
                const auto due = static_cast<std::size_t>(seconds * c.bytesPerSecond);
                if (due > out.taken) {
                    const ssize_t n = ::recv(fd, buffer.data(), std::min(buffer.size(), due - out.taken), MSG_DONTWAIT);
                    if (n > 0)
                        out.taken += static_cast<std::size_t>(n);
                }
                out.cut = closedByPeer(fd);
                if (out.cut) {
                    out.cutAfter = seconds;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            ::close(fd);
        });
    }
    for (auto& t : readers)
        t.join();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_TRUE(outcomes[i].connected);
        EXPECT_EQ(outcomes[i].cut, cases[i].cut)
            << "cut after " << outcomes[i].cutAfter << " s, " << outcomes[i].taken << " bytes taken";
    }
}

// A reader is judged once its buffer is full, in a window that grows with
// that buffer (here: 512 bytes a second, so a reader at 5 KiB/s or more
// stands for one at 1 KiB/s with the usual settings, and the longest window
// is 6 s). One that takes nothing, or a trickle, is cut at the end of that
// window, not a window later, and one that stops is cut a window and a half
// after the last bytes it took; readers well above the rate stay, whatever
// their buffer and segments, and so does a player that reads a piece of
// 64 KiB every few seconds. (A client on loopback's segments of 64 KiB
// announces room only once it has taken about a whole segment, so its
// steps are further apart than on a link.)
TEST_F(HoldingUp, ReadersAreCutOneWindowAfterTheirBufferFilled)
{
    startServer({}, {}, [](plenvix::server::ServerOptions& options) {
        options.minRateBytes = 512;
        options.minRateWindow = std::chrono::milliseconds(1000);
    });
    constexpr double kLongestWindow = 6;
    struct Case {
        const char* name;
        int receiveBuffer; // 0: the system's
        int segment;       // 0: loopback's
        int bytesPerSecond;
        int piece;         // read in pieces of this many bytes at the rate; 0: as it comes
        double cutWithin;  // seconds from the request; 0: held
        double stopsAt = 0; // reads nothing more from then on (seconds); 0: never
    };
    const std::vector<Case> cases = {
        {"nothing taken, the system's buffer, loopback's segments", 0, 0, 0, 0, kLongestWindow + 1},
        {"nothing taken, the system's buffer, a link's segments", 0, 1400, 0, 0, kLongestWindow + 1},
        {"50 B/s, the system's buffer, loopback's segments", 0, 0, 50, 0, kLongestWindow + 1},
        {"50 B/s, 16 KiB buffer, a link's segments", 16384, 1400, 50, 0, kLongestWindow + 1},
        {"nothing taken, 4 MiB buffer", 4 << 20, 0, 0, 0, kLongestWindow + 1},
        {"nothing taken, 4 KiB buffer", 4096, 0, 0, 0, 2.5},
        // Its first window passes; the next would end two windows after
        // the buffer filled.
        {"16 KiB/s for 1 s, then nothing, the system's buffer, a link's segments", 0, 1400, 16384, 0,
         1 + 1.5 * kLongestWindow + 1, 1},
        {"16 KiB/s, the system's buffer, loopback's segments", 0, 0, 16384, 0, 0},
        {"16 KiB/s, the system's buffer, a link's segments", 0, 1400, 16384, 0, 0},
        {"8 KiB/s, 16 KiB buffer, loopback's segments", 16384, 0, 8192, 0, 0},
        {"8 KiB/s, 4 KiB buffer, a link's segments", 4096, 1400, 8192, 0, 0},
        {"256 KiB/s, 4 MiB buffer", 4 << 20, 0, 262144, 0, 0},
        {"a player: 64 KiB every 2 s, the system's buffer, loopback's segments", 0, 0, 32768, 65536, 0},
        {"a player: 64 KiB every 4 s, the system's buffer, a link's segments", 0, 1400, 16384, 65536, 0},
    };
    // Two longest windows and more: a reader held this long was judged twice.
    constexpr auto kRun = std::chrono::seconds(14);
    struct Outcome {
        bool connected = false;
        bool cut = false;
        double cutAfter = 0;
        std::size_t taken = 0;
    };
    std::vector<Outcome> outcomes(cases.size());
    std::vector<std::thread> readers;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        readers.emplace_back([&, i] {
            const Case& c = cases[i];
            Outcome& out = outcomes[i];
            const int fd = connectShaped(port, c.receiveBuffer, c.segment);
            out.connected = fd >= 0;
            if (fd < 0)
                return;
            const std::string get = "GET /download/1000000000000 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            sendAll(fd, get.data(), get.size());
            const auto started = Clock::now();
            std::vector<char> buffer(1 << 20);
            while (Clock::now() - started < kRun) {
                const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
                const double reading = c.stopsAt > 0 ? std::min(seconds, c.stopsAt) : seconds;
                std::size_t due = static_cast<std::size_t>(reading * c.bytesPerSecond);
                if (c.piece > 0) // whole pieces, the first at once
                    due = (due / c.piece + 1) * static_cast<std::size_t>(c.piece);
                while (due > out.taken) {
                    const ssize_t n = ::recv(fd, buffer.data(), std::min(buffer.size(), due - out.taken), MSG_DONTWAIT);
                    if (n <= 0)
                        break;
                    out.taken += static_cast<std::size_t>(n);
                }
                out.cut = closedByPeer(fd);
                if (out.cut) {
                    out.cutAfter = seconds;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            ::close(fd);
        });
    }
    for (auto& t : readers)
        t.join();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const Outcome& out = outcomes[i];
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(out.connected);
        if (c.cutWithin > 0) {
            EXPECT_TRUE(out.cut) << out.taken << " bytes taken";
            if (out.cut) {
                EXPECT_LE(out.cutAfter, c.cutWithin) << out.taken << " bytes taken";
            }
        } else {
            EXPECT_FALSE(out.cut) << "cut after " << out.cutAfter << " s, " << out.taken << " bytes taken";
        }
    }
}

// When every connection slot is taken, the connection that has moved the
// fewest bytes for its age gives way to a newcomer, whatever its phase:
// slow heads, slow bodies above the minimum rate, or slow readers.
TEST_F(HoldingUp, AtTheCapTheSlowestGivesWay)
{
    constexpr int kCap = 24;
    startServer({}, {}, [](plenvix::server::ServerOptions& options) { options.maxConnections = kCap; });
    ASSERT_EQ(server->connectionCap(), static_cast<std::size_t>(kCap));
    struct Case {
        const char* name;
        std::string start; // sent at once
        std::string drip;  // then every 100 ms
        int receiveBuffer;
    };
    const std::vector<Case> cases = {
        {"slow bodies at 200 B/s",
         "POST /hmu HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/X-aims-BusiMsg\r\nContent-Length: 1048576\r\n\r\n",
         std::string(20, 'x'), 0},
        {"slow heads", "POST /hmu HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ", "a", 0},
        {"readers that take nothing", "GET /download/1000000000000 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "", 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> slow;
        for (int i = 0; i < kCap + 4; ++i) {
            const int fd = connectShaped(port, c.receiveBuffer, 0);
            ASSERT_GE(fd, 0);
            ASSERT_TRUE(sendAll(fd, c.start.data(), c.start.size()));
            slow.push_back(fd);
        }
        std::atomic<bool> dripping{true};
        std::thread drip([&] {
            while (dripping.load()) {
                if (!c.drip.empty())
                    for (const int fd : slow)
                        ::send(fd, c.drip.data(), c.drip.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (int i = 0; i < 5; ++i) {
            const auto asked = Clock::now();
            const std::string reply =
                exchangeWithin(port, postRequest("/hmu", kAuthDocument, "application/X-aims-BusiMsg"), 2000);
            EXPECT_EQ(statusOf(reply), 200) << "probe " << i;
            EXPECT_LT(Clock::now() - asked, std::chrono::seconds(2)) << "probe " << i;
        }
        dripping = false;
        drip.join();
        // The slow ones that were held are still there: only as many went
        // as newcomers came.
        int open = 0;
        for (const int fd : slow) {
            if (!closedByPeer(fd))
                ++open;
            ::close(fd);
        }
        EXPECT_GE(open, kCap - 5 - 4);
        EXPECT_LE(open, kCap);
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the closes reach the stand-in
    }
}

// A small reply on a kept-alive connection leaves whole at once: its last
// segment does not wait for the client's delayed acknowledgement of the
// one before (about 40 ms each).
TEST_F(HoldingUp, SmallKeptAliveRepliesLeaveAtOnce)
{
    startServer([](const std::string& dir) {
        std::filesystem::create_directories(dir + "/files/small");
        std::ofstream(dir + "/files/small/612.bin", std::ios::binary) << std::string(612, 's');
    });
    for (const char* target : {"/download/612", "/files/small/612.bin", "/download/70000"}) {
        SCOPED_TRACE(target);
        const int fd = connectTo(port);
        ASSERT_GE(fd, 0);
        const std::string request = std::string("GET ") + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        std::vector<double> took;
        for (int i = 0; i < 15; ++i) {
            const auto asked = Clock::now();
            ASSERT_TRUE(sendAll(fd, request.data(), request.size()));
            std::string reply;
            std::size_t want = std::string::npos;
            while (want == std::string::npos || reply.size() < want) {
                pollfd p{fd, POLLIN, 0};
                ASSERT_GT(::poll(&p, 1, 2000), 0) << "request " << i;
                char buffer[65536];
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                ASSERT_GT(n, 0);
                reply.append(buffer, static_cast<std::size_t>(n));
                const auto end = reply.find("\r\n\r\n");
                const auto length = reply.find("Content-Length: ");
                if (want == std::string::npos && end != std::string::npos && length != std::string::npos)
                    want = end + 4 + std::stoul(reply.substr(length + 16));
            }
            EXPECT_EQ(reply.size(), want);
            took.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
        }
        ::close(fd);
        std::sort(took.begin(), took.end());
        EXPECT_LT(took[took.size() / 2], 20.0) << "median ms; slowest " << took.back();
    }
}

// A kept body whose chunk would take it past the bound is refused with 413
// at that chunk's size line; the upload-rate target, which keeps nothing,
// reads any size.
TEST_F(HoldingUp, AChunkPastTheBodyBoundIsRefusedAtItsSizeLine)
{
    startServer({}, {}, [](plenvix::server::ServerOptions& options) { options.maxRequestBytes = 1u << 20; });
    struct Case {
        const char* name;
        std::string path;
        std::string body; // then the client waits
        int status;       // 0: still reading after a second
    };
    const std::vector<Case> cases = {
        {"one size far past the bound", "/hmu", "40000000\r\n", 413},
        {"the second chunk passes it", "/hmu", "80000\r\n" + std::string(0x80000, 'x') + "\r\n80001\r\n", 413},
        {"within the bound", "/hmu", "80000\r\n" + std::string(0x80000, 'x') + "\r\n80000\r\n", 0},
        {"the upload-rate target", "/upload", "40000000\r\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = connectTo(port);
        ASSERT_GE(fd, 0);
        const std::string request = "POST " + c.path
                                    + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/X-aims-BusiMsg\r\n"
                                      "Transfer-Encoding: chunked\r\n\r\n"
                                    + c.body;
        ASSERT_TRUE(sendAll(fd, request.data(), request.size()));
        const std::string reply = readUntilClosed(fd, 1000);
        ::close(fd);
        EXPECT_EQ(statusOf(reply), c.status) << reply.substr(0, 300);
        if (c.status == 413) {
            EXPECT_NE(reply.find("<StatusCode>413</StatusCode>"), std::string::npos) << reply;
        }
    }
}

// Resident and peak memory of a process, in KiB.
std::pair<long, long> memoryOf(qint64 pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    long rss = -1;
    long peak = -1;
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:")
            status >> rss;
        else if (key == "VmHWM:")
            status >> peak;
        status.ignore(1 << 20, '\n');
    }
    return {rss, peak};
}

TEST(HoldingUpProcess, ManyLargePostsStayUnderTheMemoryBound)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer build holds memory of its own";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "a sanitizer build holds memory of its own";
#endif
#endif
    // 64 posts of 60 MiB each at once (under the 64 MiB cap): a report
    // upload whose record file is junk, so each body is read whole, kept,
    // split and refused; made from one block, sent as it is made.
    constexpr long kBoundKiB = 512 * 1024;
    constexpr int kClients = 64;
    constexpr std::size_t kFileBytes = 60u << 20;
    const quint16 port = plenvix::test::freeLoopbackPort();
    const QString data = plenvix::test::homeDir() + QStringLiteral("/memory-bound");
    QProcess server;
    server.start(plenvix::test::testServerExecutable(),
                 {"--port", QString::number(port), "--complaint-port", "-1", "--data", data, "--quiet"});
    ASSERT_TRUE(server.waitForStarted(5000));
    bool up = false;
    for (int i = 0; i < 100 && !up; ++i) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        up = probe.waitForConnected(200);
        if (!up)
            QThread::msleep(50);
    }
    ASSERT_TRUE(up);
    const qint64 pid = server.processId();

    const std::string all = logUploadBody("bob", "junk.bob.gz", "@@FILE@@");
    const std::string before = all.substr(0, all.find("@@FILE@@"));
    const std::string after = all.substr(all.find("@@FILE@@") + 8);
    const std::string head = "POST /hmu HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + std::string(kMultipartType)
                             + "\r\nConnection: close\r\nContent-Length: "
                             + std::to_string(before.size() + kFileBytes + after.size()) + "\r\n\r\n" + before;
    std::string block(1u << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>('a' + (i * 31 + i / 977) % 26);

    std::atomic<bool> done{false};
    long sampledPeak = 0;
    std::thread sampler([&] {
        while (!done.load()) {
            sampledPeak = std::max(sampledPeak, memoryOf(pid).first);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::vector<int> statuses(kClients, 0);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            const int fd = connectTo(port);
            if (fd < 0)
                return;
            timeval tv{90, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
            bool ok = sendAll(fd, head.data(), head.size());
            for (std::size_t sent = 0; ok && sent < kFileBytes; sent += block.size())
                ok = sendAll(fd, block.data(), std::min(block.size(), kFileBytes - sent));
            ok = ok && sendAll(fd, after.data(), after.size());
            statuses[static_cast<std::size_t>(c)] = statusOf(readUntilClosed(fd, 90000));
            ::close(fd);
        });
    }
    for (auto& t : clients)
        t.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    done = true;
    sampler.join();
    const auto [rssAfter, peak] = memoryOf(pid);

    for (int c = 0; c < kClients; ++c)
        EXPECT_EQ(statuses[static_cast<std::size_t>(c)], 400) << "client " << c; // the junk is no gzip file
    std::cout << "[ memory ] 64 x 60 MiB posts: peak " << peak / 1024 << " MiB (sampled " << sampledPeak / 1024
              << " MiB), after " << rssAfter / 1024 << " MiB, bound " << kBoundKiB / 1024 << " MiB" << std::endl;
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, kBoundKiB);
    EXPECT_LT(rssAfter, kBoundKiB);
    // And it still answers.
    EXPECT_EQ(statusOf(exchangeWithin(port, postRequest("/hmu", kAuthDocument, "application/X-aims-BusiMsg"), 2000)),
              200);
    server.terminate();
    EXPECT_TRUE(server.waitForFinished(10000));
}

// After a crowd of clients is gone, the stand-in gives back the memory
// their connections held.
TEST(HoldingUpProcess, MemoryGoesBackAfterACrowdOfClients)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer build holds memory of its own";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "a sanitizer build holds memory of its own";
#endif
#endif
    constexpr int kClients = 2000;
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < kClients + 200)
        GTEST_SKIP() << "this test cannot hold " << kClients << " connections under its limit of open files";
    const quint16 port = plenvix::test::freeLoopbackPort();
    QProcess server;
    server.start(plenvix::test::testServerExecutable(),
                 {"--port", QString::number(port), "--complaint-port", "-1", "--data",
                  plenvix::test::homeDir() + QStringLiteral("/crowd"), "--quiet"});
    ASSERT_TRUE(server.waitForStarted(5000));
    bool up = false;
    for (int i = 0; i < 100 && !up; ++i) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        up = probe.waitForConnected(200);
        if (!up)
            QThread::msleep(50);
    }
    ASSERT_TRUE(up);
    const qint64 pid = server.processId();
    EXPECT_EQ(statusOf(exchangeWithin(port, postRequest("/hmu", kAuthDocument, "application/X-aims-BusiMsg"), 2000)),
              200);
    QThread::msleep(1500);
    const long idle = memoryOf(pid).first;

    // A crowd of heads that fill their connections' input, then all gone.
    const std::string start = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: " + std::string(7000, 'a');
    for (int round = 0; round < 2; ++round) {
        std::vector<int> crowd;
        for (int i = 0; i < kClients; ++i) {
            const int fd = connectTo(port);
            ASSERT_GE(fd, 0) << i;
            sendAll(fd, start.data(), start.size());
            crowd.push_back(fd);
        }
        QThread::msleep(1000);
        for (const int fd : crowd)
            ::close(fd);
    }
    const long busy = memoryOf(pid).second;
    QThread::msleep(3000);
    const long after = memoryOf(pid).first;
    std::cout << "[ memory ] idle " << idle / 1024 << " MiB, peak " << busy / 1024 << " MiB, 3 s after "
              << after / 1024 << " MiB" << std::endl;
    EXPECT_GT(idle, 0);
    EXPECT_LE(after, 2 * idle);
    server.terminate();
    EXPECT_TRUE(server.waitForFinished(10000));
}

// After a flood of slow bodies at the connection cap (more clients than
// slots, each cut one reconnecting, beside ordinary requests), the stand-in
// gives back what the flood took: 3 s after, its resident size is within
// twice the idle one, and at least half of what it grew by went back. What
// a flood can leave behind grows with the cap (about 4 KiB a slot: records
// and cached blocks spread over the loops' heaps), so the cap is large
// enough for it to show.
TEST(HoldingUpProcess, MemoryGoesBackAfterAFloodOfSlowBodiesAtTheCap)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer build holds memory of its own";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "a sanitizer build holds memory of its own";
#endif
#endif
    // The stand-in holds (open files - 64) / 2 connections: its limit of
    // open files sets its cap.
    constexpr int kCap = 1024;
    constexpr int kFlood = kCap + kCap / 8;
    constexpr int kFastClients = 4;
    constexpr auto kFloodTime = std::chrono::seconds(6);
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < kFlood + 2 * kCap + 200)
        GTEST_SKIP() << "this test cannot hold " << kFlood << " connections, nor give the stand-in a cap of " << kCap
                     << ", under its limit of open files";
    const quint16 port = plenvix::test::freeLoopbackPort();
    QProcess server;
    server.setChildProcessModifier([] {
        const rlimit files{64 + 2 * kCap, 64 + 2 * kCap};
        ::setrlimit(RLIMIT_NOFILE, &files);
    });
    server.start(plenvix::test::testServerExecutable(),
                 {"--port", QString::number(port), "--complaint-port", "-1", "--data",
                  plenvix::test::homeDir() + QStringLiteral("/flood"), "--quiet"});
    ASSERT_TRUE(server.waitForStarted(5000));
    bool up = false;
    for (int i = 0; i < 100 && !up; ++i) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        up = probe.waitForConnected(200);
        if (!up)
            QThread::msleep(50);
    }
    ASSERT_TRUE(up);
    server.waitForReadyRead(2000);
    const QString banner = QString::fromUtf8(server.readAllStandardOutput());
    ASSERT_TRUE(banner.contains(QStringLiteral("up to %1 connections").arg(kCap))) << banner.toStdString();
    const qint64 pid = server.processId();
    const std::string busiMsg = postRequest("/hmu", kAuthDocument, "application/X-aims-BusiMsg");
    EXPECT_EQ(statusOf(exchangeWithin(port, busiMsg, 2000)), 200);
    QThread::msleep(1500);
    const long idle = memoryOf(pid).first;

    // The flood: 20 bytes of a 1 MiB body every 100 ms on each connection
    // (200 B/s, above the minimum rate); a client the stand-in cuts comes
    // back at once, so newcomers keep pushing the slowest out.
    const std::string head = "POST /hmu HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/X-aims-BusiMsg\r\n"
                             "Content-Length: 1048576\r\n\r\n";
    const std::string drip(20, 'x');
    const auto startSlow = [&] {
        const int fd = connectTo(port);
        if (fd >= 0 && !sendAll(fd, head.data(), head.size())) {
            ::close(fd);
            return -1;
        }
        return fd;
    };
    std::vector<int> flood;
    for (int i = 0; i < kFlood; ++i)
        flood.push_back(startSlow());
    std::atomic<bool> flooding{true};
    int cut = 0;
    std::thread dripper([&] {
        while (flooding.load()) {
            for (int& fd : flood) {
                if (fd >= 0 && !closedByPeer(fd)
                    && ::send(fd, drip.data(), drip.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0)
                    continue;
                if (fd >= 0) {
                    ::close(fd);
                    ++cut;
                }
                fd = startSlow();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    std::atomic<int> answered{0};
    std::vector<std::thread> fast;
    const auto floodEnds = Clock::now() + kFloodTime;
    for (int c = 0; c < kFastClients; ++c) {
        fast.emplace_back([&] {
            while (Clock::now() < floodEnds)
                if (statusOf(exchangeWithin(port, busiMsg, 5000)) == 200)
                    ++answered;
        });
    }
    for (auto& t : fast)
        t.join();
    flooding = false;
    dripper.join();
    for (const int fd : flood)
        if (fd >= 0)
            ::close(fd);
    QThread::msleep(3000);
    const auto [after, peak] = memoryOf(pid);
    std::cout << "[ memory ] flood of " << kFlood << " slow bodies at a cap of " << kCap << " (" << cut
              << " cut), " << answered.load() << " requests answered beside it: idle " << idle << " KiB, peak "
              << peak << " KiB, 3 s after " << after << " KiB" << std::endl;
    EXPECT_GT(cut, 0) << "the flood never reached the cap";
    EXPECT_GT(answered.load(), 0);
    EXPECT_GT(idle, 0);
    EXPECT_LE(after, 2 * idle);
    EXPECT_LE(after - idle, (peak - idle) / 2) << "the flood's memory stayed";
    server.terminate();
    EXPECT_TRUE(server.waitForFinished(10000));
}

} // namespace
