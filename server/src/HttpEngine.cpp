#include "HttpEngine.h"

#include "ConnectionPhases.h"
#include "RateJudge.h"
#include "ReplyDelivery.h"
#include "RequestHandler.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <limits>
#include <malloc.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace plenvix::server {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

namespace {

// Bytes read from a connection at a time: a connection starts with the
// first, enough for most heads, and grows to the second when a read fills
// it; a head (at most 16 KiB and a few blank lines before it) always fits.
constexpr std::size_t kFirstInputBytes = 4u << 10;
constexpr std::size_t kInputBytes = 32u << 10;
// How often each loop looks at its connections' deadlines.
constexpr auto kTick = std::chrono::milliseconds(100);
// The heap gives back what it holds free once this many connections
// closed since it last did (the input buffers of a crowd of slow clients),
// or when the last one closed, at most once a second.
constexpr std::size_t kTrimAfterClosed = 256;
constexpr auto kTrimEvery = std::chrono::seconds(1);
// Once the last connection is gone after at least this many closed, the
// workers are renewed (WorkerPool::renew), at most once in kRenewEvery.
constexpr std::size_t kRenewAfterClosed = 256;
constexpr auto kRenewEvery = std::chrono::seconds(5);
// The heap's thresholds. glibc gives the free top of a thread's heap back
// only once it passes the trim threshold, which by default rises with the
// largest block freed (an upload's body: megabytes), and malloc_trim leaves
// those tops alone: after a flood of slow clients the loops' heaps kept 2
// to 5 MiB of free tops resident. Fixed thresholds keep what is fast while
// busy (blocks up to 4 MiB from the heap, tops up to 4 MiB kept: a burst of
// 64 posts of 60 MiB is as fast as with the rising ones, where a threshold
// of 128 KiB at all times made it 1.7 times slower); once a crowd is gone
// the trim threshold drops to kIdleTrimBytes for a moment while each loop
// frees a block of kPokeBytes, which has glibc trim that loop's heap top.
constexpr int kMapBytes = 4 << 20;
constexpr int kTrimBytes = 4 << 20;
constexpr int kIdleTrimBytes = 128 << 10;
constexpr std::size_t kPokeBytes = 64u << 10; // glibc trims a heap when a free leaves this much together
// Boost.Asio keeps a small state record for every descriptor registered
// with a loop, in a pool that never gives a record back to the heap, only
// to the next descriptor. Left to grow one record per newcomer, a crowd's
// records land one by one between the newcomers' own buffers on the
// accepting loop's heap, and once the crowd is gone each keeps a page of
// that heap resident: after a flood of 3,100 slow clients at the cap, 3,100
// records of 176 bytes held 1,270 pages (5 MiB). Grown ahead of need in
// blocks of this many records made back to back, they lie side by side:
// after the same flood they held about 170 pages.
constexpr std::size_t kStateBlock = 128;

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
        const std::size_t count = std::max<std::size_t>(1, workers);
        m_threads.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            m_threads[i] = std::thread([this, i] { work(i, 0); });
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
    // Every worker hands its place to a new thread as soon as it has no
    // job; once all did, the heap gives back what it holds free. glibc
    // keeps in each thread a cache of the small blocks it freed last (up to
    // seven of each size) that malloc_trim cannot reach; the workers free
    // what the loops made for the requests, so after a crowd each worker's
    // cache holds some eighty blocks spread over the loops' heaps, each
    // keeping a page resident (3 to 4 MiB over 16 workers after a flood of
    // slow clients). A thread's cache goes back to the heap when it ends.
    // Whether workers of the last renewal are still to be replaced.
    bool renewing()
    {
        std::lock_guard guard(m_mutex);
        return m_renewing > 0;
    }
    void renew()
    {
        {
            std::lock_guard guard(m_mutex);
            if (m_stopping || m_threads.empty())
                return;
            ++m_generation;
            m_renewing = m_threads.size();
        }
        m_changed.notify_all();
    }

private:
    struct Entry {
        Clock::time_point since;
        Job job;
    };
    // The worker in place `slot`, started in `generation` of the pool.
    void work(std::size_t slot, std::uint64_t generation)
    {
        for (;;) {
            Entry entry;
            bool large = false;
            {
                std::unique_lock lock(m_mutex);
                const auto hasJob = [this] {
                    return !m_small.empty() || (!m_large.empty() && m_busyLarge < m_largeSlots);
                };
                m_changed.wait(lock, [&] { return m_stopping || hasJob() || generation != m_generation; });
                if (m_stopping)
                    return;
                if (!hasJob()) {
                    if (handOver(slot))
                        return;
                    // No new thread now: this one goes on, and counts as renewed.
                    generation = m_generation;
                    const bool last = m_renewing > 0 && --m_renewing == 0;
                    lock.unlock();
                    if (last)
                        malloc_trim(0);
                    continue;
                }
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

    // Under the lock: a new thread takes this worker's place and starts
    // once this one has ended (so it takes over its heap, not a new one);
    // false when no thread can be made now.
    bool handOver(std::size_t slot)
    {
        auto ending = std::make_shared<std::thread>(std::move(m_threads[slot]));
        try {
            m_threads[slot] = std::thread([this, slot, ending, generation = m_generation] {
                ending->join();
                renewed();
                work(slot, generation);
            });
        } catch (...) {
            m_threads[slot] = std::move(*ending);
            return false;
        }
        return true;
    }
    // A new worker whose predecessor ended: the last of a renewal trims.
    void renewed()
    {
        bool last = false;
        {
            std::lock_guard guard(m_mutex);
            last = m_renewing > 0 && --m_renewing == 0;
        }
        if (last)
            malloc_trim(0);
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Entry> m_small;
    std::deque<Entry> m_large;
    std::size_t m_busyLarge = 0;
    std::size_t m_largeSlots = 4;
    std::chrono::milliseconds m_queueDeadline{120000};
    bool m_stopping = false;
    std::uint64_t m_generation = 0; // renewals asked for
    std::size_t m_renewing = 0;     // workers of the last renewal still to be replaced
    std::vector<std::thread> m_threads;
};

class Connection;

struct Loop {
    asio::io_context io{1};
    asio::steady_timer tick{io};
    std::thread thread;
    std::unordered_map<Connection*, std::shared_ptr<Connection>> connections;
    std::atomic<std::size_t> count{0}; // connections.size(), for the other threads
    std::atomic<std::size_t> arriving{0}; // accepted for this loop, not yet admitted
    // Descriptor state records this loop's pool holds at least (on the
    // accepting thread only: reserveDescriptorStates).
    std::size_t reservedStates = 0;
};

} // namespace

struct HttpEngine::Impl {
    EngineLimits limits;
    Answer answer;
    CountedOnly countedOnly;
    OnLoop onLoop;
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
    std::atomic<std::size_t> connections{0}; // held by every loop together
    std::atomic<std::size_t> closedSinceTrim{0};
    Clock::time_point lastTrim;
    std::atomic<std::size_t> closedSinceRenewal{0};
    Clock::time_point lastRenewal;
    bool topsToGiveBack = false;           // after the renewal under way (loop 0 only)
    std::atomic<std::size_t> topsLeft{0};  // loops still to trim their heap's top
    std::atomic<bool> stopping{false};
    bool started = false;
    int nullFd = -1; // a descriptor the loops' pools are grown with (reserveDescriptorStates)

    void accept(Port& port);
    void reserveDescriptorStates(Loop& loop);
    void admit(Loop& loop, tcp::socket socket, bool complaint, int localPort);
    void connectionClosed(Loop& loop)
    {
        loop.count.fetch_sub(1);
        connections.fetch_sub(1);
        closedSinceTrim.fetch_add(1);
        closedSinceRenewal.fetch_add(1);
    }
    void onTick(Loop& loop);
    void giveBackTops();
};

namespace {

// One client connection: its socket, its deadlines and its waits. What it
// reads and writes in each phase is the work of that phase's own type
// (ConnectionPhases.h); how fast the client goes is judged by RateJudge.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    enum class Phase { Head, Idle, Body, Queued, Reply, Draining, Closed };

    Connection(HttpEngine::Impl& engine, Loop& loop, tcp::socket socket, bool complaint, int localPort)
        : m_engine(engine), m_loop(loop), m_socket(std::move(socket)), m_timer(loop.io)
    {
        m_info.complaintPort = complaint;
        m_info.localPort = localPort;
    }

    Phase phase() const { return m_phase; }
    const RateJudge& judge() const { return m_judge; }

    void start()
    {
        error_code ec;
        m_socket.native_non_blocking(true, ec);
        // Replies go out as soon as they are whole: a small reply's last
        // segment does not wait for the acknowledgement of the one before
        // (bodies by sendfile are corked with their head, ConnectionPhases).
        m_socket.set_option(tcp::no_delay(true), ec);
        const auto remote = m_socket.remote_endpoint(ec);
        if (!ec)
            m_info.clientHost = remote.address().to_string();
        m_judge.open(Clock::now(), {m_engine.limits.minRateBytes, m_engine.limits.minRateWindow});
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
            if (now >= m_deadline || !m_judge.holds(now))
                finishBody(BodyRead::TimedOut);
            break;
        case Phase::Reply:
            // A client that stops taking the reply is cut: what its kernel
            // acknowledged counts, not what went into the send buffer.
            m_judge.replyTaken(m_writer.taken(fd()));
            if (m_judgeFrom) {
                // The reply waits for room: once the client's buffer is full
                // (its kernel announces no room; where the kernel does not
                // tell, once it stops taking bytes at once; at the latest a
                // window after the first wait), what it took is its buffer,
                // and the client is judged from here. A pause in what it
                // takes is no full buffer: a corked reply waits for room
                // for a whole segment while the client still has some.
                const std::uint64_t taken = m_writer.taken(fd());
                const std::optional<bool> full = m_writer.clientFull(fd());
                if ((full ? *full : taken == m_takenLastTick)
                    || now >= *m_judgeFrom + m_engine.limits.minRateWindow) {
                    m_judgeFrom.reset();
                    m_judge.watch(RateJudge::Watch::Reply, now, taken - m_takenBefore);
                }
                m_takenLastTick = taken;
            }
            if (!m_judge.holds(now))
                cut();
            break;
        case Phase::Queued:
        case Phase::Closed:
            break;
        }
    }

    // Whether the connection may be closed for a newcomer at the cap: not
    // while a worker has its request, nor in a scripted delay or pause.
    bool mayGiveWay() const
    {
        switch (m_phase) {
        case Phase::Head:
        case Phase::Idle:
        case Phase::Body:
        case Phase::Draining:
            return true;
        case Phase::Reply:
            return m_judgeFrom || m_judge.watching() == RateJudge::Watch::Reply;
        case Phase::Queued:
        case Phase::Closed:
            return false;
        }
        return false;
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
        const bool queued = m_phase == Phase::Queued;
        m_phase = Phase::Closed;
        error_code ec;
        m_socket.shutdown(tcp::socket::shutdown_both, ec);
        m_socket.close(ec);
        m_timer.cancel();
        if (!queued)
            m_body.memory().release(); // a worker's request gives its memory back itself
        if (m_loop.connections.erase(this) > 0)
            m_engine.connectionClosed(m_loop);
    }

    // The reply a worker made for the request.
    void startReply(ReplyPlan plan)
    {
        if (m_phase == Phase::Closed)
            return;
        m_writer.begin(std::move(plan));
        m_phase = Phase::Reply;
        m_judge.watch(RateJudge::Watch::Off, Clock::now());
        m_judgeFrom.reset();
        // What the client had taken before the reply, which the reply's pace
        // is judged from once it waits for room. A small reply that goes in
        // one write nearly always leaves whole at once: it asks the kernel
        // only if it has to wait (writeReply), and then counts what was sent
        // before it as taken unless the kernel counts less.
        m_sentBefore = m_writer.sent();
        m_takenBeforeKnown = !m_writer.gathered() || m_writer.plan().delay.count() > 0;
        if (m_takenBeforeKnown)
            m_takenBefore = m_writer.taken(fd());
        if (m_writer.plan().delay.count() > 0) {
            m_timer.expires_after(m_writer.plan().delay);
            m_timer.async_wait([self = shared_from_this()](const error_code& ec) {
                if (!ec)
                    self->writeReply();
            });
            return;
        }
        writeReply();
    }

private:
    int fd() { return m_socket.native_handle(); }

    void enterHead(Phase phase)
    {
        m_phase = phase;
        m_deadline = Clock::now() + (phase == Phase::Idle ? m_engine.limits.idleDeadline : m_engine.limits.headDeadline);
    }

    void arm()
    {
        if (m_reading || m_phase == Phase::Closed || m_phase == Phase::Queued || m_phase == Phase::Reply)
            return;
        // The input starts small (most heads are short, and a slow client
        // holds little) and grows to kInputBytes when a read fills it.
        if (m_in.size() < kFirstInputBytes)
            m_in.resize(kFirstInputBytes);
        if (m_inputFilled && m_in.size() < kInputBytes)
            m_in.resize(kInputBytes);
        m_inputFilled = false;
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
                // No further request can come: the reply closes the connection.
                finishBody(m_body.clientClosed(), true);
                return;
            }
            if (m_phase != Phase::Queued && m_phase != Phase::Reply)
                close();
            return;
        }
        m_judge.received(n);
        m_inputFilled = m_inLen + n == m_in.size();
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
        HeadReader::Outcome head =
            HeadReader::read(std::string_view(m_in.data(), m_inLen), m_engine.limits.head, m_info);
        if (head.state == HeadReader::Outcome::State::Bad) {
            refuse(head.status, head.reason);
            return;
        }
        if (head.state == HeadReader::Outcome::State::Incomplete) {
            arm();
            return;
        }
        consume(head.head.headBytes);
        const bool countedOnly = m_engine.countedOnly(head.request->method, head.request->uri, m_info.complaintPort);
        BodyReader::Settings settings;
        settings.memoryPool = &m_engine.bodyMemory;
        settings.memoryBudget = m_engine.limits.bodyMemoryBudget;
        settings.spoolFolder = m_engine.spoolFolder;
        settings.maxBodyBytes = m_engine.maxBodyBytes;
        m_body.begin(std::move(head.request), head.head, countedOnly, settings);
        if (head.head.expectContinue) {
            static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
            // The send buffer of a connection whose request just came is empty.
            const auto sent = ::send(fd(), kContinue, sizeof kContinue - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent > 0)
                m_writer.sentAside(static_cast<std::size_t>(sent));
        }
        m_phase = Phase::Body;
        m_deadline = Clock::now() + m_engine.limits.bodyDeadline;
        m_judge.watch(RateJudge::Watch::Body, Clock::now());
        onBodyBytes();
    }

