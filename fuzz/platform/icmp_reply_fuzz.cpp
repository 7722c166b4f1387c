// Feeds arbitrary bytes to what reads ICMP from the network: the cut of the
// ICMP message out of a raw IPv4 datagram, the header reader and the
// classification of replies and errors (with their quoted datagrams), for
// both address families.
#include "platform/net/icmp/IcmpPacket.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const qsizetype length = qsizetype(size);
    const quint16 identifier = size >= 2 ? quint16((data[0] << 8) | data[1]) : 0;

    if (auto message = IcmpPacket::messageInIPv4Datagram(bytes, length)) {
        if (message->size() > length)
            __builtin_trap();
        IcmpPacket::classify(*message, IcmpPacket::Family::IPv4, identifier, true);
    }
    const QByteArray raw(bytes, length);
    IcmpPacket::header(raw);
    IcmpPacket::internetChecksum(bytes, length);
    IcmpPacket::classify(raw, IcmpPacket::Family::IPv4, identifier, true);
    IcmpPacket::classify(raw, IcmpPacket::Family::IPv6, identifier, false);
    return 0;
}
