// plenvix-icmp-helper: sends ICMP echo requests and reads their replies on
// behalf of the application, for systems that refuse this user ICMP
// datagram sockets. It alone holds cap_net_raw (set when installed), uses
// it once to open one raw ICMP socket, and then drops every capability
// from every set before it reads a single request. The socket never leaves
// this process: the application asks for echoes over the helper's standard
// input and reads the outcome on its standard output, in the line protocol
// of platform/net/icmp/IcmpHelperProtocol.h. Every request is checked: only an
// echo of a bounded size, with a bounded time-out, to a unicast address of
// the helper's family; a caller cannot send any other packet, set any
// header option or read ICMP that does not answer one of its requests.
//
//   plenvix-icmp-helper 4|6
//
// Exit status: 0 when the application closed the pipe, 1 when the socket
// could not be opened ("failed <errno>" was written), 2 on bad arguments,
// a request line longer than the protocol allows or a broken pipe, 3 when
// the capabilities could not be dropped.
#include "platform/net/icmp/IcmpHelperProtocol.h"
#include "platform/net/icmp/IcmpReplyFilter.h"
#include "platform/net/icmp/IcmpSocket.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include <linux/capability.h>
#include <linux/icmp.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace IcmpHelperProtocol;

namespace {

constexpr int ReadsPerWakeUp = 64;

struct Pending {
    bool used = false;
    Request request;
    std::int64_t sentNs = 0;     // system clock, right at sendto
    std::int64_t deadlineNs = 0; // monotonic clock
};

Pending g_pending[MaxPendingRequests];
int g_family = 4;
int g_socket = -1;
std::uint16_t g_identifier = 0;
unsigned char g_packet[65536];
unsigned char g_receive[65536 + 512];

std::int64_t nowNs(clockid_t clock)
{
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void writeAll(const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ::_exit(2); // the application has gone
        done += std::size_t(n);
    }
}

void answer(const Answer& a)
{
    writeAll(formatAnswer(a));
}

// Clears the effective, permitted, inheritable and ambient sets and forbids
// gaining any again through exec. True when nothing is left.
bool dropCapabilities()
{
    ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[2] = {};
    if (::syscall(SYS_capset, &header, none) != 0)
        return false;
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    __user_cap_data_struct now[2] = {};
    if (::syscall(SYS_capget, &header, now) != 0)
        return false;
    for (const auto& d : now) {
        if (d.effective || d.permitted || d.inheritable)
            return false;
    }
    return true;
}

std::uint16_t read16(const unsigned char* p)
{
    return std::uint16_t(p[0] << 8 | p[1]);
}

Pending* pendingFor(std::uint16_t sequence)
{
    for (Pending& p : g_pending) {
        if (p.used && p.request.sequence == sequence)
            return &p;
    }
    return nullptr;
}

Pending* freeSlot()
{
    for (Pending& p : g_pending) {
        if (!p.used)
            return &p;
    }
    return nullptr;
}

void refuse(std::optional<std::uint16_t> sequence, const char* reason)
{
    Answer a;
    a.kind = Answer::Kind::Refused;
    a.sequence = sequence;
    a.reason = reason;
    answer(a);
}

// At most MaxRequestsPerSecond echoes go out in any second.
bool withinRate()
{
    static std::int64_t windowStart = 0;
    static int inWindow = 0;
    const std::int64_t now = nowNs(CLOCK_MONOTONIC);
    if (now - windowStart >= 1000000000) {
        windowStart = now;
        inWindow = 0;
    }
    return ++inWindow <= MaxRequestsPerSecond;
}

void sendEcho(const Request& request)
{
    if (!withinRate()) {
        refuse(request.sequence, "rate");
        return;
    }
    if (pendingFor(request.sequence)) {
        refuse(request.sequence, "duplicate");
        return;
    }
    Pending* slot = freeSlot();
    if (!slot) {
        refuse(request.sequence, "busy");
        return;
    }
    const std::size_t length = 8 + std::size_t(request.size);
    g_packet[0] = g_family == 6 ? ICMP6_ECHO_REQUEST : ICMP_ECHO;
    g_packet[1] = 0;
    g_packet[2] = g_packet[3] = 0;
    g_packet[4] = std::uint8_t(g_identifier >> 8);
    g_packet[5] = std::uint8_t(g_identifier);
    g_packet[6] = std::uint8_t(request.sequence >> 8);
    g_packet[7] = std::uint8_t(request.sequence);
    for (std::size_t i = 0; i < std::size_t(request.size); ++i)
        g_packet[8 + i] = payloadByte(i);
    if (g_family == 4) {
        const std::uint16_t sum = IcmpSocket::checksum(g_packet, length);
        g_packet[2] = std::uint8_t(sum >> 8);
        g_packet[3] = std::uint8_t(sum);
    } // the kernel fills the ICMPv6 checksum

    sockaddr_storage to{};
    socklen_t toLength = 0;
    if (g_family == 6) {
        auto* sin6 = reinterpret_cast<sockaddr_in6*>(&to);
        sin6->sin6_family = AF_INET6;
        std::memcpy(&sin6->sin6_addr, request.target.bytes, 16);
        toLength = sizeof(sockaddr_in6);
    } else {
        auto* sin = reinterpret_cast<sockaddr_in*>(&to);
        sin->sin_family = AF_INET;
        std::memcpy(&sin->sin_addr, request.target.bytes, 4);
        toLength = sizeof(sockaddr_in);
    }
    // The send time is taken right at the send, as the reply's time is
    // taken by the kernel as the reply arrives.
    std::int64_t sentNs = 0;
    ssize_t sent;
    do {
        sentNs = nowNs(CLOCK_REALTIME);
        sent = ::sendto(g_socket, g_packet, length, 0, reinterpret_cast<sockaddr*>(&to), toLength);
    } while (sent < 0 && errno == EINTR);
    if (sent != ssize_t(length)) {
        Answer a;
        a.kind = Answer::Kind::SendFailed;
        a.sequence = request.sequence;
        a.code = sent < 0 ? errno : EMSGSIZE;
        answer(a);
        return;
    }
    slot->used = true;
    slot->request = request;
    slot->sentNs = sentNs;
    slot->deadlineNs = nowNs(CLOCK_MONOTONIC) + std::int64_t(request.timeoutMs) * 1000000;
}

// Whether the quoted datagram inside an ICMP error is one of our echo
// requests to the address its request named; its sequence to *sequence.
bool quotesOurRequest(const unsigned char* quoted, std::size_t size, std::uint16_t* sequence)
{
    const unsigned char* echo = nullptr;
    const unsigned char* destination = nullptr;
    if (g_family == 4) {
        if (size < 20 || (quoted[0] >> 4) != 4)
            return false;
        const std::size_t headerLength = std::size_t(quoted[0] & 0x0f) * 4;
        if (headerLength < 20 || size < headerLength + 8 || quoted[9] != IPPROTO_ICMP)
            return false;
        destination = quoted + 16;
        echo = quoted + headerLength;
        if (echo[0] != ICMP_ECHO)
            return false;
    } else {
        if (size < 48 || (quoted[0] >> 4) != 6 || quoted[6] != IPPROTO_ICMPV6)
            return false;
        destination = quoted + 24;
        echo = quoted + 40;
        if (echo[0] != ICMP6_ECHO_REQUEST)
            return false;
    }
    if (read16(echo + 4) != g_identifier)
        return false;
    const Pending* p = pendingFor(read16(echo + 6));
    if (!p || std::memcmp(destination, p->request.target.bytes, g_family == 6 ? 16 : 4) != 0)
        return false;
    *sequence = p->request.sequence;
    return true;
}

void handleMessage(const unsigned char* icmp, std::size_t size, const Address& from, std::int64_t receivedNs)
{
    if (size < 8)
        return;
    const int type = icmp[0];
    const bool reply = g_family == 6 ? type == ICMP6_ECHO_REPLY : type == ICMP_ECHOREPLY;
    if (reply) {
        if (icmp[1] != 0 || read16(icmp + 4) != g_identifier)
            return;
        if (g_family == 4 && IcmpSocket::checksum(icmp, size) != 0)
            return;
        Pending* p = pendingFor(read16(icmp + 6));
        if (!p || !(p->request.target == from) || size != 8 + std::size_t(p->request.size))
            return;
        for (std::size_t i = 0; i < std::size_t(p->request.size); ++i) {
            if (icmp[8 + i] != payloadByte(i))
                return;
        }
        Answer a;
        a.kind = Answer::Kind::Reply;
        a.sequence = p->request.sequence;
        a.from = from;
        a.sentNs = p->sentNs;
        a.receivedNs = receivedNs;
        p->used = false;
        answer(a);
        return;
    }
    std::uint16_t sequence = 0;
    if (!quotesOurRequest(icmp + 8, size - 8, &sequence))
        return;
    Answer a;
    a.kind = Answer::Kind::Error;
    a.sequence = sequence;
    a.from = from;
    a.type = type;
    a.icmpCode = icmp[1];
    pendingFor(sequence)->used = false;
    answer(a);
}

void readReplies()
{
    for (int i = 0; i < ReadsPerWakeUp; ++i) {
        IcmpSocket::Datagram datagram;
        if (!IcmpSocket::receive(g_socket, g_receive, sizeof g_receive, MSG_DONTWAIT, &datagram))
            return;
        const sockaddr_storage& from = datagram.from;
        const ssize_t n = datagram.size;
        std::int64_t receivedNs = datagram.arrivalNs;
        if (receivedNs == 0)
            receivedNs = nowNs(CLOCK_REALTIME);

        Address source;
        source.family = g_family;
        if (g_family == 6) {
            if (from.ss_family != AF_INET6)
                continue;
            std::memcpy(source.bytes, &reinterpret_cast<const sockaddr_in6*>(&from)->sin6_addr, 16);
            handleMessage(g_receive, std::size_t(n), source, receivedNs);
            continue;
        }
        if (from.ss_family != AF_INET)
            continue;
        std::memcpy(source.bytes, &reinterpret_cast<const sockaddr_in*>(&from)->sin_addr, 4);
        // A raw IPv4 socket delivers the IP header first.
        const std::size_t size = std::size_t(n);
        if (size < 20 || (g_receive[0] >> 4) != 4)
            continue;
        const std::size_t headerLength = std::size_t(g_receive[0] & 0x0f) * 4;
        std::size_t total = read16(g_receive + 2);
        if (headerLength < 20 || headerLength > size || g_receive[9] != IPPROTO_ICMP)
            continue;
        if (total < headerLength || total > size)
            total = size;
        handleMessage(g_receive + headerLength, total - headerLength, source, receivedNs);
    }
}

void expireRequests()
{
    const std::int64_t now = nowNs(CLOCK_MONOTONIC);
    for (Pending& p : g_pending) {
        if (p.used && p.deadlineNs <= now) {
            p.used = false;
            Answer a;
            a.kind = Answer::Kind::Timeout;
            a.sequence = p.request.sequence;
            answer(a);
        }
    }
}

int pollTimeoutMs()
{
    std::int64_t earliest = -1;
    for (const Pending& p : g_pending) {
        if (p.used && (earliest < 0 || p.deadlineNs < earliest))
            earliest = p.deadlineNs;
    }
    if (earliest < 0)
        return -1;
    const std::int64_t left = earliest - nowNs(CLOCK_MONOTONIC);
    return left <= 0 ? 0 : int((left + 999999) / 1000000);
}

// Handles the complete lines in buffer[0, *used) and keeps the rest; false
// when a line is longer than the protocol allows.
bool handleRequests(char* buffer, std::size_t* used)
{
    std::size_t start = 0;
    for (std::size_t i = 0; i < *used; ++i) {
        if (buffer[i] != '\n')
            continue;
        const RequestResult r = parseRequest(std::string_view(buffer + start, i - start), g_family);
        if (r.request)
            sendEcho(*r.request);
        else
            refuse(r.sequence, r.reason.c_str());
        start = i + 1;
    }
    std::memmove(buffer, buffer + start, *used - start);
    *used -= start;
    return *used < MaxLineLength;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || (std::strcmp(argv[1], "4") != 0 && std::strcmp(argv[1], "6") != 0))
        return 2;
    g_family = argv[1][0] == '6' ? 6 : 4;
    std::signal(SIGPIPE, SIG_IGN);
    // Nothing the caller left open reaches this process's work.
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 3u, ~0u, 0u) != 0)
#endif
    {
        for (int fd = 3; fd < 1024; ++fd)
            ::close(fd);
    }

    g_socket = IcmpSocket::open(g_family == 6, SOCK_RAW | SOCK_CLOEXEC);
    const int openErrno = g_socket < 0 ? errno : 0;
    // The capability was needed for the line above alone.
    if (!dropCapabilities())
        return 3;
    if (g_socket < 0) {
        Answer a;
        a.kind = Answer::Kind::Failed;
        a.code = openErrno;
        answer(a);
        return 1;
    }
    // Wake only for replies and for the errors that may quote a request.
    IcmpReplyFilter::apply(g_socket, g_family == 6);
    if (::getrandom(&g_identifier, sizeof g_identifier, GRND_NONBLOCK) != ssize_t(sizeof g_identifier))
        g_identifier = std::uint16_t(::getpid());
    Answer ready;
    ready.kind = Answer::Kind::Ready;
    ready.identifier = g_identifier;
    answer(ready);

    char requests[MaxLineLength * 4];
    std::size_t used = 0;
    while (true) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {g_socket, POLLIN, 0}};
        const int woken = ::poll(fds, 2, pollTimeoutMs());
        if (woken < 0 && errno != EINTR)
            return 2;
        if (woken > 0 && ((fds[0].revents | fds[1].revents) & POLLNVAL))
            return 2; // started without its input, or the socket is gone
        if (woken > 0 && (fds[1].revents & POLLIN))
            readReplies();
        if (woken > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::read(STDIN_FILENO, requests + used, sizeof requests - used);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                return 0; // the application closed its end
            if (n > 0) {
                used += std::size_t(n);
                if (!handleRequests(requests, &used)) {
                    refuse(std::nullopt, "too-long");
                    return 2;
                }
            }
        }
        expireRequests();
    }
}