    void onBodyBytes()
    {
        std::size_t used = 0;
        const std::optional<BodyRead> read = m_body.feed(m_in.data(), m_inLen, used);
        consume(used);
        if (read) {
            finishBody(*read);
            return;
        }
        arm();
    }

    void finishBody(BodyRead read, bool clientClosed = false)
    {
        m_phase = Phase::Queued;
        m_judge.watch(RateJudge::Watch::Off, Clock::now());
        if (read != BodyRead::Complete)
            m_inLen = 0; // what comes after a broken body is no request
        m_request = m_body.finish(read);
        if (clientClosed)
            m_request->keepAlive = false;
        if (m_engine.onLoop && m_engine.onLoop(*m_request)) {
            // Answered here: handing it to a worker and its reply back would
            // cost more than the answer (two thread switches a request).
            startReply(answerNow());
            return;
        }
        const bool large = m_request->body.size() > RequestBody::kMemoryBytes;
        auto self = shared_from_this();
        m_engine.pool.submit(large, [self](bool late) { self->work(late); });
    }

    // The answer to the request in m_request; its body's memory and spool
    // file go before the reply goes out.
    ReplyPlan answerNow()
    {
        ReplyPlan plan;
        try {
            plan = m_engine.answer(*m_request);
        } catch (...) {
            plan = {};
            plan.segments.push_back(ReplySegment::text(plainRefusal(500, "internal error")));
            plan.status = 500;
        }
        m_request.reset();
        m_body.memory().release();
        return plan;
    }

