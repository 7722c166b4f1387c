// The reply framing of CountingHttpGet, apart from its socket: the head
// (interim 1xx replies skipped, a redirect recognised), then the body's
// framing (Content-Length, chunked transfer coding, or the end of the
// connection), counting body bytes instead of keeping them. Body stretches
// of known length may be dropped unread (discardable(), discarded()). The
// head is bounded at MaxHeadBytes, a chunk's size line and each trailer line
// at MaxLineBytes, the trailer as a whole at MaxHeadBytes; past a bound the
// reply fails.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>

class CountingReplyFraming {
public:
    enum class Step { More, Done, Failed, Redirected };

    static constexpr qsizetype MaxHeadBytes = 64 * 1024;
    static constexpr qsizetype MaxLineBytes = 4 * 1024;

    // Reads a piece of the reply; adds the body bytes in it to *bodyBytes.
    // Nothing more is read once it returned anything but More.
    Step feed(const char* data, size_t length, qint64* bodyBytes);
    // The most body bytes that may be dropped unread now (0: none), at most
    // `most`.
    size_t discardable(size_t most) const;
    // n body bytes were dropped unread (n <= discardable()).
    Step discarded(size_t n);
    // The connection ended: Done when the body runs to the end, else Failed.
    Step end();

    bool headDone() const { return m_headDone; }
    int status() const { return m_status; }
    qint64 contentLength() const { return m_contentLength; } // -1 when none is announced
    const QString& error() const { return m_error; }
    // The body runs to the end of the connection.
    bool endsWithConnection() const { return m_headDone && m_framing == Framing::Close; }

private:
    enum class Framing { Length, Chunked, Close };
    enum class ChunkState { Size, Data, DataEnd, Trailer };

    Step parseHead();
    Step feedChunked(const char* data, size_t length, qint64* bodyBytes);
    Step fail(const QString& error);

    Step m_step = Step::More;
    QByteArray m_head;
    bool m_headDone = false;
    int m_status = 0;
    qint64 m_contentLength = -1;
    Framing m_framing = Framing::Close;
    qint64 m_left = 0; // Length: body bytes to come; Chunked: of the current chunk
    ChunkState m_chunkState = ChunkState::Size;
    QByteArray m_line; // chunked: the size or trailer line so far
    qint64 m_trailerBytes = 0;
    QString m_error;
};
