/*
 * Cuts an HTTP/1.x reply, handed over in pieces of any size, into head, body and chunk framing
 * without keeping the body. Each next() says how many bytes it used and how many of them were
 * body; the caller offers the rest again while the state is Reading. m_phase tells what the next
 * byte belongs to, and m_held keeps an unfinished head or line between calls. discardable() and
 * discarded() move the same counters for body bytes the caller dropped unread, and end() must be
 * called when the connection closes. complete() and fail() are final.
 */
#include "platform/net/http/HttpReplyFraming.h"

#include <algorithm>
#include <cstring>

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n';
}

bool isBlank(const char* line, qsizetype size)
{
    return std::all_of(line, line + size, isSpace);
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The size of a chunk from its size line (without the LF): hex digits
// between optional white space, then the end or ";" and extensions. -1 when
// the line holds no size, or one past 2^60.
qint64 chunkSize(const char* line, qsizetype size)
{
    qsizetype at = 0;
    while (at < size && isSpace(line[at]))
        ++at;
    const qsizetype digitsFrom = at;
    qint64 value = 0;
    // The bound is tested before the multiplication, so the value stays below 2^60 + 16 and cannot
    // overflow. "1a;x=1" gives 1, then 1 * 16 + 10 = 26, and stops at the semicolon.
    for (int digit; at < size && (digit = hexDigit(line[at])) >= 0; ++at) {
        if (value > (qint64(1) << 56))
            return -1;
        value = value * 16 + digit;
    }
    if (at == digitsFrom)
        return -1;
    while (at < size && isSpace(line[at]))
        ++at;
    return at == size || line[at] == ';' ? value : -1;
}

} // namespace

HttpReplyFraming::HttpReplyFraming(const Bounds& bounds) : m_bounds(bounds)
{
    // A negative bound becomes 0, since bounds are later cast to unsigned sizes, where it would
    // turn huge.
    m_bounds.bodyBytes = std::max<qint64>(0, m_bounds.bodyBytes);
    m_bounds.headBytes = std::max<qsizetype>(0, m_bounds.headBytes);
    m_bounds.lineBytes = std::max<qsizetype>(0, m_bounds.lineBytes);
    m_bounds.fields = std::max<qsizetype>(0, m_bounds.fields);
}

HttpReplyFraming::Step HttpReplyFraming::next(const char* data, size_t size)
{
    if (m_state != State::Reading || size == 0)
        return {};
    m_anyByte = true;
    switch (m_phase) {
    case Phase::Head:
        return readHead(data, size);
    case Phase::Length: {
        const size_t taken = takeBody(size, m_left);
        if (taken == 0)
            return {};
        m_left -= qint64(taken);
        if (m_left == 0)
            complete();
        return {taken, taken};
    }
    case Phase::Close: {
        const size_t taken = takeBody(size, NoBodyLimit);
        return {taken, taken};
    }
    case Phase::ChunkSize:
    case Phase::ChunkData:
    case Phase::ChunkDataEnd:
    case Phase::Trailer:
        return readLines(data, size);
    case Phase::Done:
        break;
    }
    return {};
}

