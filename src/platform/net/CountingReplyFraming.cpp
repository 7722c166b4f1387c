/*
 * Follows an HTTP reply as its bytes arrive, counts the body bytes and finds where the reply ends,
 * without keeping the body. feed() gathers the head, parseHead() picks one of three framings, and
 * later bytes are counted by that framing. Between feeds, discardable() and discarded() let a
 * caller drop body bytes without passing them in, and end() reports the closed connection. They
 * share m_step: once it has left More, further input changes nothing.
 */
#include "platform/net/CountingReplyFraming.h"

#include "platform/net/HttpReplyHead.h"

#include <algorithm>
#include <cstring>

CountingReplyFraming::Step CountingReplyFraming::fail(const QString& error)
{
    m_error = error;
    m_step = Step::Failed;
    return m_step;
}

CountingReplyFraming::Step CountingReplyFraming::feed(const char* data, size_t length, qint64* bodyBytes)
{
    if (m_step != Step::More)
        return m_step;
    if (!m_headDone) {
        // The blank line may be split between reads, so the search backs up three bytes: with 50
        // bytes held that end in CR LF CR, it starts at 47 and finds the end once the LF arrives.
        qsizetype from = std::max<qsizetype>(0, m_head.size() - 3);
        m_head.append(data, qsizetype(length));
        for (;;) {
            const qsizetype end = m_head.indexOf("\r\n\r\n", from);
            if (end < 0) {
                // Past the bound by more than a blank line's start: it cannot end in time.
                if (m_head.size() > MaxHeadBytes + 3)
                    return fail(QStringLiteral("The reply's head is too long"));
                return m_step;
            }
            if (end > MaxHeadBytes)
                return fail(QStringLiteral("The reply's head is too long"));
            // Taken before the truncate: what follows the blank line is body or, after an interim
            // reply, the next head.
            QByteArray rest = m_head.mid(end + 4);
            m_head.truncate(end + 2);
            if (parseHead() != Step::More)
                return m_step;
            if (m_headDone) {
                m_head.clear();
                // The read that ends the head may carry the first body bytes; m_headDone is now
                // set, so this second call goes straight to the framing switch.
                return rest.isEmpty() ? m_step : feed(rest.constData(), size_t(rest.size()), bodyBytes);
            }
            // An interim reply: the real one follows.
            m_head = std::move(rest);
            from = 0;
        }
    }
    switch (m_framing) {
    case Framing::Close:
        *bodyBytes += qint64(length);
        return m_step;
    case Framing::Length: {
        // Bytes past the announced length are not counted: with 100 left and 150 given, 100 are
        // added and the step becomes Done.
        const qint64 take = std::min<qint64>(m_left, qint64(length));
        if (take > 0)
            *bodyBytes += take;
        m_left -= take;
        if (m_left == 0)
            m_step = Step::Done;
        return m_step;
    }
    case Framing::Chunked:
        return feedChunked(data, length, bodyBytes);
    }
    return m_step;
}

CountingReplyFraming::Step CountingReplyFraming::parseHead()
{
    // m_head holds the status line and the header lines, each ending CR LF.
    const HttpReplyHead head = HttpReplyHead::parse(m_head);
    if (head.outcome == HttpReplyHead::Outcome::NotHttp)
        return fail(QStringLiteral("The server's reply is not HTTP"));
    if (head.outcome == HttpReplyHead::Outcome::BadLength)
        return fail(QStringLiteral("The reply's Content-Length is not a number"));
    if (head.isInterim())
        return m_step;
    const int status = head.status;
    // A redirect stops here with its body uncounted; a 3xx without a Location is counted like an
    // ordinary reply.
    if (status >= 300 && status < 400 && status != 304 && head.hasLocation) {
        m_step = Step::Redirected;
        return m_step;
    }
    m_headDone = true;
    m_status = status;
    qint64 contentLength = head.contentLength;
    // The order matters: chunked framing overrides a Content-Length, which is then kept as -1, and
    // a 204 or 304 has no body whatever length its head names.
    if (head.chunked) {
        m_framing = Framing::Chunked;
        m_chunkState = ChunkState::Size;
        contentLength = -1;
    } else if (status == 204 || status == 304) {
        m_framing = Framing::Length;
        m_left = 0;
    } else if (contentLength >= 0) {
        m_framing = Framing::Length;
        m_left = contentLength;
    } else {
        m_framing = Framing::Close;
    }
    m_contentLength = contentLength;
    if (m_framing == Framing::Length && m_left == 0)
        m_step = Step::Done;
    return m_step;
}

