// Decodes a chunked request body as its bytes arrive, with the HTTP/1.1
// parser of Boost.Beast: framing that breaks the rules (data longer than
// its chunk size, a size that is no hex number, a missing line end, bad
// trailers) is reported at the byte where it goes wrong, so the request is
// refused at once instead of when the body deadline runs out.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

namespace plenvix::server {

class ChunkedBody {
public:
    enum class State {
        More, // every byte given was used; the body goes on
        Done, // the last chunk and the trailers ended; bytes after them were not used
        Bad,  // malformed framing
    };
    // Receives the decoded data as it comes.
    using Sink = std::function<void(const char* data, std::size_t n)>;

    ChunkedBody();
    ~ChunkedBody();
    ChunkedBody(const ChunkedBody&) = delete;
    ChunkedBody& operator=(const ChunkedBody&) = delete;

    // Decodes what it can of bytes; used tells how many of them it took.
    // Bytes not taken (a chunk-size line not yet complete) must be given
    // again, with more after them.
    State feed(std::string_view bytes, std::size_t& used, const Sink& sink);

private:
    struct Parser;
    std::unique_ptr<Parser> m_parser;
    bool m_bad = false;
};

} // namespace plenvix::server
