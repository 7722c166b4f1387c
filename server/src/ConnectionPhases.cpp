#include "ConnectionPhases.h"

#include <Poco/Net/HTTPRequest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <linux/sockios.h>
// The kernel's own tcp_info, which names the peer's announced window
// (the C library's copy of the struct stops before it).
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>

namespace plenvix::server {

namespace {

// What the upload-rate target and the request record keep of a body.
constexpr std::size_t kSampleBytes = 64u << 10;
// Bytes handed to the kernel in one write or sendfile call at most.
constexpr std::size_t kWriteBytes = 1u << 20;
// Bytes a reply writes before others get their turn.
constexpr std::size_t kTurnBytes = 4 * kWriteBytes;
// Pieces gathered into one write at most.
constexpr std::size_t kMaxPieces = 64;

// Files, and pattern ranges past kGatheredBodyBytes, go by sendfile; a
// small range of the pattern is written from its block in memory with the
// head (a small file is read into memory when its reply is planned).
bool sentBySendfile(const ReplySegment& s)
{
    return s.kind == ReplySegment::Kind::File
           || (s.kind == ReplySegment::Kind::Pattern && s.to - s.from > kGatheredBodyBytes && patternFile() >= 0);
}

std::uint64_t segmentSize(const ReplySegment& s)
{
    return s.kind == ReplySegment::Kind::Bytes ? s.content().size() : s.to - s.from;
}

} // namespace

// ---- the head ----

HeadReader::Outcome HeadReader::read(std::string_view bytes, const RequestHeadLimits& limits,
                                     const ConnectionInfo& info)
{
    Outcome out;
    const RequestHead head = checkRequestHead(bytes, limits);
    if (head.state == RequestHead::State::Bad) {
        out.state = Outcome::State::Bad;
        out.status = head.status;
        out.reason = head.reason;
        return out;
    }
    if (head.state == RequestHead::State::Incomplete)
        return out;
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
        out.state = Outcome::State::Bad;
        out.status = 400;
        out.reason = "malformed request head";
        return out;
    }
    request->complaintPort = info.complaintPort;
    request->localPort = info.localPort;
    request->clientHost = info.clientHost;
    out.state = Outcome::State::Ready;
    out.request = std::move(request);
    out.head = head;
    return out;
}

// ---- the body ----

bool BodyMemory::reserve(std::atomic<std::size_t>& pool, std::size_t budget, std::size_t n)
{
    if (pool.fetch_add(n) + n > budget) {
        pool.fetch_sub(n);
        return false;
    }
    m_pool = &pool;
    m_bytes += n;
    return true;
}

void BodyMemory::release()
{
    if (m_pool && m_bytes > 0)
        m_pool->fetch_sub(m_bytes);
    m_bytes = 0;
}

void BodyReader::begin(std::unique_ptr<IncomingRequest> request, const RequestHead& head, bool countedOnly,
                       const Settings& settings)
{
    m_settings = settings;
    m_request = std::move(request);
    m_framing = head.chunked             ? Framing::Chunked
                : head.contentLength > 0 ? Framing::Length
                : head.readsToClose      ? Framing::ToClose
                                         : Framing::None;
    m_left = head.contentLength;
    m_countedOnly = countedOnly;
    m_overflow = false;
    m_stored = true;
    m_memory.release();
    m_chunks.reset();
    if (m_framing == Framing::Chunked) {
        // A kept body is refused at the size line of the chunk that would
        // take it past the bound, not after its bytes came.
        m_chunks = std::make_unique<ChunkedBody>(countedOnly ? UINT64_MAX : settings.maxBodyBytes);
    }
    m_request->body.setSpoolFolder(m_settings.spoolFolder);
}

std::optional<BodyRead> BodyReader::feed(const char* data, std::size_t n, std::size_t& used)
{
    used = 0;
    switch (m_framing) {
    case Framing::None:
        return BodyRead::Complete;
    case Framing::Length: {
        used = static_cast<std::size_t>(std::min<std::uint64_t>(m_left, n));
        take(data, used);
        m_left -= used;
        if (m_left == 0)
            return BodyRead::Complete;
        return std::nullopt;
    }
    case Framing::ToClose:
        take(data, n);
        used = n;
        return std::nullopt;
    case Framing::Chunked: {
        const ChunkedBody::State state = m_chunks->feed(std::string_view(data, n), used,
                                                        [this](const char* d, std::size_t k) { take(d, k); });
        switch (state) {
        case ChunkedBody::State::Done:
            return BodyRead::Complete;
        case ChunkedBody::State::Bad:
            return BodyRead::Broken;
        case ChunkedBody::State::TooLarge:
            return BodyRead::TooLarge;
        case ChunkedBody::State::More:
            // The decoder keeps what it needs of a line cut between reads:
            // every byte given is used while the body goes on.
            return used < n ? std::optional<BodyRead>(BodyRead::Broken) : std::nullopt;
        }
        return BodyRead::Broken;
    }
    }
    return BodyRead::Broken;
}