HttpReplyFraming::Step HttpReplyFraming::readHead(const char* data, size_t size)
{
    // The head ends at its blank line (CR LF CR LF), which may have begun in
    // the bytes held; no more than a head's worth is looked at.
    const size_t look = std::min(size, size_t(m_bounds.headBytes + 4 - m_held.size()));
    size_t end = 0; // the bytes of data up to the end of the blank line; 0: not in them
    // A blank line cut by the piece boundary has one to three bytes held, so three from each side
    // suffice to find it. Held bytes ending in "x\r\n" and data starting with "\r\na" put the hit
    // at 1 in the joint, and end = 1 + 4 - 3 = 2: two new bytes belong to the head.
    const qsizetype tail = std::min<qsizetype>(3, m_held.size());
    if (tail > 0) {
        char joint[6];
        const size_t more = std::min<size_t>(3, look);
        std::memcpy(joint, m_held.constData() + m_held.size() - tail, size_t(tail));
        std::memcpy(joint + tail, data, more);
        const void* hit = ::memmem(joint, size_t(tail) + more, "\r\n\r\n", 4);
        if (hit && static_cast<const char*>(hit) - joint < tail)
            end = size_t(static_cast<const char*>(hit) - joint + 4 - tail);
    }
    if (end == 0) {
        const void* hit = ::memmem(data, look, "\r\n\r\n", 4);
        if (hit)
            end = size_t(static_cast<const char*>(hit) - data + 4);
    }
    if (end == 0) {
        m_held.append(data, qsizetype(look));
        // look keeps the held bytes from passing headBytes + 4. With a bound of 100, 104 bytes
        // without a full blank line prove the head longer than 100, while one of exactly 100 still
        // passes.
        if (m_held.size() >= m_bounds.headBytes + 4)
            fail(Fault::HeadTooLong);
        return {look, 0};
    }
    if (m_held.isEmpty()) {
        parseHead(data, qsizetype(end) - 4);
    } else {
        m_held.append(data, qsizetype(end));
        parseHead(m_held.constData(), m_held.size() - 4);
        // The same buffer next gathers the head after an interim reply, or a chunk line, so it
        // must start empty.
        m_held.clear();
    }
    return {end, 0};
}

void HttpReplyFraming::parseHead(const char* head, qsizetype size)
{
    // Lines end in LF or CR LF; the status line comes first.
    const QList<QByteArray> lines = QByteArray::fromRawData(head, size).split('\n');
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    bool ok = false;
    const int status = statusLine.value(1).toInt(&ok);
    if (!statusLine.value(0).startsWith("HTTP/1.") || !ok || status < 100 || status > 999) {
        fail(Fault::NotHttp);
        return;
    }
    m_status = status;
    // m_phase is still Head and m_headDone false, so the next bytes are parsed as a new head.
    if (status < 200)
        return; // an interim reply: the real one follows

    Fields fields;
    qint64 contentLength = -1;
    bool badLength = false;
    bool chunked = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        if (fields.size() == m_bounds.fields) {
            fail(Fault::TooManyFields);
            return;
        }
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            contentLength = value.toLongLong(&ok);
            // Sticky: a malformed or negative length fails the reply even if a later
            // Content-Length is good.
            badLength = badLength || !ok || contentLength < 0;
        } else if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            chunked = value.toLower().contains("chunked");
        }
        fields.append({name, value});
    }
    m_fields = std::move(fields);
    if (badLength) {
        fail(Fault::BadLength);
        return;
    }
    // Set before the length is checked against the bound, so the head of a reply with too long a
    // body can still be reported.
    m_headDone = true;
    if (status == 204 || status == 304) {
        // No body, whatever the head announces (a length or chunked): the
        // reply ends with its head.
        m_contentLength = contentLength;
        complete();
        return;
    }
    if (chunked) {
        m_phase = Phase::ChunkSize;
        return;
    }
    m_contentLength = contentLength;
    if (contentLength > m_bounds.bodyBytes) {
        fail(Fault::BodyTooLong);
    } else if (contentLength == 0) {
        // Must end here, as no body byte will come to bring m_left down to 0.
        complete();
    } else if (contentLength > 0) {
        m_phase = Phase::Length;
        m_left = contentLength;
    } else {
        m_phase = Phase::Close;
    }
}

