// Checks the head of an HTTP request as its bytes arrive, before a worker
// thread takes the connection: whether the head is complete, how much body
// follows, and whether the head is malformed (then the status to refuse it
// with). The rules are at least as strict as the HTTP library's, so a head
// that passes here is never refused by it later.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace plenvix::server {

struct RequestHeadLimits {
    std::size_t maxHeadBytes = 16u << 10;   // request line and header lines together
    std::size_t maxTargetBytes = 8u << 10;  // the request target (path and query)
    std::size_t maxNameBytes = 256;         // a header name
    std::size_t maxValueBytes = 8u << 10;   // a header value
    std::size_t maxFields = 100;            // header lines
};

struct RequestHead {
    enum class State { Incomplete, Complete, Bad };
    State state = State::Incomplete;
    std::size_t skipped = 0;        // blank lines before the request line
    std::size_t headBytes = 0;      // up to and with the blank line that ends the head (skipped ones included)
    std::string method;
    std::string target;             // as in the request line
    std::uint64_t contentLength = 0;
    bool chunked = false;
    bool expectContinue = false;
    // A request other than GET, HEAD or DELETE without a length or chunks:
    // its body runs until the client closes its side.
    bool readsToClose = false;
    int status = 0;                 // for Bad: 400, 414, 417, 431, 501 or 505
    std::string reason;             // for Bad: a short text for the reply

    // Whether a body follows the head (a length above zero, or chunks).
    bool hasBody() const { return chunked || contentLength > 0; }
};

// Reads as much of the head as the bytes hold. Complete lines are checked
// as they come, so a malformed request is refused before its head ends.
RequestHead checkRequestHead(std::string_view bytes, const RequestHeadLimits& limits = {});

} // namespace plenvix::server
