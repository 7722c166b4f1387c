#include "ChunkedBody.h"

#include "TextUtil.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace plenvix::server {

namespace {

// A chunk-size line with its extensions, at most.
constexpr std::size_t kMaxSizeLineBytes = 4u << 10;
// Trailer lines after the last chunk (with their line ends), at most.
constexpr std::size_t kMaxTrailerBytes = 8u << 10;

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// chunk-size [ chunk-ext ]: 1*HEXDIG, then *( BWS ";" BWS name [ BWS "=" BWS value ] ),
// where a value is a token or a quoted string.
bool parseSizeLine(const std::string& line, std::uint64_t& size)
{
    std::size_t at = 0;
    size = 0;
    while (at < line.size() && hexValue(line[at]) >= 0) {
        if (size > (UINT64_MAX >> 4))
            return false; // past 64 bits
        size = (size << 4) | static_cast<std::uint64_t>(hexValue(line[at]));
        ++at;
    }
    if (at == 0)
        return false;
    auto skipBlanks = [&] {
        while (at < line.size() && isBlank(line[at]))
            ++at;
    };
    auto token = [&] {
        const std::size_t from = at;
        while (at < line.size() && isTokenChar(line[at]))
            ++at;
        return at > from;
    };
    for (;;) {
        skipBlanks();
        if (at == line.size())
            return true;
        if (line[at] != ';')
            return false;
        ++at;
        skipBlanks();
        if (!token())
            return false;
        skipBlanks();
        if (at < line.size() && line[at] == '=') {
            ++at;
            skipBlanks();
            if (at < line.size() && line[at] == '"') {
                ++at;
                bool closed = false;
                while (at < line.size()) {
                    const char c = line[at++];
                    if (c == '\\') {
                        if (at == line.size())
                            return false;
                        ++at;
                    } else if (c == '"') {
                        closed = true;
                        break;
                    }
                }
                if (!closed)
                    return false;
            } else if (!token()) {
                return false;
            }
        }
    }
}

// field-name ":" OWS field-value OWS
bool isTrailerLine(const std::string& line)
{
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    return std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon), isTokenChar);
}

} // namespace

struct ChunkedBody::Parser {
    enum class Phase {
        SizeLine, // reading a chunk-size line
        Data,     // reading the data of a chunk
        DataEnd,  // the line end after a chunk's data
        Trailer,  // reading trailer lines after the last chunk
        Done,
    };
    Phase phase = Phase::SizeLine;
    std::string line;         // the line being read, without its line end
    bool sawCR = false;       // the line's CR has come, its LF not yet
    std::uint64_t left = 0;   // data bytes of the current chunk still to come
    int dataEndSeen = 0;      // bytes of the CR LF after the data seen
    std::size_t trailerBytes = 0;

    // Takes one byte of a line; false when the line breaks the rules. Sets
    // complete when the line ended with it.
    bool lineByte(char c, std::size_t limit, bool& complete)
    {
        complete = false;
        if (sawCR) {
            if (c != '\n')
                return false; // a CR that no LF follows
            sawCR = false;
            complete = true;
            return true;
        }
        if (c == '\r') {
            sawCR = true;
            return true;
        }
        // A bare LF, or any other control byte, is no framing.
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f)
            return false;
        if (line.size() >= limit)
            return false;
        line.push_back(c);
        return true;
    }
};

ChunkedBody::ChunkedBody(std::uint64_t maxData) : m_parser(std::make_unique<Parser>()), m_maxData(maxData) {}

ChunkedBody::~ChunkedBody() = default;

ChunkedBody::State ChunkedBody::feed(std::string_view bytes, std::size_t& used, const Sink& sink)
{
    using Phase = Parser::Phase;
    used = 0;
    if (m_stopped != State::More)
        return m_stopped;
    Parser& p = *m_parser;
    auto bad = [&] {
        m_stopped = State::Bad;
        return State::Bad;
    };
    while (used < bytes.size() && p.phase != Phase::Done) {
        switch (p.phase) {
        case Phase::SizeLine: {
            bool complete = false;
            if (!p.lineByte(bytes[used++], kMaxSizeLineBytes, complete))
                return bad();
            if (!complete)
                break;
            std::uint64_t size = 0;
            if (!parseSizeLine(p.line, size))
                return bad();
            p.line.clear();
            if (size > m_maxData - m_announced) {
                m_stopped = State::TooLarge;
                return State::TooLarge;
            }
            m_announced += size;
            if (size == 0) {
                p.phase = Phase::Trailer;
            } else {
                p.left = size;
                p.phase = Phase::Data;
            }
            break;
        }
        case Phase::Data: {
            const std::size_t n = static_cast<std::size_t>(
                std::min<std::uint64_t>(p.left, bytes.size() - used));
            sink(bytes.data() + used, n);
            used += n;
            p.left -= n;
            if (p.left == 0) {
                p.phase = Phase::DataEnd;
                p.dataEndSeen = 0;
            }
            break;
        }
        case Phase::DataEnd: {
            const char c = bytes[used++];
            if (c != (p.dataEndSeen == 0 ? '\r' : '\n'))
                return bad(); // data longer than its size, or no line end after it
            if (++p.dataEndSeen == 2)
                p.phase = Phase::SizeLine;
            break;
        }
        case Phase::Trailer: {
            bool complete = false;
            if (!p.lineByte(bytes[used++], kMaxTrailerBytes, complete))
                return bad();
            if (++p.trailerBytes > kMaxTrailerBytes)
                return bad();
            if (!complete)
                break;
            if (p.line.empty()) {
                p.phase = Phase::Done;
                break;
            }
            if (!isTrailerLine(p.line))
                return bad();
            p.line.clear();
            break;
        }
        case Phase::Done:
            break;
        }
    }
    return p.phase == Phase::Done ? State::Done : State::More;
}

} // namespace plenvix::server
