#include "HttpEngine.h"

#include "ChunkedBody.h"
#include "ReplyDelivery.h"
#include "RequestHandler.h"

#include <Poco/Net/HTTPRequest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <malloc.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sstream>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <thread>
#include <unordered_map>
#include <vector>

namespace plenvix::server {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

namespace {

// Bytes read from a connection at a time; a head (at most 16 KiB and a few
// blank lines before it) always fits.
constexpr std::size_t kInputBytes = 32u << 10;
// Bytes handed to the kernel in one write or sendfile call at most.
constexpr std::size_t kWriteBytes = 1u << 20;
// What the upload-rate target and the request record keep of a body.
constexpr std::size_t kSampleBytes = 64u << 10;
// How often each loop looks at its connections' deadlines.
constexpr auto kTick = std::chrono::milliseconds(100);

// The workers: a fixed pool that takes complete requests, small ones
// first; large ones (bodies in a spool file) take one of a few slots.
class WorkerPool {
public:
    using Job = std::function<void(bool late)>; // late: it waited past the queue deadline

    void start(std::size_t workers, std::size_t largeSlots, std::chrono::milliseconds queueDeadline)
    {
        m_largeSlots = std::max<std::size_t>(1, largeSlots);
        m_queueDeadline = queueDeadline;
        m_stopping = false;
        for (std::size_t i = 0; i < std::max<std::size_t>(1, workers); ++i)
            m_threads.emplace_back([this] { work(); });
    }
    void submit(bool large, Job job)
    {
        {
            std::lock_guard guard(m_mutex);
            (large ? m_large : m_small).push_back({Clock::now(), std::move(job)});
        }
        m_changed.notify_one();
    }
    // Drops the jobs still waiting and joins the workers once their jobs end.
    void stop()
    {
        {
            std::lock_guard guard(m_mutex);
            m_stopping = true;
            m_small.clear();
            m_large.clear();
        }
        m_changed.notify_all();
        for (auto& t : m_threads)
            t.join();
        m_threads.clear();
    }

private:
    struct Entry {
        Clock::time_point since;
        Job job;
    };
    void work()
    {
        for (;;) {
            Entry entry;
            bool large = false;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] {
                    return m_stopping || !m_small.empty() || (!m_large.empty() && m_busyLarge < m_largeSlots);
                });
                if (m_stopping)
                    return;
                if (!m_small.empty()) {
                    entry = std::move(m_small.front());
                    m_small.pop_front();
                } else {
                    entry = std::move(m_large.front());
                    m_large.pop_front();
                    large = true;
                    ++m_busyLarge;
                }
            }
            try {
                entry.job(Clock::now() - entry.since > m_queueDeadline);
            } catch (...) {
            }
            entry.job = nullptr;
            if (large) {
                {
                    std::lock_guard guard(m_mutex);
                    --m_busyLarge;
                }
                m_changed.notify_all();
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Entry> m_small;
    std::deque<Entry> m_large;
    std::size_t m_busyLarge = 0;
    std::size_t m_largeSlots = 4;
    std::chrono::milliseconds m_queueDeadline{120000};
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

class Connection;

struct Loop {
    asio::io_context io{1};
    asio::steady_timer tick{io};
    std::thread thread;
    std::unordered_map<Connection*, std::shared_ptr<Connection>> connections;
};

} // namespace

struct HttpEngine::Impl {
    EngineLimits limits;
    Answer answer;
    CountedOnly countedOnly;
    std::string spoolFolder;
    std::size_t maxBodyBytes = 0;
    std::vector<std::unique_ptr<Loop>> loops;
    struct Port {
        std::unique_ptr<tcp::acceptor> acceptor;
        bool complaint = false;
        int number = 0;
        std::unique_ptr<asio::steady_timer> retry;
    };
    std::vector<Port> ports;
    std::size_t nextLoop = 0;
    WorkerPool pool;
    std::atomic<std::size_t> bodyMemory{0};
    std::atomic<bool> stopping{false};
    bool started = false;

    void accept(Port& port);
    void onTick(Loop& loop);
};

namespace {

class Connection : public std::enable_shared_from_this<Connection> {
public:
    enum class Phase { Head, Idle, Body, Queued, Reply, Draining, Closed };

