// A request body as the stand-in keeps it: in memory while it is small, in
// an unlinked spool file of the data folder once it passes a threshold, so
// a large post costs disk, not memory. Read back by offset; searched in
// blocks, never loaded whole.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace plenvix::server {

// Gives the next bytes of a source into out (at most max); 0 at the end.
using ByteReader = std::function<std::size_t(char* out, std::size_t max)>;

class RequestBody {
public:
    // Bodies up to this size stay in memory.
    static constexpr std::size_t kMemoryBytes = 1u << 20;

    RequestBody() = default;
    explicit RequestBody(std::string bytes) : m_memory(std::move(bytes)), m_size(m_memory.size()) {}
    // A body that spools past memoryBytes and searches its spool file in
    // blocks of searchBlockBytes (small values exercise the file paths).
    RequestBody(std::size_t memoryBytes, std::size_t searchBlockBytes)
        : m_memoryBytes(memoryBytes), m_searchBlock(searchBlockBytes < 1 ? 1 : searchBlockBytes)
    {
    }
    ~RequestBody();
    RequestBody(const RequestBody&) = delete;
    RequestBody& operator=(const RequestBody&) = delete;

    // Where a spool file goes when the body grows past kMemoryBytes.
    void setSpoolFolder(std::string folder) { m_spoolFolder = std::move(folder); }
    // How much is kept in memory before the spool file takes over (before
    // the first append; 0: every byte goes to the file).
    void setMemoryBytes(std::size_t bytes) { m_memoryBytes = bytes; }
    // Adds bytes at the end; false when the spool file cannot be written.
    bool append(const char* data, std::size_t n);

    std::size_t size() const { return m_size; }
    bool spooled() const { return m_fd >= 0; }
    // The bytes, when they are in memory ("" once spooled).
    const std::string& memory() const { return m_memory; }

    // Copies up to n bytes from offset; the count copied.
    std::size_t read(std::size_t offset, char* out, std::size_t n) const;
    // Up to n bytes from offset as a string.
    std::string slice(std::size_t offset, std::size_t n) const;
    bool equalAt(std::size_t offset, std::string_view text) const;
    // The first offset at or after from where pattern starts; npos if none.
    std::size_t find(std::string_view pattern, std::size_t from) const;
    // A reader of the bytes [offset, offset + n).
    ByteReader reader(std::size_t offset, std::size_t n) const;

private:
    std::string m_memory;
    std::string m_spoolFolder;
    int m_fd = -1;
    std::size_t m_size = 0;
    std::size_t m_memoryBytes = kMemoryBytes;
    std::size_t m_searchBlock = 1u << 20;
};

// A reader of a string that must outlive it.
ByteReader stringReader(const std::string& bytes);

} // namespace plenvix::server
