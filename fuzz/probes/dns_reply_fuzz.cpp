// Feeds arbitrary bytes to what reads DNS replies from the network: the
// whole-reply reader (with and without recursion, with its trace), the name
// reader at several offsets, and the ID peek. The input lives in a buffer of
// exactly its size, so any read outside the reply is caught.
#include "probes/dns/DnsWire.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const qsizetype length = qsizetype(size);

    std::string trace;
    const DnsQueryResult withRecursion = DnsWire::readReply(bytes, length, 1, &trace);
    const DnsQueryResult without = DnsWire::readReply(bytes, length, 0, nullptr);
    for (const DnsQueryResult& r : {withRecursion, without}) {
        if (r.state < -1 || r.state > 1 || r.address.size() > DnsQueryResult::MaxAddressBytes)
            __builtin_trap();
        if (r.state == -1 && !r.address.isEmpty())
            __builtin_trap();
    }
    if (auto reply = DnsWire::parseReply(bytes, length)) {
        if (reply->answers.size() > DnsWire::MaxRecordsKept || reply->authorities.size() > DnsWire::MaxRecordsKept
            || reply->additionals.size() > DnsWire::MaxRecordsKept)
            __builtin_trap();
    }
    for (qsizetype offset : {qsizetype(0), qsizetype(12), length / 2, length - 2}) {
        qsizetype used = 0;
        if (auto name = DnsWire::readDnsName(bytes, length, offset, &used)) {
            if (used < 1 || used > length - offset || name->size() > DnsWire::MaxNameBytes)
                __builtin_trap();
        }
    }
    DnsWire::messageId(bytes, length);
    return 0;
}
