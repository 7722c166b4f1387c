// zlib helpers of the stand-in: inflating the gzip record files that
// uploads carry (and the base-station files it loads), and packing the
// files it serves as gzip or zlib.
#pragma once

#include "RequestBody.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace plenvix::server {

enum class Packing { Gzip, Zlib };

// Inflates one gzip or zlib stream (the header decides); bytes after the
// end of the stream are ignored. Fails on a broken or cut-off stream and
// when the output would pass maxOutput bytes.
bool inflateStream(const std::string& input, std::string& output, std::size_t maxOutput);

std::string deflateStream(const std::string& input, Packing packing);

// The lines of one gzip or zlib stream, inflated on a thread of its own
// while the caller takes the lines inflated so far (a large record file is
// stored while it is still being inflated). The lines are those that
// splitLines() gives for the whole text: split at LF, a CR before it left
// out, empty lines skipped. The input must stay unchanged while this lives;
// a reader is called on the inflating thread, a block at a time, so the
// packed file need not be in memory either.
class InflatedLines {
public:
    InflatedLines(const std::string& input, std::size_t maxOutput);
    InflatedLines(ByteReader input, std::size_t maxOutput);
    ~InflatedLines();
    InflatedLines(const InflatedLines&) = delete;
    InflatedLines& operator=(const InflatedLines&) = delete;

    // The next line, valid until the next call; false at the end of the
    // text, or when inflating failed.
    bool next(std::string_view& line);
    // Whether the whole stream inflated (not broken, not cut off, within
    // maxOutput); waits for the end of inflating, dropping the lines that
    // were not taken yet.
    bool complete();
    // Bytes inflated so far (all of them once next() returned false).
    std::size_t inflatedBytes();

private:
    static constexpr std::size_t ChunkBytes = 1u << 20;
    static constexpr std::size_t WaitingChunks = 8;
    static constexpr std::size_t InputBytes = 64u << 10;

    void run(const ByteReader& input, std::size_t maxOutput);
    bool take(std::string& chunk); // false at the end

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_chunks;
    bool m_done = false;
    bool m_complete = false;
    bool m_stop = false;
    std::size_t m_bytes = 0;
    std::thread m_thread;

    // The consumer's side.
    std::string m_current;
    std::size_t m_pos = 0;
    std::string m_carry; // the start of a line that goes on in the next chunk
    std::string m_line;  // a line made of pieces of two chunks
};

} // namespace plenvix::server
