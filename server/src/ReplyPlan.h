// A reply as the worker that built it hands it to the event loop: the bytes
// to put on the wire in order (the head, then pieces of the body from
// memory, from the download pattern or from a file), pauses between
// pieces, a delay before the status line, and what becomes of the
// connection afterwards. The loop writes it as fast as the client takes
// it; no thread waits for the client.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plenvix::server {

// A file opened for a reply, closed when the last reply using it is done.
class OpenFile {
public:
    explicit OpenFile(int fd) : m_fd(fd) {}
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

struct ReplySegment {
    enum class Kind {
        Bytes,   // bytes, or the bytes of shared when it is set
        Pattern, // bytes [from, to) of the download pattern (byte i is patternByte(i))
        File,    // bytes [from, to) of file
        Pause,   // no bytes: wait pause before the next segment
    };
    Kind kind = Kind::Bytes;
    std::string bytes;
    // A reply body built once and sent by every reply that names it (the
    // web page), instead of a copy in bytes.
    std::shared_ptr<const std::string> shared;
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    std::shared_ptr<OpenFile> file;
    std::chrono::milliseconds pause{0};

    // The bytes of a Bytes segment.
    const std::string& content() const { return shared ? *shared : bytes; }

    static ReplySegment text(std::string bytes);
    static ReplySegment sharedText(std::shared_ptr<const std::string> bytes);
    static ReplySegment pattern(std::uint64_t from, std::uint64_t to);
    static ReplySegment fileRange(std::shared_ptr<OpenFile> file, std::uint64_t from, std::uint64_t to);
    static ReplySegment wait(std::chrono::milliseconds pause);
};

struct ReplyPlan {
    // What becomes of the connection once the segments are out.
    enum class After {
        KeepAlive, // read the next request
        Drain,     // the client may still be sending: read and drop its bytes a
                   // while before closing, so the reply is not reset away
        Close,     // close at once (a reply cut off midway, or no reply at all)
    };
    std::chrono::milliseconds delay{0}; // before the first byte
    std::vector<ReplySegment> segments; // empty: no reply at all
    After after = After::Drain;
    int status = 0;                     // for the request line of the log; 0: closed without a reply
};

// The download pattern: one block of 64 KiB repeated, the same in every reply.
inline constexpr std::size_t kPatternBlockBytes = 65536;
const char* patternBlock();
// The pattern as a file in memory of kPatternFileBytes (whole blocks), for
// sendfile; -1 when the system has none to give.
inline constexpr std::size_t kPatternFileBytes = 16 * kPatternBlockBytes;
int patternFile();
// Pattern ranges and files up to this size go out from memory, gathered
// with their head into one write: a small reply costs one system call and
// leaves in one segment, with no corking. Larger ones go by sendfile.
inline constexpr std::size_t kGatheredBodyBytes = 64u << 10;

} // namespace plenvix::server
