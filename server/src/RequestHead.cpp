#include "RequestHead.h"

#include "TextUtil.h"

#include <algorithm>
#include <cctype>

namespace plenvix::server {

namespace {

bool isToken(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), isTokenChar);
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

RequestHead bad(RequestHead head, int status, const char* reason)
{
    head.state = RequestHead::State::Bad;
    head.status = status;
    head.reason = reason;
    return head;
}

} // namespace

RequestHead checkRequestHead(std::string_view bytes, const RequestHeadLimits& limits)
{
    RequestHead head;
    // Blank lines before the request line are ignored (a client may send
    // a line end after a previous body).
    std::size_t pos = 0;
    while (pos < bytes.size() && (bytes[pos] == '\r' || bytes[pos] == '\n') && pos < 8)
        ++pos;
    head.skipped = pos;
    bool sawRequestLine = false;
    bool sawLength = false;
    bool sawEncoding = false;
    std::size_t fields = 0;
    for (;;) {
        const std::size_t lf = bytes.find('\n', pos);
        if (lf == std::string_view::npos) {
            // The line goes on: refuse it as soon as it can no longer fit.
            if (bytes.size() - head.skipped > limits.maxHeadBytes)
                return bad(head, sawRequestLine ? 431 : 414, sawRequestLine ? "request head too large"
                                                                             : "request line too long");
            return head;
        }
        std::string_view line = bytes.substr(pos, lf - pos);
        pos = lf + 1;
        if (pos - head.skipped > limits.maxHeadBytes + 1)
            return bad(head, sawRequestLine ? 431 : 414, sawRequestLine ? "request head too large"
                                                                         : "request line too long");
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.find('\r') != std::string_view::npos || line.find('\0') != std::string_view::npos)
            return bad(head, 400, "stray control character in the request head");

        if (!sawRequestLine) {
            // METHOD SP target SP HTTP/1.x
            const std::size_t sp1 = line.find(' ');
            const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
            if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos)
                return bad(head, 400, "malformed request line");
            const std::string_view method = line.substr(0, sp1);
            const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
            const std::string_view version = line.substr(sp2 + 1);
            if (!isToken(method) || method.size() > 32)
                return bad(head, 400, "malformed method");
            if (target.empty() || std::any_of(target.begin(), target.end(), [](unsigned char c) {
                    return c <= 0x20 || c == 0x7f;
                }))
                return bad(head, 400, "malformed request target");
            if (target.size() > limits.maxTargetBytes)
                return bad(head, 414, "request target too long");
            if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || !std::isdigit(static_cast<unsigned char>(version[5]))
                || version[6] != '.' || !std::isdigit(static_cast<unsigned char>(version[7])))
                return bad(head, 400, "malformed HTTP version");
            if (version != "HTTP/1.1" && version != "HTTP/1.0")
                return bad(head, 505, "HTTP version not supported");
            head.method.assign(method);
            head.target.assign(target);
            sawRequestLine = true;
            continue;
        }

        if (line.empty()) {
            head.headBytes = pos;
            if (sawEncoding && sawLength)
                return bad(head, 400, "both Content-Length and Transfer-Encoding");
            head.readsToClose = !sawLength && !sawEncoding && head.method != "GET" && head.method != "HEAD"
                                && head.method != "DELETE";
            head.state = RequestHead::State::Complete;
            return head;
        }
        if (line.front() == ' ' || line.front() == '\t')
            return bad(head, 400, "folded header line");
        if (++fields > limits.maxFields)
            return bad(head, 431, "too many header lines");
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            return bad(head, 400, "header line without a colon");
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = trim(line.substr(colon + 1));
        if (!isToken(name))
            return bad(head, 400, "malformed header name");
        if (name.size() > limits.maxNameBytes || line.size() - colon - 1 > limits.maxValueBytes)
            return bad(head, 431, "header line too long");
        if (std::any_of(value.begin(), value.end(), [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; }))
            return bad(head, 400, "control character in a header value");

        if (equalsNoCase(name, "Content-Length")) {
            if (value.empty() || value.size() > 18
                || !std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c); }))
                return bad(head, 400, "malformed Content-Length");
            std::uint64_t length = 0;
            for (const char c : value)
                length = length * 10 + static_cast<std::uint64_t>(c - '0');
            if (sawLength && length != head.contentLength)
                return bad(head, 400, "conflicting Content-Length");
            sawLength = true;
            head.contentLength = length;
        } else if (equalsNoCase(name, "Transfer-Encoding")) {
            if (sawEncoding)
                return bad(head, 501, "transfer coding not supported");
            if (!equalsNoCase(value, "chunked"))
                return bad(head, 501, "transfer coding not supported");
            sawEncoding = true;
            head.chunked = true;
        } else if (equalsNoCase(name, "Expect")) {
            if (!equalsNoCase(value, "100-continue"))
                return bad(head, 417, "expectation not supported");
            head.expectContinue = true;
        }
    }
}

} // namespace plenvix::server