    // On a worker: the answer to the whole request.
    void work(bool late)
    {
        // A large body passed through buffers of its own: once it is gone,
        // what the heap holds free goes back to the system.
        const bool large = m_request->body.size() > RequestBody::kMemoryBytes;
        ReplyPlan plan;
        if (late) {
            plan.segments.push_back(ReplySegment::text(plainRefusal(503, "server busy, try again later")));
            plan.status = 503;
            m_request.reset();
            m_body.memory().release();
        } else {
            plan = answerNow();
        }
        if (large)
            malloc_trim(0);
        asio::post(m_loop.io, [self = shared_from_this(), plan = std::move(plan)]() mutable {
            self->startReply(std::move(plan));
        });
    }

    void refuse(int status, const std::string& reason)
    {
        m_inLen = 0;
        ReplyPlan plan;
        plan.status = status;
        plan.segments.push_back(ReplySegment::text(plainRefusal(status, reason)));
        plan.after = ReplyPlan::After::Drain;
        startReply(std::move(plan));
    }

    // Writes the reply from where it stands, as far as the socket takes it.
    void writeReply()
    {
        if (m_phase != Phase::Reply)
            return;
        if (m_inLen == 0 && !m_reading)
            std::vector<char>().swap(m_in); // a long reply holds no input buffer
        switch (m_writer.write(fd())) {
        case ReplyWriter::Step::Blocked:
            // The client's pace is judged once its buffers are full: what
            // they took at once earns no credit.
            if (m_judge.watching() != RateJudge::Watch::Reply && !m_judgeFrom) {
                m_judgeFrom = Clock::now();
                m_takenLastTick = m_writer.taken(fd());
                if (!m_takenBeforeKnown) {
                    m_takenBefore = std::min(m_sentBefore, m_takenLastTick);
                    m_takenBeforeKnown = true;
                }
            }
            m_socket.async_wait(tcp::socket::wait_write, [self = shared_from_this()](const error_code& ec) {
                if (self->m_phase != Phase::Reply)
                    return;
                if (ec) {
                    self->close();
                    return;
                }
                self->writeReply();
            });
            return;
        case ReplyWriter::Step::Yield:
            // Others get their turn before the next megabytes.
            asio::post(m_loop.io, [self = shared_from_this()] { self->writeReply(); });
            return;
        case ReplyWriter::Step::Pause:
            m_judge.watch(RateJudge::Watch::Off, Clock::now());
            m_judgeFrom.reset();
            m_takenBefore = m_writer.taken(fd());
            m_takenBeforeKnown = true;
            m_timer.expires_after(m_writer.pause());
            m_timer.async_wait([self = shared_from_this()](const error_code& ec) {
                if (!ec)
                    self->writeReply();
            });
            return;
        case ReplyWriter::Step::Failed:
            close();
            return;
        case ReplyWriter::Step::Done:
            afterReply();
            return;
        }
    }