BodyRead BodyReader::clientClosed() const
{
    // A body that runs until the close is whole; one that stops short of its
    // announced length, or chunks that never ended, are cut off and never
    // taken as complete (the rate test's upload target only counts bytes,
    // and a client that ends its timed upload by closing is counted as it came).
    const bool cutShort = (m_framing == Framing::Length && m_left > 0 && !m_countedOnly)
                          || m_framing == Framing::Chunked;
    return cutShort ? BodyRead::Broken : BodyRead::Complete;
}

std::unique_ptr<IncomingRequest> BodyReader::finish(BodyRead read)
{
    m_chunks.reset();
    IncomingRequest& request = *m_request;
    request.bodyRead = read == BodyRead::Complete && m_overflow  ? BodyRead::TooLarge
                       : read == BodyRead::Complete && !m_stored ? BodyRead::NotStored
                                                                 : read;
    if (read != BodyRead::Complete)
        request.keepAlive = false; // the rest of the body is no request
    return std::move(m_request);
}

// Keeps (or counts) body bytes as the upload target and the kinds need them.
void BodyReader::take(const char* data, std::size_t n)
{
    IncomingRequest& request = *m_request;
    request.bodySize += n;
    if (request.sample.size() < kSampleBytes)
        request.sample.append(data, std::min(n, kSampleBytes - request.sample.size()));
    if (m_countedOnly)
        return;
    if (request.bodySize > m_settings.maxBodyBytes)
        m_overflow = true;
    if (m_overflow || !m_stored)
        return;
    RequestBody& body = request.body;
    if (!body.spooled() && body.size() + n <= RequestBody::kMemoryBytes) {
        // Kept in memory while the bodies in memory stay under their
        // budget; past it this one goes to its spool file.
        if (!m_settings.memoryPool || !m_memory.reserve(*m_settings.memoryPool, m_settings.memoryBudget, n))
            body.setMemoryBytes(0);
    }
    m_stored = body.append(data, n);
    if (body.spooled())
        m_memory.release();
}

// ---- the reply ----

void ReplyWriter::begin(ReplyPlan plan)
{
    m_plan = std::move(plan);
    m_segment = 0;
    m_offset = 0;
    m_pause = std::chrono::milliseconds(0);
}

bool ReplyWriter::gathered() const
{
    std::uint64_t total = 0;
    for (const ReplySegment& s : m_plan.segments) {
        if (s.kind == ReplySegment::Kind::Pause || sentBySendfile(s))
            return false;
        total += segmentSize(s);
    }
    return total <= kWriteBytes;
}

void ReplyWriter::cork(int fd, bool on)
{
    if (m_corked == on)
        return;
    const int value = on ? 1 : 0;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &value, sizeof value) == 0 || !on)
        m_corked = on;
}

bool ReplyWriter::fileBeforePause() const
{
    for (std::size_t i = m_segment; i < m_plan.segments.size(); ++i) {
        const ReplySegment& s = m_plan.segments[i];
        if (s.kind == ReplySegment::Kind::Pause)
            return false;
        if (sentBySendfile(s))
            return true;
    }
    return false;
}

ReplyWriter::Step ReplyWriter::write(int fd)
{
    std::size_t budget = kTurnBytes;
    while (m_segment < m_plan.segments.size()) {
        const ReplySegment& s = m_plan.segments[m_segment];
        if (s.kind == ReplySegment::Kind::Pause) {
            // The piece before the pause goes whole.
            cork(fd, false);
            m_pause = s.pause;
            ++m_segment;
            m_offset = 0;
            return Step::Pause;
        }
        if (budget == 0)
            return Step::Yield;
        // A piece with a file (or the pattern's file) goes in full segments,
        // the head with it, so neither waits for the other's acknowledgement.
        if (!m_corked && fileBeforePause())
            cork(fd, true);
        const Step step = sentBySendfile(s) ? sendFile(fd, budget) : writeBytes(fd, budget);
        if (step != Step::Done)
            return step;
    }
    cork(fd, false);
    return Step::Done;
}

