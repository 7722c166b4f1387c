// The size in an FTP server's reply to SIZE ("213 1048576"): the decimal
// number after the code, alone up to the end of the line. Any other reply,
// a number with something after it, or one past a thousand terabytes gives
// -1: the server gave no size we can use. Header only, so that the FTP
// module and the parser's fuzz target share it.
#pragma once

#include <cstdint>
#include <string_view>

namespace FtpSizeReply {

constexpr std::int64_t kLargestSize = 1000LL * 1000 * 1000 * 1000 * 1000; // 10^15 bytes

inline std::int64_t sizeOf(int status, std::string_view reply)
{
    if (status != 213)
        return -1;
    const std::size_t space = reply.find(' ');
    if (space == std::string_view::npos)
        return -1;
    std::size_t at = space + 1;
    const std::size_t digitsFrom = at;
    std::int64_t size = 0;
    while (at < reply.size() && reply[at] >= '0' && reply[at] <= '9') {
        size = size * 10 + (reply[at] - '0');
        if (size > kLargestSize)
            return -1;
        ++at;
    }
    if (at == digitsFrom)
        return -1;
    while (at < reply.size() && (reply[at] == ' ' || reply[at] == '\r' || reply[at] == '\n'))
        ++at;
    return at == reply.size() ? size : -1;
}

} // namespace FtpSizeReply