    void afterReply()
    {
        m_judge.watch(RateJudge::Watch::Off, Clock::now());
        m_judgeFrom.reset();
        const ReplyPlan::After after = m_writer.plan().after;
        m_writer.end(fd());
        if (after == ReplyPlan::After::KeepAlive && !m_engine.stopping) {
            enterHead(Phase::Idle);
            if (m_inLen == 0) {
                arm();
                return;
            }
            // A request that came with the last one goes on after the loop's
            // other work: answered on the loop, a run of pipelined requests
            // would otherwise be answered one inside the other.
            asio::post(m_loop.io, [self = shared_from_this()] {
                if (self->m_phase == Phase::Idle)
                    self->onHeadBytes();
            });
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
    ConnectionInfo m_info;

    Phase m_phase = Phase::Head;
    Clock::time_point m_deadline;
    std::vector<char> m_in;
    std::size_t m_inLen = 0;
    bool m_reading = false;
    bool m_inputFilled = false; // the last read filled the input

    RateJudge m_judge;
    // The reply waits for room since then; the client is judged once its
    // kernel stops taking bytes at once.
    std::optional<Clock::time_point> m_judgeFrom;
    std::uint64_t m_takenLastTick = 0;
    std::uint64_t m_takenBefore = 0; // bytes the client had taken before this stretch of the reply
    bool m_takenBeforeKnown = true;  // m_takenBefore holds them (else only m_sentBefore is known)
    std::uint64_t m_sentBefore = 0;  // bytes sent on the connection before the reply
    BodyReader m_body;
    std::unique_ptr<IncomingRequest> m_request; // in a worker's hands
    ReplyWriter m_writer;
};

} // namespace

void HttpEngine::Impl::accept(Port& port)
{
    // A newcomer at the cap goes to the loop holding the most connections,
    // where one of them gives way; below it the loops take turns.
    Loop* chosen = loops[nextLoop++ % loops.size()].get();
    if (connections.load() >= limits.maxConnections) {
        for (const auto& loop : loops)
            if (loop->count.load() > chosen->count.load())
                chosen = loop.get();
    }
    Loop& target = *chosen;
    reserveDescriptorStates(target);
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
        target.arriving.fetch_add(1);
        asio::post(target.io, [this, &target, complaint, localPort, s = std::move(socket)]() mutable {
            admit(target, std::move(s), complaint, localPort);
        });
        accept(port);
    });
}

