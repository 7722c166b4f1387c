// The reply framing of CountingHttpGet gets its bytes from the network in
// pieces of any size, and body stretches of known length may be dropped in
// the kernel unread. The fuzz bytes are a reply followed by three control
// bytes (the seed of the cut into pieces and of the drops). The reply is
// read whole and in pieces with drops: both readings must end alike (step,
// status, announced length, error) and count the same body bytes, and a
// finished reading reads nothing more.
#include "platform/net/CountingReplyFraming.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using Step = CountingReplyFraming::Step;

void check(bool ok)
{
    if (!ok)
        std::abort();
}

struct Reading {
    CountingReplyFraming framing;
    Step step = Step::More;
    qint64 body = 0;
};

void readInPieces(Reading& r, const char* data, size_t size, uint32_t seed)
{
    size_t at = 0;
    uint32_t state = seed | 1u;
    while (at < size && r.step == Step::More) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const size_t piece = std::min<size_t>((state & 7u) == 0 ? (state >> 8) % 70000 + 1 : (state >> 8) % 17 + 1,
                                              size - at);
        const size_t drop = (state & 16u) ? r.framing.discardable(piece) : 0;
        if (drop > 0) {
            // Dropped unread, as MSG_TRUNC does: counted, never parsed.
            r.body += qint64(drop);
            r.step = r.framing.discarded(drop);
            at += drop;
            continue;
        }
        r.step = r.framing.feed(data + at, piece, &r.body);
        at += piece;
    }
    if (r.step == Step::More)
        r.step = r.framing.end();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const char* reply = reinterpret_cast<const char*>(data);
    const size_t replySize = size - 3;
    const uint8_t* control = data + replySize;
    const uint32_t seed = uint32_t(control[0]) | uint32_t(control[1]) << 8 | uint32_t(control[2]) << 16;

    Reading whole;
    whole.step = whole.framing.feed(reply, replySize, &whole.body);
    if (whole.step == Step::More)
        whole.step = whole.framing.end();
    Reading pieces;
    readInPieces(pieces, reply, replySize, seed);

    check(whole.step != Step::More);
    check(whole.step == pieces.step);
    check(whole.framing.error() == pieces.framing.error());
    check(whole.framing.status() == pieces.framing.status());
    check(whole.framing.contentLength() == pieces.framing.contentLength());
    check((whole.step == Step::Failed) == !whole.framing.error().isEmpty());
    check(whole.body >= 0 && whole.body <= qint64(replySize));
    if (whole.step == Step::Done)
        check(whole.body == pieces.body);
    // Once ended, nothing more is read.
    qint64 more = 0;
    check(whole.framing.feed("0\r\n\r\nxyz", 8, &more) == whole.step && more == 0);
    check(whole.framing.discardable(100) == 0);
    return 0;
}
