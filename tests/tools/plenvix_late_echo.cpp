// plenvix-late-echo: answers ICMP echo requests a fixed time late, for the
// ping benches on a kernel without netem. Runs inside a network namespace
// whose kernel does not answer echoes itself (icmp_echo_ignore_all=1),
// reads the requests on a raw socket and sends each reply DELAY ms after the
// kernel stamped the request's arrival, so its own wake-up latency does not
// add to the delay. It asks for real-time scheduling (root may have it) and
// the smallest timer slack, so a busy machine does not make it late.
//
//   plenvix-late-echo --delay-ms MS [--ready-file PATH]
//
// Needs CAP_NET_RAW. Stops on SIGTERM or SIGINT.
#include "platform/net/icmp/IcmpSocket.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int MaxQueued = 256;

struct Queued {
    std::int64_t dueNs = 0;
    sockaddr_in to{};
    std::size_t size = 0;
    unsigned char packet[1500];
};

Queued g_queue[MaxQueued];
int g_count = 0;
volatile std::sig_atomic_t g_stop = 0;

std::int64_t nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void sendDue(int fd)
{
    const std::int64_t now = nowNs();
    for (int i = 0; i < g_count;) {
        if (g_queue[i].dueNs > now) {
            ++i;
            continue;
        }
        sendto(fd, g_queue[i].packet, g_queue[i].size, 0, reinterpret_cast<sockaddr*>(&g_queue[i].to),
               sizeof g_queue[i].to);
        g_queue[i] = g_queue[--g_count];
    }
}

} // namespace

int main(int argc, char** argv)
{
    double delayMs = 0;
    const char* readyFile = nullptr;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--delay-ms") == 0)
            delayMs = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--ready-file") == 0)
            readyFile = argv[i + 1];
    }
    const std::int64_t delayNs = std::int64_t(delayMs * 1e6);
    std::signal(SIGTERM, [](int) { g_stop = 1; });
    std::signal(SIGINT, [](int) { g_stop = 1; });
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    sched_param priority{};
    priority.sched_priority = 50;
    if (sched_setscheduler(0, SCHED_FIFO, &priority) != 0)
        std::fprintf(stderr, "plenvix-late-echo: no real-time scheduling (%s); delays may vary\n", std::strerror(errno));

    // Stamped on arrival: each reply is due DELAY after its request came.
    const int fd = IcmpSocket::open(false, SOCK_RAW | SOCK_CLOEXEC);
    if (fd < 0) {
        std::perror("plenvix-late-echo: raw socket");
        return 1;
    }
    if (readyFile) {
        const std::string tmp = std::string(readyFile) + ".tmp";
        if (FILE* f = std::fopen(tmp.c_str(), "w")) {
            std::fprintf(f, "%d\n", int(getpid()));
            std::fclose(f);
            std::rename(tmp.c_str(), readyFile);
        }
    }

    unsigned char buffer[2048];
    while (!g_stop) {
        int timeoutMs = -1;
        if (g_count > 0) {
            std::int64_t earliest = g_queue[0].dueNs;
            for (int i = 1; i < g_count; ++i)
                earliest = std::min(earliest, g_queue[i].dueNs);
            const std::int64_t left = earliest - nowNs();
            if (left <= 2000000) {
                // The last two milliseconds are slept exactly.
                if (left > 0) {
                    const timespec due{time_t(earliest / 1000000000), long(earliest % 1000000000)};
                    clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &due, nullptr);
                }
                sendDue(fd);
                continue;
            }
            timeoutMs = int((left - 2000000) / 1000000);
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            continue;
        IcmpSocket::Datagram datagram;
        if (!IcmpSocket::receive(fd, buffer, sizeof buffer, MSG_DONTWAIT, &datagram) || datagram.size < 28
            || datagram.from.ss_family != AF_INET)
            continue;
        const ssize_t n = datagram.size;
        std::int64_t arrivedNs = datagram.arrivalNs;
        if (arrivedNs == 0)
            arrivedNs = nowNs();
        const std::size_t headerLength = std::size_t(buffer[0] & 0x0f) * 4;
        if (headerLength < 20 || std::size_t(n) < headerLength + 8 || buffer[headerLength] != 8 || g_count == MaxQueued)
            continue;
        const std::size_t size = std::size_t(n) - headerLength;
        if (size > sizeof g_queue[0].packet)
            continue;
        Queued& q = g_queue[g_count++];
        std::memcpy(q.packet, buffer + headerLength, size);
        q.packet[0] = 0; // echo reply
        q.packet[2] = q.packet[3] = 0;
        const std::uint16_t sum = IcmpSocket::checksum(q.packet, size);
        q.packet[2] = std::uint8_t(sum >> 8);
        q.packet[3] = std::uint8_t(sum);
        q.size = size;
        std::memcpy(&q.to, &datagram.from, sizeof q.to);
        q.dueNs = arrivedNs + delayNs;
    }
    return 0;
}