void HttpEngine::Impl::reserveDescriptorStates(Loop& loop)
{
    // Every socket of the loop holds a record, and each port may be about
    // to accept one more for it.
    const std::size_t live = loop.count.load() + loop.arriving.load();
    if (nullFd < 0 || live + ports.size() <= loop.reservedStates)
        return;
    // A descriptor that epoll cannot watch (/dev/null) is registered with
    // the loop as often as needed without holding another descriptor (the
    // loop takes it as a file that never blocks), then released unclosed:
    // its records go to the pool, where the next sockets take them.
    std::vector<asio::posix::stream_descriptor> held;
    held.reserve(kStateBlock);
    for (std::size_t i = 0; i < kStateBlock; ++i) {
        held.emplace_back(loop.io);
        error_code ec;
        held.back().assign(nullFd, ec);
        if (ec) {
            held.pop_back();
            break;
        }
    }
    for (auto& d : held)
        d.release();
    loop.reservedStates = live + held.size();
    if (held.empty())
        loop.reservedStates = std::numeric_limits<std::size_t>::max(); // the loop takes no such descriptor
}

void HttpEngine::Impl::admit(Loop& loop, tcp::socket socket, bool complaint, int localPort)
{
    loop.arriving.fetch_sub(1);
    if (connections.load() >= limits.maxConnections) {
        // Every slot is taken: the connection that has moved the fewest
        // bytes for its age, in whatever phase, gives way to the newcomer,
        // so slow clients of any kind cannot keep a fast one out. When none
        // may go (every request is in a worker's hands), the newcomer goes.
        const auto now = Clock::now();
        Connection* slowest = nullptr;
        for (const auto& [c, owner] : loop.connections) {
            if (c->mayGiveWay() && (!slowest || RateJudge::slower(c->judge(), slowest->judge(), now)))
                slowest = c;
        }
        if (!slowest) {
            error_code e;
            socket.close(e);
            return;
        }
        // Reset: what the kernel still holds for it goes too.
        slowest->cut();
    }
    auto connection = std::make_shared<Connection>(*this, loop, std::move(socket), complaint, localPort);
    loop.connections.emplace(connection.get(), connection);
    loop.count.fetch_add(1);
    connections.fetch_add(1);
    connection->start();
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
    // After a crowd of connections went, the heap gives back what they held.
    const std::size_t closed = closedSinceTrim.load();
    if (&loop == loops.front().get() && (closed >= kTrimAfterClosed || (closed > 0 && connections.load() == 0))
        && now - lastTrim >= kTrimEvery) {
        closedSinceTrim = 0;
        lastTrim = now;
        malloc_trim(0);
    }
    // After a crowd, what the workers' caches hold goes back too.
    if (&loop == loops.front().get() && connections.load() == 0 && closedSinceRenewal.load() >= kRenewAfterClosed
        && now - lastRenewal >= kRenewEvery) {
        closedSinceRenewal = 0;
        lastRenewal = now;
        pool.renew();
        topsToGiveBack = true;
    }
    // Once the workers are renewed (what their caches held is free now), or
    // after a second at most, the loops' heaps give back their tops.
    if (&loop == loops.front().get() && topsToGiveBack
        && (!pool.renewing() || now - lastRenewal >= std::chrono::seconds(1))) {
        topsToGiveBack = false;
        giveBackTops();
    }
    loop.tick.expires_after(kTick);
    loop.tick.async_wait([this, &loop](const error_code& ec) {
        if (!ec && !stopping)
            onTick(loop);
    });
}