HttpReplyFraming::Step HttpReplyFraming::readLines(const char* data, size_t size)
{
    // Lines are taken until the piece ends or some chunk data was read. For
    // "5\r\nhello\r\n0\r\n\r\n" the first call returns 8 used and 5 body; the second reads the
    // chunk's end, the size 0 and the blank line, returns 7 used and no body, and completes the
    // reply.
    size_t at = 0;
    while (at < size && m_state == State::Reading) {
        if (m_phase == Phase::ChunkData) {
            // The chunk's data: the step ends with it.
            const size_t taken = takeBody(size - at, m_left);
            if (taken == 0)
                return {at, 0};
            m_left -= qint64(taken);
            if (m_left == 0)
                m_phase = Phase::ChunkDataEnd;
            return {at + taken, taken};
        }
        const char* from = data + at;
        const auto* newline = static_cast<const char*>(std::memchr(from, '\n', size - at));
        const size_t length = newline ? size_t(newline - from) : size - at;
        // Clipping the length to one past the bound keeps the sum from overflowing and still
        // exceeds the bound. The CR counts, the LF does not: with a bound of 100 and 60 held, 40
        // more pass and 41 fail.
        if (m_held.size() + qsizetype(std::min<size_t>(length, size_t(m_bounds.lineBytes) + 1)) > m_bounds.lineBytes) {
            fail(m_phase == Phase::ChunkSize      ? Fault::ChunkSizeLineTooLong
                 : m_phase == Phase::ChunkDataEnd ? Fault::BadChunkEnd
                                                  : Fault::TrailerLineTooLong);
            return {at, 0};
        }
        if (!newline) {
            m_held.append(from, qsizetype(length));
            return {size, 0};
        }
        at += length + 1;
        // A line cut between two pieces is joined in the held bytes; a
        // whole one is read where it is.
        if (m_held.isEmpty()) {
            takeLine(from, qsizetype(length));
        } else {
            m_held.append(from, qsizetype(length));
            takeLine(m_held.constData(), m_held.size());
            m_held.truncate(0);
        }
    }
    return {at, 0};
}

bool HttpReplyFraming::takeLine(const char* line, qsizetype size)
{
    switch (m_phase) {
    case Phase::ChunkSize: {
        const qint64 chunk = chunkSize(line, size);
        if (chunk < 0) {
            fail(Fault::BadChunkSize);
            return false;
        }
        // Compared by subtraction, which cannot overflow, and before any of the chunk is read:
        // with 900 of 1000 bytes taken, a chunk of 100 passes and one of 101 fails.
        if (chunk > m_bounds.bodyBytes - m_bodyBytes) {
            fail(Fault::BodyTooLong);
            return false;
        }
        if (chunk == 0) {
            m_phase = Phase::Trailer;
        } else {
            m_left = chunk;
            m_phase = Phase::ChunkData;
        }
        return true;
    }
    case Phase::ChunkDataEnd:
        // Data longer than its announced size shows up here as text before the line end.
        if (!isBlank(line, size)) {
            fail(Fault::BadChunkEnd);
            return false;
        }
        m_phase = Phase::ChunkSize;
        return true;
    case Phase::Trailer:
        if (isBlank(line, size)) {
            complete();
            return true;
        }
        m_trailerBytes += size + 1;
        if (m_trailerBytes > m_bounds.headBytes) {
            fail(Fault::TrailerTooLong);
            return false;
        }
        return true;
    default:
        return false;
    }
}

size_t HttpReplyFraming::takeBody(size_t available, qint64 most)
{
    const qint64 take = std::min<qint64>(qint64(std::min<size_t>(available, size_t(NoBodyLimit))), most);
    // All or nothing: with 990 of 1000 bytes taken, 20 more fail the reply and the count stays at
    // 990.
    if (take > m_bounds.bodyBytes - m_bodyBytes) {
        fail(Fault::BodyTooLong);
        return 0;
    }
    m_bodyBytes += take;
    return size_t(take);
}

