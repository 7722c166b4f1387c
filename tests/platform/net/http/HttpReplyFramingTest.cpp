// The reply framing both HTTP clients read through, on its own: a table of
// replies at and past each bound, each read whole, one byte at a time, cut
// in two at every point, and with every body stretch that may be dropped
// unread dropped. Every reading must end alike: how the bytes arrive never
// changes the outcome.
#include "platform/net/http/HttpReplyFraming.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Fault = HttpReplyFraming::Fault;
using State = HttpReplyFraming::State;

struct Read {
    State state = State::Reading;
    Fault fault = Fault::None;
    int status = 0;
    qint64 contentLength = -1;
    QByteArray body;
    qsizetype fields = 0;
};

// Reads reply in the pieces that cut gives (it returns the next piece's
// size, at most the bytes left); with dropping set, every body stretch that
// may be dropped unread is dropped (its bytes still count as the body).
Read read(const QByteArray& reply, qint64 maxBody, const std::function<size_t(size_t at, size_t left)>& cut,
          bool dropping = false)
{
    HttpReplyFraming framing(maxBody);
    QByteArray body;
    size_t at = 0;
    const size_t size = size_t(reply.size());
    while (at < size && framing.state() == State::Reading) {
        const size_t piece = cut(at, size - at);
        if (const size_t drop = dropping ? framing.discardable(piece) : 0) {
            body.append(reply.constData() + at, qsizetype(drop));
            framing.discarded(drop);
            at += drop;
            continue;
        }
        framing.feed(reply.constData() + at, piece,
                     [&](const char* data, size_t n) { body.append(data, qsizetype(n)); });
        at += piece;
    }
    framing.end();
    EXPECT_EQ(framing.heldBytes(), 0);
    EXPECT_EQ(framing.bodyBytes(), body.size());
    return {framing.state(), framing.fault(), framing.status(), framing.contentLength(), body, framing.fields().size()};
}

QByteArray chunkedHead()
{
    return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
}

// A head whose text before its blank line is exactly `size` bytes.
QByteArray headOfSize(qsizetype size)
{
    const QByteArray start = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nX: ";
    return start + QByteArray(size - start.size(), 'h') + "\r\n\r\n";
}

// `count` header fields (and the status line).
QByteArray headWithFields(int count)
{
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
    for (int i = 1; i < count; ++i)
        head += "F" + QByteArray::number(i) + ": v\r\n";
    return head + "\r\nok";
}

// A trailer of `size` bytes (its lines with their CR LF) in lines of 4095
// bytes and a last one of what is left (at least 5 bytes).
QByteArray trailerOfSize(qsizetype size)
{
    QByteArray trailer;
    while (trailer.size() < size) {
        const qsizetype line = std::min<qsizetype>(4095, size - trailer.size());
        trailer += "T: " + QByteArray(line - 5, 't') + "\r\n";
    }
    return trailer;
}

} // namespace

