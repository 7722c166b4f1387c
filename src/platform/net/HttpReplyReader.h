// Reads one HTTP/1.x reply as its bytes arrive, in pieces of any size: the
// head (interim 1xx replies skipped), then the body framed by
// Content-Length, chunked transfer coding or the end of the connection.
//
// Every byte is looked at once: a search that found no line end resumes
// where it stopped, and consumed bytes are dropped once per piece, not per
// line. What waits unparsed is bounded: the head at MaxHeadBytes, a chunk's
// size line and each trailer line at MaxLineBytes, the trailer as a whole
// at MaxHeadBytes, the body at the caller's limit; past a bound the reply
// fails at once with a clear error.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

class HttpReplyReader {
public:
    using Fields = QList<QPair<QByteArray, QByteArray>>;
    enum class State { Reading, Complete, Failed };

    static constexpr qsizetype MaxHeadBytes = 64 * 1024;
    static constexpr qsizetype MaxLineBytes = 4 * 1024;

    explicit HttpReplyReader(qint64 maxBodyBytes = 16 * 1024 * 1024) : m_maxBody(maxBodyBytes) {}

    // Reads the next bytes of the reply.
    State feed(const char* data, qsizetype size);
    State feed(const QByteArray& bytes) { return feed(bytes.constData(), bytes.size()); }
    // The connection ended: a body that runs to the end is complete, any
    // other reply is cut off.
    State end();

    State state() const { return m_state; }
    int status() const { return m_status; }       // 0 until a status line was read
    bool headDone() const { return m_phase != Phase::Head; }
    const Fields& fields() const { return m_fields; }
    const QByteArray& body() const { return m_body; }
    const QString& error() const { return m_error; }
    bool tooLarge() const { return m_tooLarge; }
    // Received bytes kept but not yet consumed.
    qsizetype bufferedBytes() const { return m_buffer.size() - m_at; }

private:
    enum class Phase { Head, Length, Close, ChunkSize, ChunkData, ChunkDataEnd, Trailer, Done };

    void parse();
    bool readHead();
    // The next line (without its LF, and a CR before it); false when it has
    // not ended yet or passed the bound (then the reply has failed).
    bool nextLine(QByteArray* line, const char* what);
    bool takeBody(qint64 most);
    void fail(const QString& error);
    void complete();

    qint64 m_maxBody;
    State m_state = State::Reading;
    Phase m_phase = Phase::Head;
    QByteArray m_buffer;
    qsizetype m_at = 0;   // first byte not consumed
    qsizetype m_scan = 0; // where the search for a line end resumes
    int m_status = 0;
    Fields m_fields;
    QByteArray m_body;
    qint64 m_left = 0;      // Length: body bytes to come; ChunkData: of the chunk
    qint64 m_trailerBytes = 0;
    QString m_error;
    bool m_tooLarge = false;
};
