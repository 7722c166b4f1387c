// An FTP server's reply to SIZE comes from the network: reading it must
// never crash, and a size it accepts is within its bound and written in the
// reply's digits.
#include "platform/ftp/FtpSizeReply.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    const std::int64_t value = FtpSizeReply::sizeOf(213, reply);
    if (value < -1 || value > FtpSizeReply::kLargestSize)
        std::abort();
    if (value >= 0 && reply.find(std::to_string(value)) == std::string_view::npos)
        std::abort();
    if (FtpSizeReply::sizeOf(550, reply) != -1)
        std::abort();
    return 0;
}
