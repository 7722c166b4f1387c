// The reply reader of RawHttpExchange gets its bytes from the network in
// pieces of any size. The fuzz bytes are a reply followed by four control
// bytes (the body limit and the seed of the cut into pieces). The reply is
// read whole and in pieces: both readings must end alike (state, status,
// fields, body, error), the body never passes its limit, and no more than a
// head's worth of bytes ever waits unparsed.
#include "platform/net/HttpReplyReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

HttpReplyReader readInPieces(const char* data, qsizetype size, qint64 maxBody, uint32_t seed)
{
    HttpReplyReader reader(maxBody);
    qsizetype at = 0;
    uint32_t state = seed | 1u;
    while (at < size && reader.state() == HttpReplyReader::State::Reading) {
        // xorshift: mostly small pieces, now and then a large one.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const qsizetype piece = (state & 7u) == 0 ? qsizetype(state >> 8) % 70000 + 1 : qsizetype(state >> 8) % 17 + 1;
        const qsizetype take = std::min(piece, size - at);
        reader.feed(data + at, take);
        at += take;
        check(reader.bufferedBytes() <= HttpReplyReader::MaxHeadBytes + 3);
        check(reader.body().size() <= maxBody);
    }
    reader.end();
    return reader;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const char* reply = reinterpret_cast<const char*>(data);
    const qsizetype replySize = qsizetype(size - 4);
    const uint8_t* control = data + replySize;
    static const qint64 kLimits[] = {0, 1, 16, 1024, 1 << 20};
    const qint64 maxBody = kLimits[control[0] % 5];
    const uint32_t seed = uint32_t(control[1]) | uint32_t(control[2]) << 8 | uint32_t(control[3]) << 16;

    HttpReplyReader whole(maxBody);
    whole.feed(reply, replySize);
    check(whole.bufferedBytes() <= replySize);
    whole.end();
    const HttpReplyReader pieces = readInPieces(reply, replySize, maxBody, seed);

    check(whole.state() != HttpReplyReader::State::Reading);
    check(whole.state() == pieces.state());
    check(whole.status() == pieces.status());
    check(whole.fields() == pieces.fields());
    check(whole.body() == pieces.body());
    check(whole.error() == pieces.error());
    check(whole.tooLarge() == pieces.tooLarge());
    check(whole.body().size() <= maxBody);
    check((whole.state() == HttpReplyReader::State::Failed) == !whole.error().isEmpty());
    check(whole.state() == HttpReplyReader::State::Complete || whole.body().isEmpty());
    return 0;
}