    Connection(HttpEngine::Impl& engine, Loop& loop, tcp::socket socket, bool complaint, int localPort)
        : m_engine(engine), m_loop(loop), m_socket(std::move(socket)), m_timer(loop.io), m_complaint(complaint),
          m_localPort(localPort)
    {
    }

    Phase phase() const { return m_phase; }
    Clock::time_point since() const { return m_since; }

    void start()
    {
        error_code ec;
        // (no TCP_NODELAY: a reply goes out in one write or as a long stream)
        m_socket.native_non_blocking(true, ec);
        const auto remote = m_socket.remote_endpoint(ec);
        if (!ec)
            m_clientHost = remote.address().to_string();
        enterHead(Phase::Head);
        arm();
    }

    void tick(Clock::time_point now)
    {
        switch (m_phase) {
        case Phase::Head:
            if (now >= m_deadline)
                refuse(408, "request head not complete in time");
            break;
        case Phase::Idle:
        case Phase::Draining:
            if (now >= m_deadline)
                close();
            break;
        case Phase::Body:
            if (now >= m_deadline || !rateHolds(now))
                finishBody(BodyRead::TimedOut);
            break;
        case Phase::Reply:
            // A client that stops taking the reply is cut.
            if (m_writing && !rateHolds(now))
                cut();
            break;
        case Phase::Queued:
        case Phase::Closed:
            break;
        }
    }

    // Closes at once, dropping what the kernel still holds for the client:
    // a reset instead of a close that would wait for it.
    void cut()
    {
        error_code ec;
        m_socket.set_option(asio::socket_base::linger(true, 0), ec);
        m_socket.close(ec);
        close();
    }

    void close()
    {
        if (m_phase == Phase::Closed)
            return;
        const auto self = shared_from_this();
        m_phase = Phase::Closed;
        error_code ec;
        m_socket.shutdown(tcp::socket::shutdown_both, ec);
        m_socket.close(ec);
        m_timer.cancel();
        releaseMemory();
        m_loop.connections.erase(this);
    }

    // The reply a worker made for the request.
    void startReply(ReplyPlan plan)
    {
        if (m_phase == Phase::Closed)
            return;
        m_plan = std::move(plan);
        m_segment = 0;
        m_offset = 0;
        m_phase = Phase::Reply;
        if (m_plan.delay.count() > 0) {
            m_timer.expires_after(m_plan.delay);
            m_timer.async_wait([self = shared_from_this()](const error_code& ec) {
                if (!ec)
                    self->writeNext();
            });
            return;
        }
        writeNext();
    }

private:
    enum class Framing { None, Length, Chunked, ToClose };

    void enterHead(Phase phase)
    {
        m_phase = phase;
        m_since = Clock::now();
        m_deadline = m_since + (phase == Phase::Idle ? m_engine.limits.idleDeadline : m_engine.limits.headDeadline);
    }

    void watchRate(bool on)
    {
        if (on && !m_rateWatched) {
            m_windowStart = Clock::now();
            m_windowMark = m_progress;
        }
        m_rateWatched = on;
    }

    // Whether the bytes of the current window reach the minimum rate.
    bool rateHolds(Clock::time_point now)
    {
        if (!m_rateWatched || now - m_windowStart < m_engine.limits.minRateWindow)
            return true;
        if (m_progress - m_windowMark < m_engine.limits.minRateBytes)
            return false;
        m_windowStart = now;
        m_windowMark = m_progress;
        return true;
    }

    void arm()
    {
        if (m_reading || m_phase == Phase::Closed || m_phase == Phase::Queued || m_phase == Phase::Reply)
            return;
        if (m_in.size() < kInputBytes)
            m_in.resize(kInputBytes);
        if (m_inLen >= m_in.size())
            return;
        m_reading = true;
        m_socket.async_read_some(asio::buffer(m_in.data() + m_inLen, m_in.size() - m_inLen),
                                 [self = shared_from_this()](const error_code& ec, std::size_t n) {
                                     self->onRead(ec, n);
                                 });
    }

