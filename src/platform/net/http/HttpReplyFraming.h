// The framing of one HTTP/1.x reply, read as its bytes arrive in pieces of
// any size: the head (status line and header fields; interim 1xx replies
// skipped), then the body framed by Content-Length, chunked transfer coding
// (chunk size lines, chunk data, the trailer) or the end of the connection.
// Both of our own HTTP clients read their replies through it: the exchange
// that keeps the body and the download that only counts it.
//
// Body bytes are never copied: next() says which of the bytes it was given
// are body bytes, and the caller keeps or counts them. Known stretches of
// body (a Content-Length body, a chunk's data, a body that runs to the end)
// may also be dropped unread (discardable(), discarded()). Only the head
// and a line cut between two pieces are held.
//
// Everything is bounded (Bounds): the head in bytes and in fields, a chunk
// size line and each trailer line, the trailer as a whole (at the head's
// bound), the body at the caller's limit. Past a bound the reply fails at
// once with its own fault. How the reply is cut into pieces never changes
// the outcome.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <cstddef>
#include <limits>

class HttpReplyFraming {
public:
    using Fields = QList<QPair<QByteArray, QByteArray>>;
    enum class State { Reading, Complete, Failed };
    enum class Fault {
        None,
        NoReply,              // the connection ended before any byte
        CutInHead,            // the connection ended inside a reply head
        NotHttp,              // the first line is no HTTP/1.x status line
        HeadTooLong,          // a head of more than its bound in bytes
        TooManyFields,        // a head of more than its bound in fields
        BadLength,            // Content-Length is not a whole number of 0 or more
        BodyTooLong,          // the body passes the caller's limit
        BadChunkSize,         // a chunk size line holds no size
        ChunkSizeLineTooLong, // a chunk size line longer than the line bound
        BadChunkEnd,          // a chunk's data is not followed by a line end
        TrailerLineTooLong,   // a trailer line longer than the line bound
        TrailerTooLong,       // a trailer longer than the head's bound in all
        CutInBody,            // the connection ended before the body's end
    };

    static constexpr qsizetype MaxHeadBytes = 64 * 1024;
    static constexpr qsizetype MaxLineBytes = 4 * 1024;
    static constexpr qsizetype MaxFields = 256;
    static constexpr qint64 NoBodyLimit = std::numeric_limits<qint64>::max();

    struct Bounds {
        qint64 bodyBytes = NoBodyLimit;
        qsizetype headBytes = MaxHeadBytes; // a head's text, without its blank line
        qsizetype lineBytes = MaxLineBytes; // a line with its CR, without its LF
        qsizetype fields = MaxFields;
    };

    explicit HttpReplyFraming(qint64 maxBodyBytes = NoBodyLimit) : HttpReplyFraming(Bounds{maxBodyBytes}) {}
    // Bounds below 0 are taken as 0.
    explicit HttpReplyFraming(const Bounds& bounds);

    // What next() did with the bytes it was given: it read the first `used`
    // of them, and the last `body` of those are body bytes (0 <= body <= used).
    struct Step {
        size_t used = 0;
        size_t body = 0;
    };

    // Reads from data up to and including the next stretch of body bytes,
    // the end of a reply head, or the end of the reply, whichever comes
    // first. While the reply is read and size > 0, it reads at least one
    // byte; once it has ended, none.
    Step next(const char* data, size_t size);

    // Reads all of data (or up to the reply's end), calling
    // onBody(const char*, size_t) for each stretch of body bytes.
    template <typename OnBody>
    State feed(const char* data, size_t size, OnBody&& onBody)
    {
        while (size > 0 && m_state == State::Reading) {
            const Step step = next(data, size);
            if (step.body > 0)
                onBody(data + (step.used - step.body), step.body);
            data += step.used;
            size -= step.used;
        }
        return m_state;
    }

    // The most body bytes that may be dropped unread now (0: none), at most `most`.
    size_t discardable(size_t most) const;
    // n body bytes were dropped unread (n <= discardable()).
    State discarded(size_t n);
    // The connection ended: a body that runs to the end is complete, any
    // other reply is cut off.
    State end();

    State state() const { return m_state; }
    Fault fault() const { return m_fault; }
    // The fault in words ("" while none): the default text; a client may
    // word the faults its own way.
    QString error() const;

    // The status of the last reply head read (an interim one too); 0 before.
    int status() const { return m_status; }
    // The final head was read and its body's framing is known.
    bool headDone() const { return m_headDone; }
    // The final head's fields, in arrival order, names and values trimmed.
    const Fields& fields() const { return m_fields; }
    // The value of the first field of that name with a value ("" when none).
    QByteArray field(const QByteArray& name) const;
    // The announced Content-Length of the final head; -1 when none is
    // announced or the body is chunked.
    qint64 contentLength() const { return m_contentLength; }
    // Body bytes read or dropped so far.
    qint64 bodyBytes() const { return m_bodyBytes; }
    const Bounds& bounds() const { return m_bounds; }
    // Bytes held between pieces (of a head or of a line): at most the
    // head's bound and its blank line.
    qsizetype heldBytes() const { return m_held.size(); }

private:
    enum class Phase { Head, Length, Close, ChunkSize, ChunkData, ChunkDataEnd, Trailer, Done };

    Step readHead(const char* data, size_t size);
    void parseHead(const char* head, qsizetype size);
    Step readLines(const char* data, size_t size);
    // Acts on one whole line (without its LF); false when the reply failed.
    bool takeLine(const char* line, qsizetype size);
    // Takes up to `most` body bytes of `available`; how many, 0 when failed.
    size_t takeBody(size_t available, qint64 most);
    void fail(Fault fault);
    void complete();

    Bounds m_bounds;
    State m_state = State::Reading;
    Fault m_fault = Fault::None;
    Phase m_phase = Phase::Head;
    QByteArray m_held;       // the head or line so far
    bool m_anyByte = false;  // a byte of the reply arrived
    bool m_headDone = false;
    int m_status = 0;
    Fields m_fields;
    qint64 m_contentLength = -1;
    qint64 m_left = 0;       // Length: body bytes to come; ChunkData: of the chunk
    qint64 m_bodyBytes = 0;
    qint64 m_trailerBytes = 0;
};
