// Feeds arbitrary lines to both readers of the echo helper's protocol: the
// helper's request parser (for both families) and the application's answer
// parser. What either accepts must come back unchanged through its writer,
// and every accepted request must lie inside the protocol's bounds.
#include "platform/net/icmp/IcmpHelperProtocol.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace IcmpHelperProtocol;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    for (int family : {4, 6}) {
        const RequestResult r = parseRequest(line, family);
        if (!r.request)
            continue;
        const Request& q = *r.request;
        if (q.size < 0 || q.size > maxPayload(family) || q.timeoutMs < 1 || q.timeoutMs > MaxTimeoutMs
            || q.target.family != family || !isUnicast(q.target) || size + 1 > MaxLineLength)
            __builtin_trap();
        const std::string again = formatRequest(q);
        const RequestResult back = parseRequest(std::string_view(again.data(), again.size() - 1), family);
        if (!back.request || back.request->sequence != q.sequence || !(back.request->target == q.target)
            || back.request->size != q.size || back.request->timeoutMs != q.timeoutMs)
            __builtin_trap();
    }
    if (const auto a = parseAnswer(line)) {
        const std::string again = formatAnswer(*a);
        const auto back = parseAnswer(std::string_view(again.data(), again.size() - 1));
        if (!back || back->kind != a->kind || back->sequence != a->sequence)
            __builtin_trap();
    }
    return 0;
}