void HttpEngine::Impl::giveBackTops()
{
    if (topsLeft.load() > 0)
        return; // the last round is under way
    mallopt(M_TRIM_THRESHOLD, kIdleTrimBytes);
    topsLeft = loops.size();
    for (auto& loop : loops) {
        asio::post(loop->io, [this] {
            // Made and freed on the loop's thread: from its heap, whose top
            // glibc trims on such a free.
            auto* block = static_cast<volatile char*>(std::malloc(kPokeBytes));
            if (block)
                block[0] = 0;
            std::free(const_cast<char*>(block));
            if (topsLeft.fetch_sub(1) == 1) {
                mallopt(M_TRIM_THRESHOLD, kTrimBytes);
                malloc_trim(0);
            }
        });
    }
}

HttpEngine::HttpEngine(EngineLimits limits, Answer answer, CountedOnly countedOnly, OnLoop onLoop,
                       std::string spoolFolder, std::size_t maxBodyBytes)
    : m(std::make_unique<Impl>())
{
    m->limits = limits;
    m->answer = std::move(answer);
    m->countedOnly = std::move(countedOnly);
    m->onLoop = std::move(onLoop);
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
    if (m->nullFd < 0)
        m->nullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    mallopt(M_MMAP_THRESHOLD, kMapBytes);
    mallopt(M_TRIM_THRESHOLD, kTrimBytes);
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
    if (m->nullFd >= 0) {
        ::close(m->nullFd);
        m->nullFd = -1;
    }
}

} // namespace plenvix::server