    void onRead(const error_code& ec, std::size_t n)
    {
        m_reading = false;
        if (m_phase == Phase::Closed)
            return;
        if (ec) {
            if (ec == asio::error::eof && m_phase == Phase::Body) {
                // The client closed its side: a body that runs until then is
                // whole; one that stops short of its announced length, or
                // chunks that never ended, are cut off and never taken as
                // complete (the rate test's upload target only counts bytes,
                // and a client that ends its timed upload by closing is
                // counted as it came).
                const bool cutShort = (m_framing == Framing::Length && m_left > 0 && !m_countedOnly)
                                      || m_framing == Framing::Chunked;
                // No further request can come: the reply closes the connection.
                m_request->keepAlive = false;
                finishBody(cutShort ? BodyRead::Broken : BodyRead::Complete);
                return;
            }
            if (m_phase != Phase::Queued && m_phase != Phase::Reply)
                close();
            return;
        }
        m_progress += n;
        switch (m_phase) {
        case Phase::Head:
        case Phase::Idle:
            m_inLen += n;
            onHeadBytes();
            break;
        case Phase::Body:
            m_inLen += n;
            onBodyBytes();
            break;
        case Phase::Draining:
            arm(); // read and dropped
            break;
        default:
            break; // after a refusal or a cut body: dropped
        }
    }

    void consume(std::size_t n)
    {
        if (n >= m_inLen) {
            m_inLen = 0;
            return;
        }
        std::memmove(m_in.data(), m_in.data() + n, m_inLen - n);
        m_inLen -= n;
    }

    void onHeadBytes()
    {
        if (m_inLen == 0) {
            arm();
            return;
        }
        if (m_phase == Phase::Idle)
            enterHead(Phase::Head); // the next request begins: its head clock starts
        const std::string_view bytes(m_in.data(), m_inLen);
        const RequestHead head = checkRequestHead(bytes, m_engine.limits.head);
        if (head.state == RequestHead::State::Bad) {
            refuse(head.status, head.reason);
            return;
        }
        if (head.state == RequestHead::State::Incomplete) {
            arm();
            return;
        }
        auto request = std::make_unique<IncomingRequest>();
        try {
            // The fields as the HTTP library reads them, from the head that
            // passed the checks above.
            Poco::Net::HTTPRequest parsed;
            std::istringstream in(std::string(bytes.substr(head.skipped, head.headBytes - head.skipped)));
            parsed.read(in);
            request->method = parsed.getMethod();
            request->uri = parsed.getURI();
            request->version = parsed.getVersion();
            request->keepAlive = parsed.getKeepAlive();
            for (const auto& field : parsed)
                request->headers.emplace_back(field.first, field.second);
        } catch (...) {
            refuse(400, "malformed request head");
            return;
        }
        request->complaintPort = m_complaint;
        request->localPort = m_localPort;
        request->clientHost = m_clientHost;
        consume(head.headBytes);

        m_request = std::move(request);
        m_framing = head.chunked             ? Framing::Chunked
                    : head.contentLength > 0 ? Framing::Length
                    : head.readsToClose      ? Framing::ToClose
                                             : Framing::None;
        m_left = head.contentLength;
        m_countedOnly = m_engine.countedOnly(m_request->method, m_request->uri, m_complaint);
        m_overflow = false;
        m_stored = true;
        m_chunks.reset();
        if (m_framing == Framing::Chunked)
            m_chunks = std::make_unique<ChunkedBody>();
        RequestBody& body = m_request->body;
        body.setSpoolFolder(m_engine.spoolFolder);
        if (head.expectContinue) {
            static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
            // The send buffer of a connection whose request just came is empty.
            [[maybe_unused]] const auto sent =
                ::send(m_socket.native_handle(), kContinue, sizeof kContinue - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
        }
        m_phase = Phase::Body;
        m_deadline = Clock::now() + m_engine.limits.bodyDeadline;
        m_rateWatched = false;
        watchRate(true);
        onBodyBytes();
    }

    // Keeps (or counts) body bytes as the upload target and the kinds need them.
    void take(const char* data, std::size_t n)
    {
        IncomingRequest& request = *m_request;
        request.bodySize += n;
        if (request.sample.size() < kSampleBytes)
            request.sample.append(data, std::min(n, kSampleBytes - request.sample.size()));
        if (m_countedOnly)
            return;
        if (request.bodySize > m_engine.maxBodyBytes)
            m_overflow = true;
        if (m_overflow || !m_stored)
            return;
        RequestBody& body = request.body;
        if (!body.spooled() && body.size() + n <= RequestBody::kMemoryBytes) {
            // Kept in memory while the bodies in memory stay under their
            // budget; past it this one goes to its spool file.
            if (m_engine.bodyMemory.fetch_add(n) + n > m_engine.limits.bodyMemoryBudget) {
                m_engine.bodyMemory.fetch_sub(n);
                body.setMemoryBytes(0);
            } else {
                m_reserved += n;
            }
        }
        m_stored = body.append(data, n);
        if (body.spooled())
            releaseMemory();
    }

    void onBodyBytes()
    {
        switch (m_framing) {
        case Framing::None:
            finishBody(BodyRead::Complete);
            return;
        case Framing::Length: {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(m_left, m_inLen));
            take(m_in.data(), n);
            consume(n);
            m_left -= n;
            if (m_left == 0) {
                finishBody(BodyRead::Complete);
                return;
            }
            break;
        }
        case Framing::ToClose:
            take(m_in.data(), m_inLen);
            m_inLen = 0;
            break;
        case Framing::Chunked: {
            std::size_t used = 0;
            const ChunkedBody::State state = m_chunks->feed(
                std::string_view(m_in.data(), m_inLen), used, [this](const char* data, std::size_t n) { take(data, n); });
            consume(used);
            if (state == ChunkedBody::State::Done) {
                finishBody(BodyRead::Complete);
                return;
            }
            if (state == ChunkedBody::State::Bad || m_inLen >= kInputBytes) {
                finishBody(BodyRead::Broken); // a chunk line longer than the input holds is no framing either
                return;
            }
            break;
        }
        }
        arm();
    }

