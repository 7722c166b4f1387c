#include "ReplyDelivery.h"

#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Timestamp.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <sys/mman.h>
#include <unistd.h>

namespace plenvix::server {

namespace {

// A chunk of a chunked body holds at most this much, as the HTTP library
// that wrote these replies before cut them.
constexpr std::size_t kMaxChunkBytes = 128u << 10;

// The Date field's value, formatted once a second per thread.
const std::string& httpDate()
{
    thread_local std::time_t second = -1;
    thread_local std::string text;
    const std::time_t now = std::time(nullptr);
    if (now != second) {
        second = now;
        text = Poco::DateTimeFormatter::format(Poco::Timestamp::fromEpochTime(now), Poco::DateTimeFormat::HTTP_FORMAT);
    }
    return text;
}

std::string chunkHead(std::size_t n)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "%zX\r\n", n);
    return buf;
}

const char* refusalPhrase(int status)
{
    switch (status) {
    case 400: return "Bad Request";
    case 408: return "Request Timeout";
    case 414: return "URI Too Long";
    case 417: return "Expectation Failed";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Error";
    }
}

ReplyPlan::After afterReply(const ReplyFraming& framing)
{
    return framing.keepAlive ? ReplyPlan::After::KeepAlive : ReplyPlan::After::Drain;
}

} // namespace

OpenFile::~OpenFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

ReplySegment ReplySegment::text(std::string bytes)
{
    ReplySegment s;
    s.kind = Kind::Bytes;
    s.bytes = std::move(bytes);
    return s;
}

ReplySegment ReplySegment::sharedText(std::shared_ptr<const std::string> bytes)
{
    ReplySegment s;
    s.kind = Kind::Bytes;
    s.shared = std::move(bytes);
    return s;
}

ReplySegment ReplySegment::pattern(std::uint64_t from, std::uint64_t to)
{
    ReplySegment s;
    s.kind = Kind::Pattern;
    s.from = from;
    s.to = to;
    return s;
}

ReplySegment ReplySegment::fileRange(std::shared_ptr<OpenFile> file, std::uint64_t from, std::uint64_t to)
{
    ReplySegment s;
    s.kind = Kind::File;
    s.file = std::move(file);
    s.from = from;
    s.to = to;
    return s;
}

ReplySegment ReplySegment::wait(std::chrono::milliseconds pause)
{
    ReplySegment s;
    s.kind = Kind::Pause;
    s.pause = pause;
    return s;
}

const char* patternBlock()
{
    static const std::string block = [] {
        std::string b(kPatternBlockBytes, '\0');
        for (std::size_t i = 0; i < b.size(); ++i)
            b[i] = static_cast<char>((i * 131 + 7) & 0xff);
        return b;
    }();
    return block.data();
}

int patternFile()
{
    static const int fd = [] {
        const int f = ::memfd_create("download-pattern", MFD_CLOEXEC);
        if (f < 0)
            return -1;
        for (std::size_t at = 0; at < kPatternFileBytes; at += kPatternBlockBytes) {
            if (::pwrite(f, patternBlock(), kPatternBlockBytes, static_cast<off_t>(at))
                != static_cast<ssize_t>(kPatternBlockBytes)) {
                ::close(f);
                return -1;
            }
        }
        return f;
    }();
    return fd;
}

std::string replyHead(const std::string& version, int status, bool keepAlive, const std::string& contentType,
                      const std::string& framingLine)
{
    std::string head;
    head.reserve(160 + contentType.size());
    head += version;
    head += ' ';
    head += std::to_string(status);
    head += ' ';
    head += Poco::Net::HTTPResponse::getReasonForStatus(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(status));
    head += "\r\nDate: ";
    head += httpDate();
    head += keepAlive ? "\r\nConnection: Keep-Alive" : "\r\nConnection: Close";
    if (!contentType.empty()) {
        head += "\r\nContent-Type: ";
        head += contentType;
    }
    head += "\r\n";
    head += framingLine;
    head += "\r\n\r\n";
    return head;
}

std::vector<std::string> replyPieces(const std::string& body, const ScriptedReply* shape)
{
    std::vector<std::size_t> cuts;
    if (shape && !shape->splitAt.empty()) {
        for (const std::size_t at : shape->splitAt)
            if (at > 0 && at < body.size())
                cuts.push_back(at);
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    } else if (shape && shape->chunks > 1 && body.size() > 1) {
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(shape->chunks), body.size());
        for (std::size_t i = 1; i < n; ++i)
            cuts.push_back(i * body.size() / n);
    }
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (const std::size_t at : cuts) {
        pieces.push_back(body.substr(from, at - from));
        from = at;
    }
    pieces.push_back(body.substr(from));
    return pieces;
}

