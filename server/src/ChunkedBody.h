// Decodes a chunked request body as its bytes arrive, strictly by the
// HTTP/1.1 rules: framing that breaks them (data longer than its chunk
// size, a size that is no hex number or passes 64 bits, a bare LF or
// another control byte in a framing line, a malformed extension or trailer,
// a size line longer than 4 KiB, trailers longer than 8 KiB) is reported at
// the byte where it goes wrong, so the request is refused at once instead
// of when the body deadline runs out. A size line that would take the
// data past a bound is reported at its end (TooLarge), before any byte of
// that chunk comes. The state of a line cut between two feeds is kept
// here, so every byte given is used until the body ends.
#pragma once

#include <cstddef>
#include <cstdint>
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
        TooLarge, // a chunk's size line takes the data past maxData
    };
    // Receives the decoded data as it comes.
    using Sink = std::function<void(const char* data, std::size_t n)>;

    // maxData: the decoded data allowed in all (no bound by default).
    explicit ChunkedBody(std::uint64_t maxData = UINT64_MAX);
    ~ChunkedBody();
    ChunkedBody(const ChunkedBody&) = delete;
    ChunkedBody& operator=(const ChunkedBody&) = delete;

    // Decodes what it can of bytes; used tells how many of them it took:
    // all of them while the body goes on, up to the end of its last line
    // once it is done (the bytes after it belong to the next request).
    State feed(std::string_view bytes, std::size_t& used, const Sink& sink);

private:
    struct Parser;
    std::unique_ptr<Parser> m_parser;
    std::uint64_t m_maxData = UINT64_MAX;
    std::uint64_t m_announced = 0; // data announced by the size lines so far
    State m_stopped = State::More; // Bad or TooLarge once reported
};

} // namespace plenvix::server