    void finishBody(BodyRead read)
    {
        m_phase = Phase::Queued;
        watchRate(false);
        m_chunks.reset();
        IncomingRequest& request = *m_request;
        request.bodyRead = read == BodyRead::Complete && m_overflow  ? BodyRead::TooLarge
                           : read == BodyRead::Complete && !m_stored ? BodyRead::NotStored
                                                                     : read;
        if (read != BodyRead::Complete)
            m_inLen = 0; // what comes after a broken body is no request
        const bool large = request.body.size() > RequestBody::kMemoryBytes;
        auto self = shared_from_this();
        m_engine.pool.submit(large, [self](bool late) { self->work(late); });
    }

    // On a worker: the answer to the whole request.
    void work(bool late)
    {
        ReplyPlan plan;
        if (late) {
            plan.segments.push_back(ReplySegment::text(plainRefusal(503, "server busy, try again later")));
            plan.status = 503;
        } else {
            try {
                plan = m_engine.answer(*m_request);
            } catch (...) {
                plan = {};
                plan.segments.push_back(ReplySegment::text(plainRefusal(500, "internal error")));
                plan.status = 500;
            }
        }
        // The body's memory and spool file go before the reply goes out; a
        // large body passed through buffers of its own, and what the heap
        // holds free afterwards goes back to the system.
        const bool large = m_request->body.size() > RequestBody::kMemoryBytes;
        m_request.reset();
        releaseMemory();
        if (large)
            malloc_trim(0);
        asio::post(m_loop.io, [self = shared_from_this(), plan = std::move(plan)]() mutable {
            self->startReply(std::move(plan));
        });
    }

    void releaseMemory()
    {
        if (m_reserved > 0)
            m_engine.bodyMemory.fetch_sub(m_reserved);
        m_reserved = 0;
    }

    void refuse(int status, const std::string& reason)
    {
        m_request.reset();
        m_inLen = 0;
        ReplyPlan plan;
        plan.status = status;
        plan.segments.push_back(ReplySegment::text(plainRefusal(status, reason)));
        plan.after = ReplyPlan::After::Drain;
        startReply(std::move(plan));
    }

    // Writes the plan's segments from where it stands.
    // After a write or a wait for room finished: whether the reply goes on
    // (the connection is still in its reply and the socket took no error;
    // on an error it is closed).
    bool replyGoesOn(const error_code& ec)
    {
        m_writing = false;
        if (m_phase != Phase::Reply)
            return false;
        if (ec) {
            close();
            return false;
        }
        return true;
    }

