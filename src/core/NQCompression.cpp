#include "core/NQCompression.h"

#include <zlib.h>

QByteArray NQCompression::gzip(const QByteArray& data)
{
    z_stream zs{};
    if (deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out;
    out.resize(qsizetype(deflateBound(&zs, uLong(data.size()))));
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    // The bound leaves room for the whole member, so one call finishes it.
    const int rc = deflate(&zs, Z_FINISH);
    const qsizetype produced = qsizetype(zs.total_out);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END)
        return {};
    out.resize(produced);
    return out;
}

std::optional<QByteArray> NQCompression::inflate(const QByteArray& data, qint64 maxOutput)
{
    if (data.isEmpty() || maxOutput < 0)
        return std::nullopt;
    z_stream zs{};
    // 15 + 32: a zlib or a gzip header, detected from the data.
    if (inflateInit2(&zs, 15 + 32) != Z_OK)
        return std::nullopt;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = uInt(data.size());
    QByteArray out;
    char buffer[64 * 1024];
    int rc = Z_OK;
    bool tooLarge = false;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buffer);
        zs.avail_out = sizeof buffer;
        rc = ::inflate(&zs, Z_NO_FLUSH);
        const qsizetype produced = qsizetype(sizeof buffer - zs.avail_out);
        if (out.size() + produced > maxOutput) {
            tooLarge = true;
            break;
        }
        out.append(buffer, produced);
        // No progress with input left over, or the input ran out before the end.
        if (rc == Z_OK && produced == 0 && zs.avail_in == 0)
            break;
    }
    inflateEnd(&zs);
    if (tooLarge || rc != Z_STREAM_END)
        return std::nullopt;
    return out;
}

NQGzipWriter::NQGzipWriter() : m_zs(std::make_unique<z_stream>())
{
    *m_zs = z_stream{};
    m_ok = deflateInit2(m_zs.get(), 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

NQGzipWriter::~NQGzipWriter()
{
    if (m_zs && m_ok)
        deflateEnd(m_zs.get());
}

NQGzipWriter::NQGzipWriter(NQGzipWriter&& other) noexcept = default;

NQGzipWriter& NQGzipWriter::operator=(NQGzipWriter&& other) noexcept
{
    if (this != &other) {
        if (m_zs && m_ok)
            deflateEnd(m_zs.get());
        m_zs = std::move(other.m_zs);
        m_pending = std::move(other.m_pending);
        m_out = std::move(other.m_out);
        m_textSize = other.m_textSize;
        m_ok = other.m_ok;
        m_finished = other.m_finished;
        other.m_ok = false;
    }
    return *this;
}

void NQGzipWriter::pump(const char* text, qsizetype size, int flush)
{
    m_zs->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text));
    m_zs->avail_in = uInt(size);
    char buffer[32 * 1024];
    for (;;) {
        m_zs->next_out = reinterpret_cast<Bytef*>(buffer);
        m_zs->avail_out = sizeof buffer;
        const int rc = deflate(m_zs.get(), flush);
        m_out.append(buffer, qsizetype(sizeof buffer - m_zs->avail_out));
        if (rc == Z_STREAM_ERROR) {
            m_ok = false;
            return;
        }
        if (flush == Z_FINISH ? rc == Z_STREAM_END : (m_zs->avail_in == 0 && m_zs->avail_out != 0))
            return;
    }
}

void NQGzipWriter::write(const QByteArray& text)
{
    if (!m_ok || m_finished || text.isEmpty())
        return;
    m_textSize += text.size();
    if (m_pending.isEmpty() && text.size() >= PendingBytes) {
        pump(text.constData(), text.size(), Z_NO_FLUSH);
        return;
    }
    m_pending.append(text);
    if (m_pending.size() >= PendingBytes) {
        pump(m_pending.constData(), m_pending.size(), Z_NO_FLUSH);
        m_pending.resize(0); // keeps its capacity
    }
}

QByteArray NQGzipWriter::finish()
{
    if (!m_finished && m_ok) {
        m_finished = true;
        pump(m_pending.constData(), m_pending.size(), Z_FINISH);
        m_pending = QByteArray();
        deflateEnd(m_zs.get());
        if (!m_ok)
            m_out.clear();
        m_ok = false;
    } else if (!m_finished) {
        m_finished = true;
        m_out.clear();
    }
    return m_out;
}