// The chunk state, m_left and m_line survive between calls, so the data may be cut anywhere. For a
// body of "4", CR LF, four bytes, CR LF, "0", CR LF, CR LF: Size sets m_left to 4, Data counts 4,
// DataEnd takes the empty line, Size then reads 0 and moves to Trailer, whose empty line sets
// Done.
CountingReplyFraming::Step CountingReplyFraming::feedChunked(const char* data, size_t length, qint64* bodyBytes)
{
    size_t at = 0;
    while (at < length && m_step == Step::More) {
        switch (m_chunkState) {
        case ChunkState::Data: {
            const qint64 take = std::min<qint64>(m_left, qint64(length - at));
            *bodyBytes += take;
            m_left -= take;
            at += size_t(take);
            if (m_left == 0)
                m_chunkState = ChunkState::DataEnd;
            break;
        }
        case ChunkState::Size:
        case ChunkState::DataEnd:
        case ChunkState::Trailer: {
            const char* newline = static_cast<const char*>(std::memchr(data + at, '\n', length - at));
            const size_t end = newline ? size_t(newline - data) : length;
            m_line.append(data + at, qsizetype(end - at));
            at = newline ? end + 1 : length;
            // Checked before the newline test, so that a line that never ends cannot grow m_line
            // from read to read.
            if (m_line.size() > MaxLineBytes)
                return fail(m_chunkState == ChunkState::Trailer ? QStringLiteral("A trailer line of the reply is too long")
                                                                : QStringLiteral("A chunk size line of the reply is too long"));
            if (!newline)
                break;
            const QByteArray line = m_line.trimmed();
            m_line.clear();
            if (m_chunkState == ChunkState::DataEnd) {
                // The line end after a chunk's data.
                if (!line.isEmpty())
                    return fail(QStringLiteral("The reply's chunked body is malformed"));
                m_chunkState = ChunkState::Size;
            } else if (m_chunkState == ChunkState::Trailer) {
                if (line.isEmpty())
                    m_step = Step::Done;
                else if ((m_trailerBytes += line.size() + 1) > MaxHeadBytes)
                    return fail(QStringLiteral("The reply's trailer is too long"));
            } else {
                const qint64 size = HttpReplyHead::chunkSize(line);
                if (size < 0)
                    return fail(QStringLiteral("The reply's chunked body is malformed"));
                if (size == 0) {
                    m_chunkState = ChunkState::Trailer;
                } else {
                    m_left = size;
                    m_chunkState = ChunkState::Data;
                }
            }
            break;
        }
        }
    }
    return m_step;
}

size_t CountingReplyFraming::discardable(size_t most) const
{
    // Only bytes known to be body may skip feed(); the head and the chunk lines have to be read,
    // so they give 0. With 10 left in a chunk and most at 64, the answer is 10.
    if (!m_headDone || m_step != Step::More)
        return 0;
    switch (m_framing) {
    case Framing::Close:
        return most;
    case Framing::Length:
        return size_t(std::min<qint64>(m_left, qint64(most)));
    case Framing::Chunked:
        return m_chunkState == ChunkState::Data ? size_t(std::min<qint64>(m_left, qint64(most))) : 0;
    }
    return 0;
}

// Call it with no more than discardable() has just offered, and only when that was above 0. A
// chunk used up this way still needs its line end read, hence DataEnd and not Done. The caller
// counts these bytes itself.
CountingReplyFraming::Step CountingReplyFraming::discarded(size_t n)
{
    if (m_step != Step::More || m_framing == Framing::Close)
        return m_step;
    m_left -= qint64(n);
    if (m_left <= 0) {
        m_left = 0;
        if (m_framing == Framing::Length)
            m_step = Step::Done;
        else
            m_chunkState = ChunkState::DataEnd;
    }
    return m_step;
}

CountingReplyFraming::Step CountingReplyFraming::end()
{
    if (m_step != Step::More)
        return m_step;
    if (!m_headDone)
        return fail(m_head.isEmpty() ? QStringLiteral("Connection closed without a reply")
                                     : QStringLiteral("Connection closed in the reply's head"));
    // A Close reply can finish only here: it names no length, so the closing marks its end,
    // whereas the other framings were still waiting for bytes.
    if (m_framing == Framing::Close) {
        m_step = Step::Done;
        return m_step;
    }
    return fail(QStringLiteral("Connection closed before the whole body arrived"));
}
