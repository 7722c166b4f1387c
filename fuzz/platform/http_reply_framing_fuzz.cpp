// The reply framing of both HTTP clients gets its bytes from the network in
// pieces of any size, and known body stretches may be dropped in the kernel
// unread. The fuzz bytes are a reply followed by four control bytes: the
// body limit and whether the other bounds are the usual ones or small
// enough for a fuzz input to pass, then the seed of the cut into pieces and
// of the drops. The
// reply is read whole, in random pieces with random drops, and (when not
// too long) one byte at a time: every reading must end alike (state, fault,
// error, status, fields, announced length, body), no step reads past what
// it was given or stalls, the body never passes its limit, no more than a
// head's worth of bytes is ever held, an ended reading reads nothing, and
// every fault has its text in both clients.
#include "platform/net/http/CountingHttpGet.h"
#include "platform/net/http/HttpReplyFraming.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using State = HttpReplyFraming::State;

void check(bool ok)
{
    if (!ok)
        std::abort();
}

struct Reading {
    explicit Reading(const HttpReplyFraming::Bounds& bounds) : framing(bounds) {}
    HttpReplyFraming framing;
    QByteArray body;
};

// One step on the next bytes, checked.
void step(Reading& r, const char* data, size_t size, size_t* used)
{
    const HttpReplyFraming::Step s = r.framing.next(data, size);
    check(s.used <= size && s.body <= s.used);
    check(s.used > 0 || r.framing.state() != State::Reading);
    r.body.append(data + (s.used - s.body), qsizetype(s.body));
    check(r.framing.heldBytes() <= r.framing.bounds().headBytes + 4);
    check(r.framing.bodyBytes() <= r.framing.bounds().bodyBytes);
    *used = s.used;
}

void readWhole(Reading& r, const char* data, size_t size)
{
    r.framing.feed(data, size, [&r](const char* body, size_t n) { r.body.append(body, qsizetype(n)); });
    r.framing.end();
}

void readInPieces(Reading& r, const char* data, size_t size, uint32_t seed)
{
    size_t at = 0;
    uint32_t state = seed | 1u;
    while (at < size && r.framing.state() == State::Reading) {
        // xorshift: mostly small pieces, now and then a large one.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        size_t piece = std::min<size_t>((state & 7u) == 0 ? (state >> 8) % 70000 + 1 : (state >> 8) % 17 + 1,
                                        size - at);
        const size_t drop = (state & 16u) ? r.framing.discardable(piece) : 0;
        if (drop > 0) {
            // Dropped unread, as MSG_TRUNC does: they are the body's next bytes.
            r.body.append(data + at, qsizetype(drop));
            r.framing.discarded(drop);
            check(r.framing.bodyBytes() == r.body.size());
            at += drop;
            continue;
        }
        // A piece may take several steps.
        while (piece > 0 && r.framing.state() == State::Reading) {
            size_t used = 0;
            step(r, data + at, piece, &used);
            at += used;
            piece -= used;
        }
    }
    r.framing.end();
}

void readByteByByte(Reading& r, const char* data, size_t size)
{
    for (size_t at = 0; at < size && r.framing.state() == State::Reading; ++at) {
        size_t used = 0;
        step(r, data + at, 1, &used);
        check(used == 1 || r.framing.state() != State::Reading);
    }
    r.framing.end();
}

void checkAlike(const Reading& a, const Reading& b)
{
    check(a.framing.state() == b.framing.state());
    check(a.framing.fault() == b.framing.fault());
    check(a.framing.error() == b.framing.error());
    check(a.framing.status() == b.framing.status());
    check(a.framing.headDone() == b.framing.headDone());
    check(a.framing.fields() == b.framing.fields());
    check(a.framing.contentLength() == b.framing.contentLength());
    // Past its limit the body fails wherever the piece that passes it
    // ends; up to any other fault, every reading took the same bytes.
    if (a.framing.fault() != HttpReplyFraming::Fault::BodyTooLong) {
        check(a.framing.bodyBytes() == b.framing.bodyBytes());
        check(a.body == b.body);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const char* reply = reinterpret_cast<const char*>(data);
    const size_t replySize = size - 4;
    const uint8_t* control = data + replySize;
    static const qint64 kLimits[] = {0, 1, 16, 1024, 1 << 20, HttpReplyFraming::NoBodyLimit};
    HttpReplyFraming::Bounds bounds;
    bounds.bodyBytes = kLimits[control[0] % 6];
    if ((control[0] / 6) & 1) {
        bounds.headBytes = 200;
        bounds.lineBytes = 16;
        bounds.fields = 4;
    }
    const qint64 maxBody = bounds.bodyBytes;
    const uint32_t seed = uint32_t(control[1]) | uint32_t(control[2]) << 8 | uint32_t(control[3]) << 16;

    Reading whole(bounds);
    readWhole(whole, reply, replySize);
    const HttpReplyFraming& f = whole.framing;
    check(f.state() != State::Reading);
    check((f.state() == State::Failed) == (f.fault() != HttpReplyFraming::Fault::None));
    check((f.state() == State::Failed) == !f.error().isEmpty());
    // The counting download words every fault its own way.
    check((f.state() == State::Failed) == !CountingHttpGet::faultText(f.fault()).isEmpty());
    check(f.state() == State::Failed || f.headDone());
    check(f.bodyBytes() == whole.body.size());
    check(f.bodyBytes() <= maxBody && f.bodyBytes() <= qint64(replySize));
    check(f.fields().size() <= bounds.fields);
    check(f.heldBytes() == 0);

    Reading pieces(bounds);
    readInPieces(pieces, reply, replySize, seed);
    checkAlike(whole, pieces);
    if (replySize <= 16384) {
        Reading bytes(bounds);
        readByteByByte(bytes, reply, replySize);
        checkAlike(whole, bytes);
    }

    // Once ended, nothing more is read.
    const HttpReplyFraming::Step after = whole.framing.next("0\r\n\r\nxyz", 8);
    check(after.used == 0 && after.body == 0);
    check(whole.framing.discardable(100) == 0);
    check(whole.framing.end() == f.state());
    return 0;
}