    void writeNext()
    {
        if (m_phase != Phase::Reply)
            return;
        while (m_segment < m_plan.segments.size()) {
            const ReplySegment& s = m_plan.segments[m_segment];
            if (s.kind == ReplySegment::Kind::Pause) {
                watchRate(false);
                ++m_segment;
                m_offset = 0;
                m_timer.expires_after(s.pause);
                m_timer.async_wait([self = shared_from_this()](const error_code& ec) {
                    if (!ec)
                        self->writeNext();
                });
                return;
            }
            // Files, and the pattern from its file in memory, go by sendfile.
            if (s.kind == ReplySegment::Kind::File
                || (s.kind == ReplySegment::Kind::Pattern && m_offset == 0 && patternFile() >= 0)) {
                sendFile();
                return;
            }
            break;
        }
        if (m_segment >= m_plan.segments.size()) {
            afterReply();
            return;
        }
        // The bytes from memory and the pattern up to the next pause or file, in one write.
        std::vector<asio::const_buffer> buffers;
        std::size_t total = 0;
        std::uint64_t offset = m_offset;
        for (std::size_t i = m_segment; i < m_plan.segments.size() && total < kWriteBytes && buffers.size() < 64; ++i) {
            const ReplySegment& s = m_plan.segments[i];
            if (s.kind == ReplySegment::Kind::Bytes) {
                buffers.emplace_back(s.bytes.data() + offset, s.bytes.size() - offset);
                total += s.bytes.size() - offset;
            } else if (s.kind == ReplySegment::Kind::Pattern && (i == m_segment || patternFile() < 0)) {
                std::uint64_t at = s.from + offset;
                while (at < s.to && total < kWriteBytes && buffers.size() < 64) {
                    const std::size_t in = static_cast<std::size_t>(at % kPatternBlockBytes);
                    const std::size_t n =
                        static_cast<std::size_t>(std::min<std::uint64_t>(s.to - at, kPatternBlockBytes - in));
                    buffers.emplace_back(patternBlock() + in, n);
                    total += n;
                    at += n;
                }
                if (at < s.to)
                    break;
            } else {
                break;
            }
            offset = 0;
        }
        if (total == 0) {
            ++m_segment;
            m_offset = 0;
            writeNext();
            return;
        }
        m_writing = true;
        watchRate(true);
        m_socket.async_write_some(buffers, [self = shared_from_this()](const error_code& ec, std::size_t n) {
            if (!self->replyGoesOn(ec))
                return;
            self->m_progress += n;
            self->advance(n);
            self->writeNext();
        });
        if (m_inLen == 0 && !m_reading)
            std::vector<char>().swap(m_in); // a long reply holds no input buffer
    }

    void advance(std::uint64_t n)
    {
        while (n > 0 && m_segment < m_plan.segments.size()) {
            const ReplySegment& s = m_plan.segments[m_segment];
            const std::uint64_t size = s.kind == ReplySegment::Kind::Bytes ? s.bytes.size() : s.to - s.from;
            const std::uint64_t step = std::min(n, size - m_offset);
            m_offset += step;
            n -= step;
            if (m_offset == size) {
                ++m_segment;
                m_offset = 0;
            }
        }
    }

    // A file segment, or the pattern: straight from the file (or the
    // pattern's file in memory) to the socket, as fast as the client takes it.
    void sendFile()
    {
        const ReplySegment& s = m_plan.segments[m_segment];
        const bool pattern = s.kind == ReplySegment::Kind::Pattern;
        const int fd = pattern ? patternFile() : s.file->fd();
        if (!m_corked) {
            // Full segments only while a long body streams (as sendfile
            // servers do); the end of the piece lets the last one go.
            const int on = 1;
            m_corked = ::setsockopt(m_socket.native_handle(), IPPROTO_TCP, TCP_CORK, &on, sizeof on) == 0;
        }
        std::size_t sentNow = 0;
        while (sentNow < 4 * kWriteBytes) {
            const std::uint64_t left = s.to - s.from - m_offset;
            off_t at = static_cast<off_t>(s.from + m_offset);
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kWriteBytes));
            if (pattern) {
                // Byte i of the pattern is byte i % block of its file.
                at = static_cast<off_t>((s.from + m_offset) % kPatternBlockBytes);
                n = std::min<std::size_t>(n, kPatternFileBytes - static_cast<std::size_t>(at));
            }
            const ssize_t w = ::sendfile(m_socket.native_handle(), fd, &at, n);
            if (w > 0) {
                m_offset += static_cast<std::uint64_t>(w);
                m_progress += static_cast<std::uint64_t>(w);
                sentNow += static_cast<std::size_t>(w);
                if (s.from + m_offset >= s.to) {
                    uncork();
                    ++m_segment;
                    m_offset = 0;
                    writeNext();
                    return;
                }
                continue;
            }
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                m_writing = true;
                watchRate(true);
                m_socket.async_wait(tcp::socket::wait_write, [self = shared_from_this()](const error_code& ec) {
                    if (!self->replyGoesOn(ec))
                        return;
                    self->sendFile();
                });
                return;
            }
            close(); // the file shrank, or the connection broke
            return;
        }
        // Others get their turn before the next megabytes.
        asio::post(m_loop.io, [self = shared_from_this()] {
            if (self->m_phase == Phase::Reply)
                self->sendFile();
        });
    }