TEST(HttpReplyFraming, EveryCutOfEveryReplyEndsAlike)
{
    constexpr qint64 None = HttpReplyFraming::NoBodyLimit;
    const QByteArray longLine(HttpReplyFraming::MaxLineBytes, 'y');
    const struct Case {
        const char* what;
        QByteArray reply;
        qint64 maxBody;
        State state;
        Fault fault;
        int status;
        QByteArray body;
        qint64 contentLength;
    } cases[] = {
        {"nothing", "", None, State::Failed, Fault::NoReply, 0, "", -1},
        {"an interim reply, then cut in the next head", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 2", None, State::Failed,
         Fault::CutInHead, 100, "", -1},
        {"not HTTP", "SSH-2.0-peer\r\n\r\n", None, State::Failed, Fault::NotHttp, 0, "", -1},
        {"a head at its bound", headOfSize(HttpReplyFraming::MaxHeadBytes), None, State::Complete, Fault::None, 200, "",
         0},
        {"a head past its bound", headOfSize(HttpReplyFraming::MaxHeadBytes + 1), None, State::Failed,
         Fault::HeadTooLong, 0, "", -1},
        {"fields at their bound", headWithFields(HttpReplyFraming::MaxFields), None, State::Complete, Fault::None, 200,
         "ok", 2},
        {"fields past their bound", headWithFields(HttpReplyFraming::MaxFields + 1), None, State::Failed,
         Fault::TooManyFields, 200, "", -1},
        {"a length, bytes after the reply not read", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef", None,
         State::Complete, Fault::None, 200, "abc", 3},
        {"no content despite a length", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\nabcde", None,
         State::Complete, Fault::None, 204, "", 5},
        {"not modified despite chunked", "HTTP/1.1 304 Not Modified\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcde",
         None, State::Complete, Fault::None, 304, "", -1},
        {"a length not a number", "HTTP/1.1 200 OK\r\nContent-Length: 5x\r\n\r\nabcde", None, State::Failed,
         Fault::BadLength, 200, "", -1},
        {"a length past the limit fails at the head", "HTTP/1.1 200 OK\r\nContent-Length: 17\r\n\r\n", 16,
         State::Failed, Fault::BodyTooLong, 200, "", 17},
        {"to the end, at the limit", "HTTP/1.0 200 OK\r\n\r\n" + QByteArray(16, 'c'), 16, State::Complete, Fault::None,
         200, QByteArray(16, 'c'), -1},
        {"to the end, past the limit", "HTTP/1.0 200 OK\r\n\r\n" + QByteArray(17, 'c'), 16, State::Failed,
         Fault::BodyTooLong, 200, "", -1},
        {"to the end, cut off after the head", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nab", None, State::Failed,
         Fault::CutInBody, 200, "ab", 4},
        {"chunk size forms: leading zeros, both cases, spaces, extensions, LF alone, a length overruled",
         "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n"
         "00A;name=\"v\"\r\n0123456789\r\n  b ; x\n<-eleven->!\n0\r\n\r\n",
         None, State::Complete, Fault::None, 200, "0123456789<-eleven->!", -1},
        {"a chunk size with a sign", chunkedHead() + "+5\r\nabcde\r\n0\r\n\r\n", None, State::Failed,
         Fault::BadChunkSize, 200, "", -1},
        {"a chunk size in C's hex form", chunkedHead() + "0x5\r\nabcde\r\n0\r\n\r\n", None, State::Failed,
         Fault::BadChunkSize, 200, "", -1},
        {"a chunk size past 2^60", chunkedHead() + "10000000000000000\r\n", None, State::Failed, Fault::BadChunkSize,
         200, "", -1},
        {"a chunk past the limit fails at its size line", chunkedHead() + "8\r\nabcdefgh\r\n9\r\n", 16, State::Failed,
         Fault::BodyTooLong, 200, "", -1},
        {"a chunk size line at its bound", chunkedHead() + "1;" + QByteArray(HttpReplyFraming::MaxLineBytes - 3, 'x')
                                               + "\r\nz\r\n0\r\n\r\n",
         None, State::Complete, Fault::None, 200, "z", -1},
        {"a chunk size line past its bound", chunkedHead() + "1;" + QByteArray(HttpReplyFraming::MaxLineBytes - 2, 'x')
                                                 + "\r\nz\r\n0\r\n\r\n",
         None, State::Failed, Fault::ChunkSizeLineTooLong, 200, "", -1},
        {"chunk data without its line end", chunkedHead() + "3\r\nabcX\r\n0\r\n\r\n", None, State::Failed,
         Fault::BadChunkEnd, 200, "abc", -1},
        {"chunks cut off in a size line", chunkedHead() + "3\r\nabc\r\n1", None, State::Failed, Fault::CutInBody, 200,
         "abc", -1},
        {"a trailer line at its bound", chunkedHead() + "1\r\nz\r\n0\r\nT: " + longLine.left(longLine.size() - 4)
                                            + "\r\n\r\n",
         None, State::Complete, Fault::None, 200, "z", -1},
        {"a trailer line past its bound", chunkedHead() + "1\r\nz\r\n0\r\nT: " + longLine.left(longLine.size() - 3)
                                              + "\r\n\r\n",
         None, State::Failed, Fault::TrailerLineTooLong, 200, "z", -1},
        {"a trailer at its bound", chunkedHead() + "1\r\nz\r\n0\r\n" + trailerOfSize(HttpReplyFraming::MaxHeadBytes)
                                       + "\r\n",
         None, State::Complete, Fault::None, 200, "z", -1},
        {"a trailer past its bound", chunkedHead() + "1\r\nz\r\n0\r\n"
                                         + trailerOfSize(HttpReplyFraming::MaxHeadBytes + 1) + "\r\n",
         None, State::Failed, Fault::TrailerTooLong, 200, "z", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto expect = [&c](const Read& r, const std::string& how) {
            EXPECT_EQ(r.state, c.state) << how;
            EXPECT_EQ(int(r.fault), int(c.fault)) << how;
            EXPECT_EQ(r.status, c.status) << how;
            EXPECT_EQ(r.contentLength, c.contentLength) << how;
            // Past the limit, reading stops wherever the piece that passes it ends.
            if (c.fault != Fault::BodyTooLong) {
                EXPECT_EQ(r.body, c.body) << how;
            }
        };
        const auto whole = [](size_t, size_t left) { return left; };
        const auto bytes = [](size_t, size_t) { return size_t(1); };
        expect(read(c.reply, c.maxBody, whole), "whole");
        expect(read(c.reply, c.maxBody, bytes), "byte by byte");
        expect(read(c.reply, c.maxBody, whole, true), "whole, dropping");
        expect(read(c.reply, c.maxBody, bytes, true), "byte by byte, dropping");
        // Cut in two at every point (every 61st of a long reply).
        const size_t step = c.reply.size() > 2000 ? 61 : 1;
        for (size_t point = 1; point < size_t(c.reply.size()); point += step) {
            const auto two = [point](size_t at, size_t left) { return at < point ? point - at : left; };
            expect(read(c.reply, c.maxBody, two), "cut at " + std::to_string(point));
        }
    }
}

TEST(HttpReplyFraming, BodyBytesAreTheCallersBytesAndStepsStopAtTheHead)
{
    // The head ends a step, so a client can act on it (a redirect) before
    // any body byte; the body bytes a step names are the ones given.
    const QByteArray reply =
        "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 4\r\n\r\nbody";
    HttpReplyFraming framing;
    size_t at = 0;
    HttpReplyFraming::Step step = framing.next(reply.constData(), size_t(reply.size()));
    EXPECT_FALSE(framing.headDone()) << "the interim head is a step of its own";
    EXPECT_EQ(framing.status(), 100);
    at += step.used;
    step = framing.next(reply.constData() + at, size_t(reply.size()) - at);
    ASSERT_TRUE(framing.headDone());
    EXPECT_EQ(step.body, 0u);
    EXPECT_EQ(framing.status(), 302);
    EXPECT_EQ(framing.field("location"), "/x");
    at += step.used;
    EXPECT_EQ(at, size_t(reply.size()) - 4);
    step = framing.next(reply.constData() + at, size_t(reply.size()) - at);
    EXPECT_EQ(step.used, 4u);
    EXPECT_EQ(step.body, 4u);
    EXPECT_EQ(framing.state(), State::Complete);
}
