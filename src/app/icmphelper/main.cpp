// plenvix-icmp-helper: opens one raw ICMP socket and hands it to the
// application, for systems that refuse this user ICMP datagram sockets.
// It alone holds cap_net_raw (set when installed); the application never
// runs privileged. It does nothing else: it opens the socket, passes it as
// ancillary data (SCM_RIGHTS) over the Unix socket it was given as file
// descriptor 3, and exits.
//
//   plenvix-icmp-helper 4|6
//
// Exit status: 0 when the socket was passed, 1 when it could not be opened
// (the errno goes over the Unix socket as a 4-byte number instead), 2 on bad
// arguments or no channel.
#include <cerrno>
#include <cstring>

#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2 || (std::strcmp(argv[1], "4") != 0 && std::strcmp(argv[1], "6") != 0))
        return 2;
    const bool v6 = argv[1][0] == '6';
    constexpr int channel = 3;

    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_RAW, v6 ? int(IPPROTO_ICMPV6) : int(IPPROTO_ICMP));
    const int openErrno = fd < 0 ? errno : 0;
    // The capability is not needed past this point.
    ::prctl(PR_SET_KEEPCAPS, 0);
    ::setuid(::getuid());

    int payload = openErrno;
    iovec data{&payload, sizeof payload};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    }
    if (::sendmsg(channel, &message, MSG_NOSIGNAL) < 0)
        return 2;
    return fd >= 0 ? 0 : 1;
}
