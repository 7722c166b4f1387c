/*
 * Opens ICMP sockets, reads datagrams with their arrival time and sums checksums. The stamp takes
 * two steps: stampArrivals() asks the kernel for it, and receive() then finds it among the control
 * messages. open() does the first step itself; a socket from elsewhere needs the call.
 */
#include "platform/net/icmp/IcmpSocket.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include <netinet/in.h>

namespace IcmpSocket {

namespace {

// The SO_TIMESTAMPNS stamp among the control messages, in ns since the
// epoch; 0 when there is none.
std::int64_t arrivalStamp(msghdr* message)
{
    std::int64_t ns = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(message); c; c = CMSG_NXTHDR(message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS
            && c->cmsg_len >= CMSG_LEN(sizeof(timespec))) {
            timespec ts;
            // Copied out because the control data need not be aligned for a timespec.
            std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
            ns = std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
        }
    }
    return ns;
}

} // namespace

int open(bool v6, int type)
{
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, type, v6 ? int(IPPROTO_ICMPV6) : int(IPPROTO_ICMP));
    // A refused option does not fail the open; arrivalNs then stays 0.
    if (fd >= 0)
        stampArrivals(fd);
    return fd;
}

void stampArrivals(int fd)
{
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
}

bool receive(int fd, void* data, std::size_t size, int flags, Datagram* out)
{
    iovec iov{data, size};
    msghdr message{};
    message.msg_name = &out->from;
    message.msg_iov = &iov;
    message.msg_iovlen = 1;
    message.msg_control = out->control;
    do {
        // recvmsg overwrites both lengths with what it used, so they are set to the full sizes
        // before each try.
        message.msg_namelen = sizeof out->from;
        message.msg_controllen = sizeof out->control;
        out->size = ::recvmsg(fd, &message, flags);
    } while (out->size < 0 && errno == EINTR);
    if (out->size < 0) {
        // Clears what an earlier read may have left in a reused Datagram.
        out->fromLength = 0;
        out->controlLength = 0;
        out->arrivalNs = 0;
        return false;
    }
    out->fromLength = message.msg_namelen;
    out->controlLength = message.msg_controllen < sizeof out->control ? message.msg_controllen : sizeof out->control;
    out->arrivalNs = arrivalStamp(&message);
    return true;
}

std::uint16_t checksum(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::uint32_t sum = 0;
    std::size_t i = 0;
    // Written as i + 1 < size because size - 1 would wrap around for size 0.
    for (; i + 1 < size; i += 2)
        sum += std::uint32_t(bytes[i] << 8 | bytes[i + 1]);
    if (i < size)
        sum += std::uint32_t(bytes[i]) << 8;
    // Adds the carries back in: 0xffff + 0x0001 = 0x10000 folds to 0x0001.
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return std::uint16_t(~sum);
}

} // namespace IcmpSocket
