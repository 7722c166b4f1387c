#include "core/NQCompression.h"

#include <zlib.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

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

// The zlib stream and the thread that packs the blocks, on the heap so that
// the writer can move while the thread runs.
struct NQGzipWriter::Packer {
    z_stream zs{};
    std::atomic<bool> ok{false};
    QByteArray out; // the thread's alone until it was joined

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<QByteArray> blocks;
    bool closing = false;
    std::thread thread;

    Packer() { ok = deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
    ~Packer()
    {
        join();
        if (ok)
            deflateEnd(&zs);
    }

    void pump(const char* text, qsizetype size, int flush)
    {
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text));
        zs.avail_in = uInt(size);
        char buffer[32 * 1024];
        for (;;) {
            zs.next_out = reinterpret_cast<Bytef*>(buffer);
            zs.avail_out = sizeof buffer;
            const int rc = deflate(&zs, flush);
            out.append(buffer, qsizetype(sizeof buffer - zs.avail_out));
            if (rc == Z_STREAM_ERROR) {
                ok = false;
                return;
            }
            if (flush == Z_FINISH ? rc == Z_STREAM_END : (zs.avail_in == 0 && zs.avail_out != 0))
                return;
        }
    }

    void run()
    {
        for (;;) {
            QByteArray block;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [this] { return closing || !blocks.empty(); });
                if (blocks.empty())
                    return;
                block = std::move(blocks.front());
                blocks.pop_front();
            }
            changed.notify_all();
            if (ok)
                pump(block.constData(), block.size(), Z_NO_FLUSH);
        }
    }

    // Hands a block to the thread (started with the first one); packs it
    // here when no thread can be started.
    void hand(QByteArray block)
    {
        if (!thread.joinable()) {
            try {
                thread = std::thread([this] { run(); });
            } catch (const std::system_error&) {
                pump(block.constData(), block.size(), Z_NO_FLUSH);
                return;
            }
        }
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [this] { return qsizetype(blocks.size()) < WaitingBlocks; });
            blocks.push_back(std::move(block));
        }
        changed.notify_all();
    }

    // Waits until every block handed over was packed.
    void join()
    {
        if (!thread.joinable())
            return;
        {
            std::lock_guard lock(mutex);
            closing = true;
        }
        changed.notify_all();
        thread.join();
    }
};

NQGzipWriter::NQGzipWriter() : m_packer(std::make_unique<Packer>())
{
}

NQGzipWriter::~NQGzipWriter() = default;

NQGzipWriter::NQGzipWriter(NQGzipWriter&& other) noexcept = default;

NQGzipWriter& NQGzipWriter::operator=(NQGzipWriter&& other) noexcept = default;

void NQGzipWriter::write(const QByteArray& text)
{
    if (m_finished || !m_packer || !m_packer->ok || text.isEmpty())
        return;
    m_textSize += text.size();
    m_pending.append(text);
    if (m_pending.size() >= BlockBytes) {
        m_packer->hand(std::move(m_pending));
        m_pending = QByteArray();
        m_pending.reserve(BlockBytes + 1024);
    }
}

QByteArray NQGzipWriter::finish()
{
    if (m_finished)
        return m_out;
    m_finished = true;
    if (!m_packer)
        return m_out;
    m_packer->join();
    if (m_packer->ok)
        m_packer->pump(m_pending.constData(), m_pending.size(), Z_FINISH);
    m_pending = QByteArray();
    if (m_packer->ok)
        m_out = std::move(m_packer->out);
    m_packer.reset();
    return m_out;
}
