#include "platform/net/HttpReplyReader.h"

#include "platform/net/HttpReplyHead.h"

#include <algorithm>

HttpReplyReader::State HttpReplyReader::feed(const char* data, qsizetype size)
{
    if (m_state != State::Reading || size <= 0)
        return m_state;
    m_buffer.append(data, size);
    parse();
    // Consumed bytes go once per piece; what is left is bounded.
    if (m_state != State::Reading) {
        m_buffer.clear();
        m_at = m_scan = 0;
    } else if (m_at > 0) {
        m_buffer.remove(0, m_at);
        m_scan -= m_at;
        m_at = 0;
    }
    return m_state;
}

HttpReplyReader::State HttpReplyReader::end()
{
    if (m_state != State::Reading)
        return m_state;
    switch (m_phase) {
    case Phase::Head:
        fail(m_status ? QStringLiteral("reply cut off in its head") : QStringLiteral("connection closed without a reply"));
        break;
    case Phase::Close:
        complete(); // the body ends with the connection
        break;
    default:
        fail(QStringLiteral("reply cut off after %1 bytes").arg(m_body.size()));
        break;
    }
    m_buffer.clear();
    m_at = m_scan = 0;
    return m_state;
}

void HttpReplyReader::parse()
{
    while (m_state == State::Reading) {
        switch (m_phase) {
        case Phase::Head:
            if (!readHead())
                return;
            break;
        case Phase::Length:
            if (!takeBody(m_left))
                return;
            if (m_left == 0)
                complete();
            else
                return;
            break;
        case Phase::Close:
            takeBody(m_buffer.size() - m_at);
            return;
        case Phase::ChunkSize: {
            QByteArray line;
            if (!nextLine(&line, "chunk size line"))
                return;
            const qint64 size = HttpReplyHead::chunkSize(line);
            if (size < 0) {
                fail(QStringLiteral("bad chunk size"));
                return;
            }
            if (size == 0) {
                m_phase = Phase::Trailer;
            } else {
                m_left = size;
                m_phase = Phase::ChunkData;
            }
            break;
        }
        case Phase::ChunkData:
            if (!takeBody(m_left))
                return;
            if (m_left > 0)
                return;
            m_phase = Phase::ChunkDataEnd;
            break;
        case Phase::ChunkDataEnd: {
            QByteArray line;
            if (!nextLine(&line, "chunk end"))
                return;
            if (!line.trimmed().isEmpty()) {
                fail(QStringLiteral("bad chunk end"));
                return;
            }
            m_phase = Phase::ChunkSize;
            break;
        }
        case Phase::Trailer: {
            QByteArray line;
            if (!nextLine(&line, "trailer line"))
                return;
            if (line.trimmed().isEmpty()) {
                complete();
                return;
            }
            m_trailerBytes += line.size() + 1;
            if (m_trailerBytes > MaxHeadBytes) {
                fail(QStringLiteral("reply trailer longer than %1 bytes").arg(MaxHeadBytes));
                return;
            }
            break;
        }
        case Phase::Done:
            return;
        }
    }
}

bool HttpReplyReader::readHead()
{
    // The blank line may have begun in the bytes already searched.
    const qsizetype from = std::max(m_at, m_scan - 3);
    const qsizetype end = m_buffer.indexOf("\r\n\r\n", from);
    if (end < 0) {
        m_scan = m_buffer.size();
        // Past the bound by more than a blank line's start: it cannot end in time.
        if (m_buffer.size() - m_at > MaxHeadBytes + 3)
            fail(QStringLiteral("reply head too long"));
        return false;
    }
    if (end - m_at > MaxHeadBytes) {
        fail(QStringLiteral("reply head too long"));
        return false;
    }
    const HttpReplyHead head = HttpReplyHead::parse(m_buffer.mid(m_at, end - m_at));
    m_at = end + 4;
    m_scan = m_at;
    if (head.outcome == HttpReplyHead::Outcome::NotHttp) {
        fail(QStringLiteral("not an HTTP reply"));
        return false;
    }
    m_status = head.status;
    if (head.isInterim())
        return true; // interim reply: the real one follows
    m_fields = head.fields;
    if (head.outcome == HttpReplyHead::Outcome::BadLength) {
        fail(QStringLiteral("bad Content-Length"));
        return false;
    }
    if (head.chunked) {
        m_phase = Phase::ChunkSize;
    } else if (head.status == 204 || head.status == 304) {
        m_phase = Phase::Length;
        m_left = 0;
    } else if (head.contentLength >= 0) {
        if (head.contentLength > m_maxBody) {
            m_tooLarge = true;
            fail(QStringLiteral("reply longer than %1 bytes").arg(m_maxBody));
            return false;
        }
        m_phase = Phase::Length;
        m_left = head.contentLength;
    } else {
        m_phase = Phase::Close;
    }
    return true;
}

bool HttpReplyReader::nextLine(QByteArray* line, const char* what)
{
    const qsizetype eol = m_buffer.indexOf('\n', std::max(m_at, m_scan));
    if (eol < 0) {
        m_scan = m_buffer.size();
        if (m_buffer.size() - m_at > MaxLineBytes)
            fail(QStringLiteral("%1 longer than %2 bytes").arg(QLatin1String(what)).arg(MaxLineBytes));
        return false;
    }
    if (eol - m_at > MaxLineBytes) {
        fail(QStringLiteral("%1 longer than %2 bytes").arg(QLatin1String(what)).arg(MaxLineBytes));
        return false;
    }
    qsizetype length = eol - m_at;
    if (length > 0 && m_buffer.at(eol - 1) == '\r')
        --length;
    *line = m_buffer.mid(m_at, length);
    m_at = eol + 1;
    m_scan = m_at;
    return true;
}

bool HttpReplyReader::takeBody(qint64 most)
{
    const qint64 take = std::min<qint64>(m_buffer.size() - m_at, most);
    if (take <= 0)
        return most == 0;
    if (m_body.size() + take > m_maxBody) {
        m_tooLarge = true;
        fail(QStringLiteral("reply longer than %1 bytes").arg(m_maxBody));
        return false;
    }
    m_body.append(m_buffer.constData() + m_at, qsizetype(take));
    m_at += qsizetype(take);
    m_scan = m_at;
    if (m_phase != Phase::Close)
        m_left -= take;
    return true;
}

void HttpReplyReader::fail(const QString& error)
{
    if (m_state != State::Reading)
        return;
    m_state = State::Failed;
    m_error = error;
    m_body.clear();
    m_phase = Phase::Done;
}

void HttpReplyReader::complete()
{
    if (m_state != State::Reading)
        return;
    m_state = State::Complete;
    m_phase = Phase::Done;
}
