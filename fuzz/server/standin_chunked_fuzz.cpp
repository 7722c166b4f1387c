// Feeds arbitrary bytes as a chunked request body to the stand-in's
// decoder, whole and then cut into pieces at places the first byte picks:
// the verdict, the decoded data and the bytes left over for the next
// request must not depend on how the bytes arrived. The first byte's top
// bit sets a small bound on the decoded data, so that the refusal of a
// chunk past the bound is fed the same way; no decoded data passes it.
#include "ChunkedBody.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace plenvix::server;

namespace {

struct Outcome {
    ChunkedBody::State state = ChunkedBody::State::More;
    std::string data;
    std::size_t used = 0;
};

// Gives the bytes in pieces of at most step bytes, keeping what the
// decoder did not take in front of the next piece, as a connection does.
Outcome decode(std::string_view bytes, std::size_t step, std::uint64_t bound)
{
    Outcome out;
    ChunkedBody body(bound);
    std::string pending;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t n = std::min(step, bytes.size() - at);
        pending.append(bytes.substr(at, n));
        at += n;
        std::size_t used = 0;
        out.state = body.feed(pending, used, [&](const char* d, std::size_t k) { out.data.append(d, k); });
        if (used > pending.size())
            std::abort();
        pending.erase(0, used);
        if (out.state != ChunkedBody::State::More)
            break;
    }
    out.used = at - pending.size();
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t step = 1 + data[0] % 13;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::uint64_t bound = (data[0] & 0x80) ? std::uint64_t(data[0] & 0x70) : UINT64_MAX;
    const Outcome whole = decode(bytes, bytes.size() + 1, bound);
    const Outcome pieces = decode(bytes, step, bound);
    if (whole.state != pieces.state)
        std::abort();
    if (whole.state == ChunkedBody::State::Done && (whole.data != pieces.data || whole.used != pieces.used))
        std::abort();
    if (whole.data.size() > bytes.size() || whole.data.size() > bound || pieces.data.size() > bound)
        std::abort();
    return 0;
}
