// The count of an upload's body bytes that have left this machine, from the
// client's own count of handed bytes (reported a tenth of a second apart)
// and the kernel's counts on the socket at the moment of asking. The case
// that matters: the kernel has seen acknowledged more than the client's last
// report says it handed over; held to that report, a tick would miss bytes
// the link carried in its second and the next tick would gain them.
#include "probes/rate/NQHttpRateConnection.h"

#include <gtest/gtest.h>

namespace {

struct LeftCase {
    const char* what;
    qint64 handed;
    qint64 bodyTotal;
    qint64 acknowledged;   // -1: the kernel does not say
    qint64 unacknowledged; // -1: the socket is not known
    qint64 left;
};

} // namespace

TEST(UploadBytesLeft, TheKernelsCountOfWhatThePeerTookBoundedByTheBody)
{
    const LeftCase cases[] = {
        {"the client's report lags what the peer took", 4'243'456, 75'000'000, 4'775'097, 180'000, 4'775'097},
        {"the kernel still holds handed bytes", 5'455'872, 75'000'000, 4'838'465, 617'407, 4'838'465},
        {"the request head makes the count pass the body", 75'000'000, 75'000'000, 75'000'312, 0, 75'000'000},
        {"no body size known: the handed bytes bound it", 2'000, 0, 2'300, 0, 2'000},
        {"nothing acknowledged yet", 16'384, 1'000'000, 0, 16'600, 0},
        {"no acknowledged count: handed minus the kernel's queue", 900'000, 2'000'000, -1, 300'000, 600'000},
        {"a queue larger than the report lags: nothing, never below 0", 100'000, 2'000'000, -1, 300'000, 0},
        {"no socket: the handed bytes", 900'000, 2'000'000, -1, -1, 900'000},
    };
    for (const LeftCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(NQHttpRateConnection::bodyBytesLeft(c.handed, c.bodyTotal, c.acknowledged, c.unacknowledged), c.left);
    }
}

// Over TLS the kernel's count is of the TLS stream: it begins with the SYN,
// our handshake messages and the request head's record, and each record of
// the body carries bytes of its own. Only what lies past the body's start
// (taken at the handshake's end, with a bound on what may still come before
// the body) counts, less the records' own bytes.
TEST(UploadBytesLeft, OverTlsOnlyTheBodyOfTheStreamCounts)
{
    const qint64 head = 250;
    // The SYN and a ClientHello of 517 bytes, acknowledged by the server's answer.
    const qint64 base = NQHttpRateConnection::tlsBodyBase(518, head);
    EXPECT_GE(base, 518 + head + 58 + 22) << "past our Finished and the head's record at the least";
    const struct {
        const char* what;
        qint64 streamAcknowledged;
        qint64 body;
    } cases[] = {
        {"the handshake only (a server that never answered it)", 518, 0},
        {"the handshake's end and the head", 518 + 64 + head + 22, 0},
        {"exactly at the body's start", base, 0},
        {"one full record of the body past it", base + 16384 + 29, 16384},
        {"a thousand full records", base + 1000 * (16384 + 29), 1000 * 16384},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(NQHttpRateConnection::tlsBodyBytes(c.streamAcknowledged, base), c.body);
    }
}
