#pragma once
// What every ICMP reader here does with its socket: open it with the
// kernel's arrival stamps turned on, read one datagram with its source
// address, control messages and arrival stamp, and sum ICMP checksums.
// Plain C++ without Qt: shared by the echo component, the traceroute probe
// socket, the ICMP helper and the test peers.

#include <cstddef>
#include <cstdint>

#include <sys/socket.h>
#include <sys/types.h>

namespace IcmpSocket {

// Opens an ICMP (v6: ICMPv6) socket of this type (SOCK_RAW or SOCK_DGRAM,
// with SOCK_NONBLOCK or SOCK_CLOEXEC or-ed in as wanted) and asks the kernel
// to stamp each datagram with its time of arrival (SO_TIMESTAMPNS). The
// descriptor, or -1 with errno telling why.
int open(bool v6, int type);

// Turns on the arrival stamps on a socket opened elsewhere.
void stampArrivals(int fd);

// One datagram as recvmsg gave it.
struct Datagram {
    ssize_t size = -1; // bytes of data, or -1 with errno telling why
    sockaddr_storage from{};
    socklen_t fromLength = 0;
    alignas(cmsghdr) unsigned char control[512];
    std::size_t controlLength = 0; // bytes of control messages in control
    std::int64_t arrivalNs = 0;    // the kernel's arrival stamp (ns since the epoch); 0 when none came
};

// Reads one datagram into data[0, size) with recvmsg and these flags (say
// MSG_DONTWAIT, MSG_ERRQUEUE), trying again when a signal interrupts it.
// False when nothing was read (errno tells why, out->size is -1).
bool receive(int fd, void* data, std::size_t size, int flags, Datagram* out);

// RFC 1071 one's-complement sum over the bytes (a trailing odd byte padded
// with zero), complemented. Over a message with a correct checksum it is 0.
std::uint16_t checksum(const void* data, std::size_t size);

} // namespace IcmpSocket
