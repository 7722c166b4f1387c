#include "Compression.h"

#include <zlib.h>

#include <algorithm>
#include <memory>

namespace plenvix::server {

bool inflateStream(const std::string& input, std::string& output, std::size_t maxOutput)
{
    output.clear();
    if (input.empty())
        return false;
    z_stream zs{};
    if (inflateInit2(&zs, 15 + 32) != Z_OK)
        return false;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    zs.avail_in = static_cast<uInt>(input.size());
    char buffer[65536];
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buffer);
        zs.avail_out = sizeof buffer;
        rc = inflate(&zs, Z_NO_FLUSH);
        const std::size_t produced = sizeof buffer - zs.avail_out;
        if (output.size() + produced > maxOutput) {
            rc = Z_MEM_ERROR;
            break;
        }
        output.append(buffer, produced);
        if (rc == Z_BUF_ERROR && zs.avail_in == 0)
            break; // cut off
    }
    inflateEnd(&zs);
    if (rc != Z_STREAM_END) {
        output.clear();
        return false;
    }
    return true;
}

std::string deflateStream(const std::string& input, Packing packing)
{
    z_stream zs{};
    const int windowBits = packing == Packing::Gzip ? 15 + 16 : 15;
    if (deflateInit2(&zs, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    std::string out;
    out.resize(deflateBound(&zs, static_cast<uLong>(input.size())) + 32);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    zs.avail_in = static_cast<uInt>(input.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return rc == Z_STREAM_END ? out : std::string();
}

InflatedLines::InflatedLines(const std::string& input, std::size_t maxOutput)
    : InflatedLines(stringReader(input), maxOutput)
{
}

InflatedLines::InflatedLines(ByteReader input, std::size_t maxOutput)
{
    m_thread = std::thread([this, input = std::move(input), maxOutput] { run(input, maxOutput); });
}

InflatedLines::~InflatedLines()
{
    {
        std::lock_guard guard(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void InflatedLines::run(const ByteReader& input, std::size_t maxOutput)
{
    bool complete = false;
    std::size_t total = 0;
    z_stream zs{};
    std::unique_ptr<char[]> in(new char[InputBytes]);
    bool inputEnded = false;
    // The next block of packed bytes once the last one is used up.
    auto refill = [&] {
        if (zs.avail_in > 0 || inputEnded)
            return;
        const std::size_t n = input(in.get(), InputBytes);
        inputEnded = n == 0;
        zs.next_in = reinterpret_cast<Bytef*>(in.get());
        zs.avail_in = static_cast<uInt>(n);
    };
    refill();
    if (zs.avail_in > 0 && inflateInit2(&zs, 15 + 32) == Z_OK) {
        int rc = Z_OK;
        bool stopped = false;
        // Chunks start small and grow to ChunkBytes, so a small file costs little.
        std::size_t chunkBytes = 64u << 10;
        while (rc == Z_OK && !stopped) {
            std::string chunk(chunkBytes, '\0');
            chunkBytes = std::min<std::size_t>(chunkBytes * 2, ChunkBytes);
            zs.next_out = reinterpret_cast<Bytef*>(chunk.data());
            zs.avail_out = static_cast<uInt>(chunk.size());
            // Fill the chunk (or end the stream) before handing it over.
            while (rc == Z_OK && zs.avail_out > 0) {
                refill();
                const uInt before = zs.avail_in;
                const uInt room = zs.avail_out;
                rc = inflate(&zs, Z_NO_FLUSH);
                if (rc == Z_BUF_ERROR && zs.avail_in == 0)
                    break; // cut off: the input ended inside the stream
                if (rc == Z_OK && zs.avail_in == before && zs.avail_out == room)
                    break; // no progress
            }
            chunk.resize(chunk.size() - zs.avail_out);
            if (total + chunk.size() > maxOutput) {
                rc = Z_MEM_ERROR;
                break;
            }
            total += chunk.size();
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stop || m_chunks.size() < WaitingChunks; });
            stopped = m_stop;
            m_bytes = total;
            if (!chunk.empty())
                m_chunks.push_back(std::move(chunk));
            lock.unlock();
            m_changed.notify_all();
            if (rc == Z_BUF_ERROR || (rc == Z_OK && zs.avail_out > 0))
                break; // cut off or stuck: not complete
        }
        complete = rc == Z_STREAM_END;
        inflateEnd(&zs);
    }
    {
        std::lock_guard guard(m_mutex);
        m_done = true;
        m_complete = complete;
        m_bytes = total;
    }
    m_changed.notify_all();
}

bool InflatedLines::take(std::string& chunk)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_done || !m_chunks.empty(); });
    if (m_chunks.empty())
        return false;
    chunk = std::move(m_chunks.front());
    m_chunks.pop_front();
    lock.unlock();
    m_changed.notify_all();
    return true;
}

bool InflatedLines::next(std::string_view& line)
{
    auto give = [&line](std::string_view text) {
        if (!text.empty() && text.back() == '\r')
            text.remove_suffix(1);
        line = text;
        return !text.empty();
    };
    for (;;) {
        if (m_pos < m_current.size()) {
            const std::size_t nl = m_current.find('\n', m_pos);
            if (nl != std::string::npos) {
                std::string_view piece(m_current.data() + m_pos, nl - m_pos);
                m_pos = nl + 1;
                if (!m_carry.empty()) {
                    m_carry.append(piece);
                    m_line.swap(m_carry);
                    m_carry.clear();
                    piece = m_line;
                }
                if (give(piece))
                    return true;
                continue;
            }
            m_carry.append(m_current, m_pos, std::string::npos);
            m_pos = m_current.size();
        }
        if (!take(m_current)) {
            m_current.clear();
            m_pos = 0;
            if (m_carry.empty())
                return false;
            m_line.swap(m_carry);
            m_carry.clear();
            if (give(m_line))
                return true;
            return false;
        }
        m_pos = 0;
    }
}

bool InflatedLines::complete()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_done || !m_chunks.empty(); });
        if (m_done)
            return m_complete;
        // Lines not taken yet are dropped, so that inflating runs to its end.
        m_chunks.clear();
        m_changed.notify_all();
    }
}

std::size_t InflatedLines::inflatedBytes()
{
    std::lock_guard guard(m_mutex);
    return m_bytes;
}

} // namespace plenvix::server