ReplyPlan planReply(const ReplyContent& reply, const ScriptedReply* shape, const ReplyFraming& framing)
{
    using std::chrono::milliseconds;
    ReplyPlan plan;
    plan.status = reply.httpStatus;
    plan.delay = milliseconds(shape && shape->delayMs > 0 ? shape->delayMs : 0);
    plan.after = afterReply(framing);
    if (shape && shape->zeroContentLength) {
        plan.segments.push_back(
            ReplySegment::text(replyHead(framing.version, reply.httpStatus, framing.keepAlive, reply.contentType,
                                         "Content-Length: 0")));
        return plan;
    }
    const bool chunked = shape && shape->chunkedEncoding;
    const bool cut = shape && shape->cutAfter;
    plan.segments.push_back(ReplySegment::text(
        replyHead(framing.version, reply.httpStatus, framing.keepAlive, reply.contentType,
                  chunked ? std::string("Transfer-Encoding: chunked")
                          : "Content-Length: " + std::to_string(reply.body.size()))));
    if (framing.headOnly)
        return plan;
    if (!shape) {
        // The whole body in one piece, the common case.
        if (!reply.body.empty())
            plan.segments.push_back(ReplySegment::text(reply.body));
        return plan;
    }
    const std::string sent = cut ? reply.body.substr(0, std::min(*shape->cutAfter, reply.body.size())) : reply.body;
    const std::vector<std::string> pieces = replyPieces(sent, shape);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (!chunked) {
            if (!pieces[i].empty())
                plan.segments.push_back(ReplySegment::text(pieces[i]));
        } else {
            for (std::size_t at = 0; at < pieces[i].size(); at += kMaxChunkBytes) {
                const std::size_t n = std::min(kMaxChunkBytes, pieces[i].size() - at);
                plan.segments.push_back(ReplySegment::text(chunkHead(n) + pieces[i].substr(at, n) + "\r\n"));
            }
        }
        if (i + 1 < pieces.size() && shape && shape->pauseMs > 0)
            plan.segments.push_back(ReplySegment::wait(milliseconds(shape->pauseMs)));
    }
    if (cut) {
        plan.after = ReplyPlan::After::Close; // the rest of the announced body never comes
    } else if (chunked) {
        plan.segments.push_back(ReplySegment::text("0\r\n\r\n"));
    }
    return plan;
}

ReplyPlan planSharedBody(std::shared_ptr<const std::string> body, const std::string& contentType,
                         const ReplyFraming& framing)
{
    ReplyPlan plan;
    plan.status = 200;
    plan.after = afterReply(framing);
    plan.segments.push_back(ReplySegment::text(replyHead(framing.version, 200, framing.keepAlive, contentType,
                                                         "Content-Length: " + std::to_string(body->size()))));
    if (!framing.headOnly && !body->empty())
        plan.segments.push_back(ReplySegment::sharedText(std::move(body)));
    return plan;
}

ReplyPlan planDownload(std::uint64_t size, const ScriptedReply* shape, const ReplyFraming& framing)
{
    using std::chrono::milliseconds;
    ReplyPlan plan;
    plan.status = shape && shape->httpStatus ? *shape->httpStatus : 200;
    plan.delay = milliseconds(shape && shape->delayMs > 0 ? shape->delayMs : 0);
    plan.after = afterReply(framing);
    plan.segments.push_back(ReplySegment::text(replyHead(framing.version, plan.status, framing.keepAlive,
                                                         "application/octet-stream",
                                                         "Content-Length: " + std::to_string(size))));
    if (framing.headOnly)
        return plan;
    const std::uint64_t sent = shape && shape->cutAfter ? std::min<std::uint64_t>(*shape->cutAfter, size) : size;
    // Piece boundaries: even pieces when a shape asks for them.
    const std::uint64_t pieces =
        shape && shape->chunks > 1 && sent > 1 ? std::min<std::uint64_t>(shape->chunks, sent) : 1;
    // A throttled body has few pieces; more than this many go out as one
    // run after the last pause.
    constexpr std::uint64_t kMaxPieces = 100000;
    std::uint64_t from = 0;
    for (std::uint64_t piece = 1; piece <= pieces; ++piece) {
        // Computed without overflow for any size: sent / pieces * piece + the remainder's share.
        std::uint64_t to = piece == pieces ? sent : sent / pieces * piece + sent % pieces * piece / pieces;
        if (piece >= kMaxPieces)
            to = sent;
        if (to > from)
            plan.segments.push_back(ReplySegment::pattern(from, to));
        from = to;
        if (to == sent)
            break;
        if (shape->pauseMs > 0)
            plan.segments.push_back(ReplySegment::wait(milliseconds(shape->pauseMs)));
    }
    if (shape && shape->cutAfter)
        plan.after = ReplyPlan::After::Close; // the rest of the announced body never comes
    return plan;
}

ReplyPlan planFile(std::shared_ptr<OpenFile> file, std::uint64_t size, const std::string& contentType,
                   const ReplyFraming& framing)
{
    ReplyPlan plan;
    plan.status = 200;
    plan.after = afterReply(framing);
    plan.segments.push_back(ReplySegment::text(
        replyHead(framing.version, 200, framing.keepAlive, contentType, "Content-Length: " + std::to_string(size))));
    if (framing.headOnly || size == 0)
        return plan;
    if (size <= kGatheredBodyBytes) {
        // A small file goes from memory with its head in one write. One that
        // shrank since its size was taken is sent from the file instead,
        // which fails at its end as a served file that shrank does.
        std::string bytes(static_cast<std::size_t>(size), '\0');
        std::size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t r = ::pread(file->fd(), bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
            if (r > 0)
                got += static_cast<std::size_t>(r);
            else if (r < 0 && errno == EINTR)
                continue;
            else
                break;
        }
        if (got == bytes.size()) {
            plan.segments.push_back(ReplySegment::text(std::move(bytes)));
            return plan;
        }
    }
    plan.segments.push_back(ReplySegment::fileRange(std::move(file), 0, size));
    return plan;
}

ReplyPlan planCloseWithoutReply(int delayMs)
{
    ReplyPlan plan;
    plan.delay = std::chrono::milliseconds(delayMs > 0 ? delayMs : 0);
    plan.after = ReplyPlan::After::Close;
    return plan;
}

std::string plainRefusal(int status, const std::string& reason)
{
    const std::string body = reason + "\n";
    return "HTTP/1.1 " + std::to_string(status) + " " + refusalPhrase(status)
           + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size())
           + "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace plenvix::server
