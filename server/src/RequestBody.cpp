#include "RequestBody.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace plenvix::server {

namespace {

bool writeAll(int fd, const char* data, std::size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

} // namespace

RequestBody::~RequestBody()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool RequestBody::append(const char* data, std::size_t n)
{
    if (m_fd < 0 && m_size + n <= m_memoryBytes) {
        m_memory.append(data, n);
        m_size += n;
        return true;
    }
    if (m_fd < 0) {
        // The file is unlinked at once: it goes away with the request, even
        // when the process is killed.
        std::error_code ec;
        std::filesystem::create_directories(m_spoolFolder, ec);
        std::string name = (std::filesystem::path(m_spoolFolder) / "body-XXXXXX").string();
        m_fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (m_fd < 0)
            return false;
        ::unlink(name.c_str());
        if (!writeAll(m_fd, m_memory.data(), m_memory.size()))
            return false;
        std::string().swap(m_memory);
    }
    if (!writeAll(m_fd, data, n))
        return false;
    m_size += n;
    return true;
}

std::size_t RequestBody::read(std::size_t offset, char* out, std::size_t n) const
{
    if (offset >= m_size)
        return 0;
    n = std::min(n, m_size - offset);
    if (m_fd < 0) {
        std::memcpy(out, m_memory.data() + offset, n);
        return n;
    }
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(m_fd, out + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        done += static_cast<std::size_t>(r);
    }
    return done;
}

std::string RequestBody::slice(std::size_t offset, std::size_t n) const
{
    if (offset >= m_size)
        return {};
    n = std::min(n, m_size - offset);
    if (m_fd < 0)
        return m_memory.substr(offset, n);
    std::string out(n, '\0');
    out.resize(read(offset, out.data(), n));
    return out;
}

bool RequestBody::equalAt(std::size_t offset, std::string_view text) const
{
    if (offset > m_size || m_size - offset < text.size())
        return false;
    if (m_fd < 0)
        return std::string_view(m_memory).substr(offset, text.size()) == text;
    return slice(offset, text.size()) == text;
}

std::size_t RequestBody::find(std::string_view pattern, std::size_t from) const
{
    if (m_fd < 0)
        return std::string_view(m_memory).find(pattern, from);
    if (from > m_size || pattern.size() > m_size - from)
        return std::string::npos;
    if (pattern.empty())
        return from;
    // Blocks overlap by the pattern's length less one, so a match across
    // two blocks is found.
    std::unique_ptr<char[]> block(new char[m_searchBlock + pattern.size()]);
    std::size_t at = from;
    while (at < m_size) {
        const std::size_t n = read(at, block.get(), m_searchBlock + pattern.size() - 1);
        if (n < pattern.size())
            return std::string::npos;
        const std::size_t hit = std::string_view(block.get(), n).find(pattern);
        if (hit != std::string_view::npos)
            return at + hit;
        at += n - (pattern.size() - 1);
    }
    return std::string::npos;
}

ByteReader RequestBody::reader(std::size_t offset, std::size_t n) const
{
    const std::size_t end = offset + std::min(n, m_size > offset ? m_size - offset : 0);
    return [this, pos = offset, end](char* out, std::size_t max) mutable {
        const std::size_t got = pos < end ? read(pos, out, std::min(max, end - pos)) : 0;
        pos += got;
        return got;
    };
}

ByteReader stringReader(const std::string& bytes)
{
    return [&bytes, pos = std::size_t(0)](char* out, std::size_t max) mutable {
        const std::size_t n = std::min(max, bytes.size() - pos);
        std::memcpy(out, bytes.data() + pos, n);
        pos += n;
        return n;
    };
}

} // namespace plenvix::server