ReplyWriter::Step ReplyWriter::sendFile(int fd, std::size_t& budget)
{
    const ReplySegment& s = m_plan.segments[m_segment];
    const bool pattern = s.kind == ReplySegment::Kind::Pattern;
    const int from = pattern ? patternFile() : s.file->fd();
    while (budget > 0) {
        const std::uint64_t left = s.to - s.from - m_offset;
        if (left == 0) {
            ++m_segment;
            m_offset = 0;
            return Step::Done;
        }
        off_t at = static_cast<off_t>(s.from + m_offset);
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>({left, kWriteBytes, budget}));
        if (pattern) {
            // Byte i of the pattern is byte i % block of its file.
            at = static_cast<off_t>((s.from + m_offset) % kPatternBlockBytes);
            n = std::min<std::size_t>(n, kPatternFileBytes - static_cast<std::size_t>(at));
        }
        const ssize_t w = ::sendfile(fd, from, &at, n);
        if (w > 0) {
            m_offset += static_cast<std::uint64_t>(w);
            m_sent += static_cast<std::uint64_t>(w);
            budget -= std::min(budget, static_cast<std::size_t>(w));
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return Step::Blocked;
        return Step::Failed; // the file shrank, or the connection broke
    }
    return Step::Done; // its turn is over: write() yields before the next bytes
}

ReplyWriter::Step ReplyWriter::writeBytes(int fd, std::size_t& budget)
{
    // The bytes from memory and the pattern up to the next pause or file, in one write.
    iovec pieces[kMaxPieces];
    std::size_t count = 0;
    std::size_t total = 0;
    std::uint64_t offset = m_offset;
    for (std::size_t i = m_segment; i < m_plan.segments.size() && total < kWriteBytes && count < kMaxPieces; ++i) {
        const ReplySegment& s = m_plan.segments[i];
        if (s.kind == ReplySegment::Kind::Bytes) {
            const std::string& bytes = s.content();
            if (bytes.size() > offset) {
                pieces[count++] = {const_cast<char*>(bytes.data()) + offset, bytes.size() - offset};
                total += bytes.size() - offset;
            }
        } else if (s.kind == ReplySegment::Kind::Pattern && !sentBySendfile(s)) {
            std::uint64_t at = s.from + offset;
            while (at < s.to && total < kWriteBytes && count < kMaxPieces) {
                const std::size_t in = static_cast<std::size_t>(at % kPatternBlockBytes);
                const std::size_t n =
                    static_cast<std::size_t>(std::min<std::uint64_t>(s.to - at, kPatternBlockBytes - in));
                pieces[count++] = {const_cast<char*>(patternBlock()) + in, n};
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
        // An empty piece.
        ++m_segment;
        m_offset = 0;
        return Step::Done;
    }
    msghdr message{};
    message.msg_iov = pieces;
    message.msg_iovlen = count;
    for (;;) {
        const ssize_t w = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w > 0) {
            m_sent += static_cast<std::uint64_t>(w);
            budget -= std::min(budget, static_cast<std::size_t>(w));
            advance(static_cast<std::uint64_t>(w));
            return Step::Done; // the caller goes on with what is left
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return Step::Blocked;
        return Step::Failed;
    }
}

void ReplyWriter::advance(std::uint64_t n)
{
    while (n > 0 && m_segment < m_plan.segments.size()) {
        const ReplySegment& s = m_plan.segments[m_segment];
        const std::uint64_t step = std::min(n, segmentSize(s) - m_offset);
        m_offset += step;
        n -= step;
        if (m_offset == segmentSize(s)) {
            ++m_segment;
            m_offset = 0;
        }
    }
    // Pieces of no bytes after the written ones are passed too.
    while (m_segment < m_plan.segments.size() && m_plan.segments[m_segment].kind != ReplySegment::Kind::Pause
           && segmentSize(m_plan.segments[m_segment]) == 0) {
        ++m_segment;
        m_offset = 0;
    }
}

void ReplyWriter::end(int fd)
{
    cork(fd, false);
    m_plan = {};
    m_segment = 0;
    m_offset = 0;
}

std::uint64_t ReplyWriter::taken(int fd) const
{
    int queued = 0;
    if (::ioctl(fd, SIOCOUTQ, &queued) != 0 || queued < 0)
        return 0;
    const auto q = static_cast<std::uint64_t>(queued);
    return m_sent > q ? m_sent - q : 0;
}

std::optional<bool> ReplyWriter::clientFull(int fd) const
{
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return std::nullopt;
    // Older kernels fill a shorter struct, without the window.
    if (size < offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd)
        return std::nullopt;
    return info.tcpi_snd_wnd == 0;
}

} // namespace plenvix::server
