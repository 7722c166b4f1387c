// The phases of a connection of the stand-in, each its own type under the
// connection (HttpEngine.cpp), which owns the socket, the deadlines and the
// waits:
//
//  - HeadReader: the request head as its bytes arrive, checked
//    (checkRequestHead) and then read into a request;
//  - BodyReader: the body as it arrives, into memory or its spool file
//    (chunked ones through ChunkedBody), counted only for the targets that
//    keep none;
//  - ReplyWriter: a reply plan onto the socket, as much as the socket takes
//    at a time, from memory, a file or the download pattern (sendfile).
//
// None of them waits: each takes or gives what is there and says what comes
// next. Their pace is judged in one place, RateJudge.
#pragma once

#include "ChunkedBody.h"
#include "ReplyPlan.h"
#include "RequestHandler.h"
#include "RequestHead.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace plenvix::server {

// What a connection knows of itself, for the requests it reads.
struct ConnectionInfo {
    bool complaintPort = false;
    int localPort = 0;
    std::string clientHost;
};

class HeadReader {
public:
    struct Outcome {
        enum class State { Incomplete, Bad, Ready };
        State state = State::Incomplete;
        int status = 0;      // Bad: the refusal
        std::string reason;  // Bad
        std::unique_ptr<IncomingRequest> request; // Ready: the request without its body
        RequestHead head;    // Ready: how the body is framed, how many bytes the head took
    };
    // Reads the head from the bytes received so far.
    static Outcome read(std::string_view bytes, const RequestHeadLimits& limits, const ConnectionInfo& info);
};

// Bytes of the engine's budget for bodies in memory that one body holds,
// given back when it goes.
class BodyMemory {
public:
    BodyMemory() = default;
    ~BodyMemory() { release(); }
    BodyMemory(const BodyMemory&) = delete;
    BodyMemory& operator=(const BodyMemory&) = delete;

    // Takes n more bytes of the budget, unless that passes it.
    bool reserve(std::atomic<std::size_t>& pool, std::size_t budget, std::size_t n);
    void release();

private:
    std::atomic<std::size_t>* m_pool = nullptr;
    std::size_t m_bytes = 0;
};

class BodyReader {
public:
    struct Settings {
        std::atomic<std::size_t>* memoryPool = nullptr; // bytes of all bodies in memory
        std::size_t memoryBudget = 96u << 20;
        std::string spoolFolder;
        std::size_t maxBodyBytes = 64u << 20;           // kept bodies past it: 413
    };

    // A request whose head was read; countedOnly: its body is counted, not kept.
    void begin(std::unique_ptr<IncomingRequest> request, const RequestHead& head, bool countedOnly,
               const Settings& settings);
    // Takes what it can of the bytes; used tells how many. How reading
    // ended once it did, nothing while the body goes on.
    std::optional<BodyRead> feed(const char* data, std::size_t n, std::size_t& used);
    // The client closed its side.
    BodyRead clientClosed() const;
    // The request with its body and how reading it went (TooLarge for a
    // complete body past the bound, NotStored when its spool file failed).
    std::unique_ptr<IncomingRequest> finish(BodyRead read);
    BodyMemory& memory() { return m_memory; }

private:
    enum class Framing { None, Length, Chunked, ToClose };
    void take(const char* data, std::size_t n);

    Settings m_settings;
    std::unique_ptr<IncomingRequest> m_request;
    Framing m_framing = Framing::None;
    std::uint64_t m_left = 0;
    std::unique_ptr<ChunkedBody> m_chunks;
    bool m_countedOnly = false;
    bool m_overflow = false;
    bool m_stored = true;
    BodyMemory m_memory;
};

class ReplyWriter {
public:
    enum class Step {
        Blocked, // the socket takes no more now: wait until it has room
        Yield,   // a few megabytes went: others get their turn, then write again
        Pause,   // a scripted pause before the next piece (pause())
        Done,    // every byte is out
        Failed,  // the connection broke, or a served file shrank
    };

    void begin(ReplyPlan plan);
    const ReplyPlan& plan() const { return m_plan; }
    // Whether the plan goes out in one gathered write: bytes from memory
    // only, no pause, at most one write's worth.
    bool gathered() const;
    // Writes what the socket takes now.
    Step write(int fd);
    std::chrono::milliseconds pause() const { return m_pause; }
    // The reply is over: the last partial segment goes, the plan is dropped.
    void end(int fd);

    // Bytes sent on this connection that were not part of a plan (100 Continue).
    void sentAside(std::size_t n) { m_sent += n; }
    // Bytes handed to the kernel on this connection, and of them those the
    // client's kernel acknowledged (they left the send queue).
    std::uint64_t sent() const { return m_sent; }
    std::uint64_t taken(int fd) const;
    // Whether the client's kernel announces no room in its receive buffer
    // (a window of zero: the buffer is full and its reader has not yet
    // taken enough of it to reopen it); nothing when the kernel does not
    // tell the window.
    std::optional<bool> clientFull(int fd) const;

private:
    Step sendFile(int fd, std::size_t& budget);
    Step writeBytes(int fd, std::size_t& budget);
    void advance(std::uint64_t n);
    void cork(int fd, bool on);
    // Whether a segment sent by sendfile comes before the next pause.
    bool fileBeforePause() const;

    ReplyPlan m_plan;
    std::size_t m_segment = 0;
    std::uint64_t m_offset = 0;
    std::chrono::milliseconds m_pause{0};
    bool m_corked = false;
    std::uint64_t m_sent = 0;
};

} // namespace plenvix::server
