// Feeds arbitrary bytes to the streaming inflater of results files, read
// in blocks of a size the input chooses (as a spooled upload is), and
// checks it against inflating the whole text at once: the same lines, in
// the same order, and the same verdict on completeness.
#include "Compression.h"
#include "TextUtil.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace plenvix::server;
    if (size < 2)
        return 0;
    const std::size_t block = 1 + data[0] % 64;
    const std::size_t limit = 1u << 20;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::string whole;
    const bool wholeOk = inflateStream(input, whole, limit);
    const auto expected = splitLines(whole);

    std::size_t pos = 0;
    InflatedLines lines(
        [&input, &pos, block](char* out, std::size_t max) {
            const std::size_t n = std::min({max, block, input.size() - pos});
            std::memcpy(out, input.data() + pos, n);
            pos += n;
            return n;
        },
        limit);
    std::size_t index = 0;
    std::string_view line;
    bool same = true;
    while (lines.next(line)) {
        if (index >= expected.size() || expected[index] != line)
            same = false;
        ++index;
    }
    const bool streamedOk = lines.complete();
    if (streamedOk != wholeOk)
        std::abort();
    if (wholeOk && (!same || index != expected.size() || lines.inflatedBytes() != whole.size()))
        std::abort();
    return 0;
}