    // Lets the last partial segment of a streamed body go.
    void uncork()
    {
        if (m_corked) {
            const int off = 0;
            ::setsockopt(m_socket.native_handle(), IPPROTO_TCP, TCP_CORK, &off, sizeof off);
            m_corked = false;
        }
    }

    void afterReply()
    {
        watchRate(false);
        uncork();
        const ReplyPlan::After after = m_plan.after;
        m_plan = {};
        if (after == ReplyPlan::After::KeepAlive && !m_engine.stopping) {
            enterHead(Phase::Idle);
            onHeadBytes(); // a request that came with the last one goes on at once
            return;
        }
        if (after == ReplyPlan::After::Drain && !m_engine.stopping) {
            error_code ec;
            m_socket.shutdown(tcp::socket::shutdown_send, ec);
            m_phase = Phase::Draining;
            m_deadline = Clock::now() + m_engine.limits.drainTime;
            m_inLen = 0;
            arm();
            return;
        }
        close();
    }

    HttpEngine::Impl& m_engine;
    Loop& m_loop;
    tcp::socket m_socket;
    asio::steady_timer m_timer;
    bool m_complaint = false;
    int m_localPort = 0;
    std::string m_clientHost;

    Phase m_phase = Phase::Head;
    Clock::time_point m_since;
    Clock::time_point m_deadline;
    std::vector<char> m_in;
    std::size_t m_inLen = 0;
    bool m_reading = false;
    bool m_writing = false;
    bool m_corked = false;

    // The minimum rate: bytes moved, and the window they are counted in.
    std::uint64_t m_progress = 0;
    bool m_rateWatched = false;
    Clock::time_point m_windowStart;
    std::uint64_t m_windowMark = 0;

    // The request whose body is coming.
    std::unique_ptr<IncomingRequest> m_request;
    Framing m_framing = Framing::None;
    std::uint64_t m_left = 0;
    std::unique_ptr<ChunkedBody> m_chunks;
    bool m_countedOnly = false;
    bool m_overflow = false;
    bool m_stored = true;
    std::size_t m_reserved = 0;

    // The reply going out.
    ReplyPlan m_plan;
    std::size_t m_segment = 0;
    std::uint64_t m_offset = 0;
};

} // namespace

void HttpEngine::Impl::accept(Port& port)
{
    Loop& target = *loops[nextLoop++ % loops.size()];
    port.acceptor->async_accept(target.io, [this, &port, &target](const error_code& ec, tcp::socket socket) {
        if (stopping || !port.acceptor->is_open())
            return;
        if (ec) {
            if (ec == asio::error::operation_aborted)
                return;
            // Out of descriptors or memory: the port is left alone a moment.
            port.retry->expires_after(std::chrono::milliseconds(100));
            port.retry->async_wait([this, &port](const error_code& e) {
                if (!e && !stopping)
                    accept(port);
            });
            return;
        }
        const bool complaint = port.complaint;
        const int localPort = port.number;
        asio::post(target.io, [this, &target, complaint, localPort, s = std::move(socket)]() mutable {
            const std::size_t cap = std::max<std::size_t>(1, limits.maxConnections / loops.size());
            if (target.connections.size() >= cap) {
                // Room is made by dropping the connection that has waited longest
                // for its head; when none waits for one, the newcomer goes.
                Connection* oldest = nullptr;
                for (const auto& [c, owner] : target.connections) {
                    const auto phase = c->phase();
                    if ((phase == Connection::Phase::Head || phase == Connection::Phase::Idle)
                        && (!oldest || c->since() < oldest->since()))
                        oldest = c;
                }
                if (!oldest) {
                    error_code e;
                    s.close(e);
                    return;
                }
                oldest->close();
            }
            auto connection = std::make_shared<Connection>(*this, target, std::move(s), complaint, localPort);
            target.connections.emplace(connection.get(), connection);
            connection->start();
        });
        accept(port);
    });
}