size_t HttpReplyFraming::discardable(size_t most) const
{
    if (!m_headDone || m_state != State::Reading)
        return 0;
    const qint64 asked = qint64(std::min<size_t>(most, size_t(NoBodyLimit)));
    switch (m_phase) {
    case Phase::Length:
    case Phase::ChunkData:
        return size_t(std::min(m_left, asked));
    case Phase::Close:
        // At the bound this is 0, so the next byte has to come through next(), which fails the
        // reply as too long.
        return size_t(std::min(m_bounds.bodyBytes - m_bodyBytes, asked));
    default:
        return 0;
    }
}

HttpReplyFraming::State HttpReplyFraming::discarded(size_t n)
{
    // More than the current stretch holds is ignored. With m_left at 5000, n = 3000 is booked and
    // n = 6000 changes nothing.
    if (m_state != State::Reading || n == 0 || n > discardable(n))
        return m_state;
    m_bodyBytes += qint64(n);
    if (m_phase == Phase::Length) {
        m_left -= qint64(n);
        if (m_left == 0)
            complete();
    } else if (m_phase == Phase::ChunkData) {
        m_left -= qint64(n);
        if (m_left == 0)
            m_phase = Phase::ChunkDataEnd;
    }
    return m_state;
}

HttpReplyFraming::State HttpReplyFraming::end()
{
    if (m_state != State::Reading)
        return m_state;
    // An interim reply already sets m_anyByte, so a close after it is CutInHead. A chunked body
    // cut before the trailer's blank line is CutInBody even when all its data came.
    if (m_phase == Phase::Head)
        fail(m_anyByte ? Fault::CutInHead : Fault::NoReply);
    else if (m_phase == Phase::Close)
        complete(); // the body ends with the connection
    else
        fail(Fault::CutInBody);
    return m_state;
}

QByteArray HttpReplyFraming::field(const QByteArray& name) const
{
    for (const auto& [fieldName, value] : m_fields) {
        // Empty values are passed over, so an empty result means absent or empty.
        if (!value.isEmpty() && fieldName.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QString HttpReplyFraming::error() const
{
    switch (m_fault) {
    case Fault::None:
        return {};
    case Fault::NoReply:
        return QStringLiteral("connection closed without a reply");
    case Fault::CutInHead:
        return QStringLiteral("reply cut off in its head");
    case Fault::NotHttp:
        return QStringLiteral("not an HTTP reply");
    case Fault::HeadTooLong:
        return QStringLiteral("reply head longer than %1 bytes").arg(m_bounds.headBytes);
    case Fault::TooManyFields:
        return QStringLiteral("reply head with more than %1 fields").arg(m_bounds.fields);
    case Fault::BadLength:
        return QStringLiteral("bad Content-Length");
    case Fault::BodyTooLong:
        return QStringLiteral("reply longer than %1 bytes").arg(m_bounds.bodyBytes);
    case Fault::BadChunkSize:
        return QStringLiteral("bad chunk size");
    case Fault::ChunkSizeLineTooLong:
        return QStringLiteral("chunk size line longer than %1 bytes").arg(m_bounds.lineBytes);
    case Fault::BadChunkEnd:
        return QStringLiteral("bad chunk end");
    case Fault::TrailerLineTooLong:
        return QStringLiteral("trailer line longer than %1 bytes").arg(m_bounds.lineBytes);
    case Fault::TrailerTooLong:
        return QStringLiteral("reply trailer longer than %1 bytes").arg(m_bounds.headBytes);
    case Fault::CutInBody:
        // Counts body bytes, discarded ones included, without the chunk lines.
        return QStringLiteral("reply cut off after %1 bytes").arg(m_bodyBytes);
    }
    return {};
}

void HttpReplyFraming::fail(Fault fault)
{
    // The first outcome stands: a later fail() or complete() changes nothing.
    if (m_state != State::Reading)
        return;
    m_state = State::Failed;
    m_fault = fault;
    m_phase = Phase::Done;
    m_held.clear();
}

void HttpReplyFraming::complete()
{
    if (m_state != State::Reading)
        return;
    m_state = State::Complete;
    m_phase = Phase::Done;
    m_held.clear();
}
