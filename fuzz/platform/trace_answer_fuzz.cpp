// Feeds arbitrary error-queue entries to the reader of traceroute answers:
// the first byte says how many of the following bytes are the control
// buffer, the rest is the quoted payload. Reading must never crash, and an
// accepted answer always quotes (a prefix of) the probe and names an address.
#include "platform/net/icmp/TraceAnswer.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char probe[40] = {8, 0, 0x12, 0x34, 0x56, 0x78, 0, 1, 'p', 'r', 'o', 'b', 'e'};
    if (size < 1)
        return 0;
    const size_t controlSize = std::min<size_t>(data[0] * 2u, size - 1);
    // Copies, so the reader sees buffers of exactly these sizes.
    std::unique_ptr<char[]> control(new char[controlSize + 1]);
    std::memcpy(control.get(), data + 1, controlSize);
    const size_t quotedSize = size - 1 - controlSize;
    std::unique_ptr<char[]> quoted(new char[quotedSize + 1]);
    std::memcpy(quoted.get(), data + 1 + controlSize, quotedSize);

    const auto answer = TraceAnswer::parse(QByteArrayView(control.get(), qsizetype(controlSize)),
                                           QByteArrayView(quoted.get(), qsizetype(quotedSize)),
                                           QByteArrayView(probe, sizeof probe));
    if (answer) {
        const size_t compared = std::min(quotedSize, sizeof probe);
        if (std::memcmp(quoted.get(), probe, compared) != 0)
            __builtin_trap();
        if (answer->address().isEmpty())
            __builtin_trap();
        (void)answer->isPortUnreachable();
    }
    return 0;
}
