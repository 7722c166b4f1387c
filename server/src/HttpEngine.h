// The HTTP side of the stand-in's ports, on the event loop of Boost.Asio:
// every connection is owned by a loop in every phase of every request (the
// head, the body, the reply), and no thread waits for a client. A fixed
// pool of workers does only the CPU and disk work of a complete request
// (parse the document, store the upload, build the reply); what is cheaper
// to answer than to hand over (a small file, the download target, a fixed
// page) is answered on the loop itself.
//
//  - Heads are checked as their bytes arrive (checkRequestHead): a malformed
//    head is refused with a 4xx at once, a head not complete within its
//    deadline with 408.
//  - Bodies go to memory or an unlinked spool file as they arrive (chunked
//    ones through ChunkedBody); a body slower than the minimum rate, or not
//    complete within its deadline, is answered 408, malformed chunked
//    framing 400.
//  - Replies are written as fast as the client takes them, from memory,
//    from a file or from the download pattern; a client that takes less
//    than the minimum rate (counted by what its kernel acknowledged) is cut.
//  - At the connection cap the slowest connection gives way to a newcomer.
//
// The phases are types of their own (ConnectionPhases.h); the minimum rate
// and the choice at the cap are judged in one place (RateJudge.h).
#pragma once

#include "ReplyPlan.h"
#include "RequestHead.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace plenvix::server {

struct IncomingRequest;

struct EngineLimits {
    // From the connection (or the first byte of a kept-alive one's next
    // request) to the end of the head.
    std::chrono::milliseconds headDeadline{10000};
    // A kept-alive connection without a byte of its next request is closed.
    std::chrono::milliseconds idleDeadline{10000};
    // From the end of the head to the end of the body.
    std::chrono::milliseconds bodyDeadline{120000};
    // A complete request waiting for a worker (or a large-body worker).
    std::chrono::milliseconds queueDeadline{120000};
    // A body in progress, or a reply waiting for the client, that moves
    // fewer than minRateBytes in any minRateWindow is cut.
    std::size_t minRateBytes = 1024;
    std::chrono::milliseconds minRateWindow{10000};
    // What is read and dropped after a reply that closes the connection.
    std::chrono::milliseconds drainTime{2000};
    std::size_t loops = 4;             // event loop threads
    std::size_t workers = 16;          // worker threads
    std::size_t largeWorkers = 4;      // of them, at most this many work on large (spooled) bodies
    // Held at once; past it the connection that has moved the fewest bytes
    // for its age gives way (RateJudge).
    std::size_t maxConnections = 3072;
    // Bodies are kept in memory up to 1 MiB each while the bytes of all
    // bodies in memory stay under this sum; past it a body goes on in its
    // spool file.
    std::size_t bodyMemoryBudget = 96u << 20;
    RequestHeadLimits head;
};

class HttpEngine {
public:
    // Answers a complete request (on a worker).
    using Answer = std::function<ReplyPlan(IncomingRequest& request)>;
    // Whether a request's body is only counted (not kept).
    using CountedOnly = std::function<bool(const std::string& method, const std::string& target, bool complaintPort)>;
    // Whether a complete request is answered on the loop that read it
    // (Answer never waits for it), not by a worker.
    using OnLoop = std::function<bool(const IncomingRequest& request)>;

    HttpEngine(EngineLimits limits, Answer answer, CountedOnly countedOnly, OnLoop onLoop, std::string spoolFolder,
               std::size_t maxBodyBytes);
    ~HttpEngine();
    HttpEngine(const HttpEngine&) = delete;
    HttpEngine& operator=(const HttpEngine&) = delete;

    // Opens a listening port (before start); port 0 picks a free one. The
    // port bound, or -1 with the reason.
    int listen(const std::string& address, int port, bool complaintPort, std::string* error);
    void start();
    // Closes the ports and every connection, ends delays and pauses, and
    // joins every thread.
    void stop();

    const EngineLimits& limits() const;

    // The engine's state, shared with its connections (HttpEngine.cpp).
    struct Impl;

private:
    std::unique_ptr<Impl> m;
};

} // namespace plenvix::server