void HttpEngine::Impl::onTick(Loop& loop)
{
    const auto now = Clock::now();
    std::vector<std::shared_ptr<Connection>> all;
    all.reserve(loop.connections.size());
    for (const auto& [c, owner] : loop.connections)
        all.push_back(owner);
    for (const auto& c : all)
        c->tick(now);
    loop.tick.expires_after(kTick);
    loop.tick.async_wait([this, &loop](const error_code& ec) {
        if (!ec && !stopping)
            onTick(loop);
    });
}

HttpEngine::HttpEngine(EngineLimits limits, Answer answer, CountedOnly countedOnly, std::string spoolFolder,
                       std::size_t maxBodyBytes)
    : m(std::make_unique<Impl>())
{
    m->limits = limits;
    m->answer = std::move(answer);
    m->countedOnly = std::move(countedOnly);
    m->spoolFolder = std::move(spoolFolder);
    m->maxBodyBytes = maxBodyBytes;
    for (std::size_t i = 0; i < std::max<std::size_t>(1, limits.loops); ++i)
        m->loops.push_back(std::make_unique<Loop>());
}

HttpEngine::~HttpEngine()
{
    stop();
}

const EngineLimits& HttpEngine::limits() const
{
    return m->limits;
}

int HttpEngine::listen(const std::string& address, int port, bool complaintPort, std::string* error)
{
    try {
        asio::io_context& io = m->loops.front()->io;
        tcp::resolver resolver(io);
        const auto results = resolver.resolve(address, std::to_string(port),
                                              tcp::resolver::passive | tcp::resolver::numeric_service);
        const tcp::endpoint endpoint = results.begin()->endpoint();
        auto acceptor = std::make_unique<tcp::acceptor>(io);
        acceptor->open(endpoint.protocol());
        // Address reuse lets a restart bind past TIME_WAIT; port reuse stays
        // off, so a second server on a port in use fails instead of sharing it.
        acceptor->set_option(tcp::acceptor::reuse_address(true));
        acceptor->bind(endpoint);
        acceptor->listen(1024);
        Impl::Port p;
        p.number = acceptor->local_endpoint().port();
        p.acceptor = std::move(acceptor);
        p.complaint = complaintPort;
        p.retry = std::make_unique<asio::steady_timer>(io);
        m->ports.push_back(std::move(p));
        return m->ports.back().number;
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
        return -1;
    }
}

void HttpEngine::start()
{
    if (m->started)
        return;
    m->started = true;
    m->stopping = false;
    m->pool.start(m->limits.workers, m->limits.largeWorkers, m->limits.queueDeadline);
    for (auto& port : m->ports)
        asio::post(m->loops.front()->io, [this, &port] { m->accept(port); });
    for (auto& loop : m->loops) {
        Loop& l = *loop;
        asio::post(l.io, [this, &l] { m->onTick(l); });
        l.thread = std::thread([&l] {
            for (;;) {
                try {
                    l.io.run();
                    return;
                } catch (...) {
                    // A fault of one connection's handler: the loop goes on.
                }
            }
        });
    }
}

void HttpEngine::stop()
{
    if (!m || m->stopping.exchange(true))
        return;
    for (auto& loop : m->loops)
        loop->io.stop();
    for (auto& loop : m->loops)
        if (loop->thread.joinable())
            loop->thread.join();
    m->pool.stop();
    // Only this thread is left: the ports and connections close here.
    for (auto& port : m->ports) {
        error_code ec;
        port.acceptor->close(ec);
        port.retry->cancel();
    }
    for (auto& loop : m->loops) {
        std::vector<std::shared_ptr<Connection>> all;
        for (const auto& [c, owner] : loop->connections)
            all.push_back(owner);
        for (const auto& c : all)
            c->close();
        loop->tick.cancel();
    }
    m->ports.clear();
    // Handlers still queued hold their connections; they go with the loops.
    m->loops.clear();
}

} // namespace plenvix::server
