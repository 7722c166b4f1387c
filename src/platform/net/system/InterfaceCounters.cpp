/*
 * Sorts network interfaces into kinds by name and reads their byte counters from the kernel over a
 * netlink socket. A read sends one dump request, then walks the messages of each received block
 * and hands link messages to a parser that picks out name, index and counters. Entries gather in a
 * local list that reaches the caller only once the kernel marks the end of the dump.
 */
#include "platform/net/system/InterfaceCounters.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace InterfaceCounters {

InterfaceKind classify(const QString& name)
{
    if (name == QLatin1String("lo"))
        return InterfaceKind::Loopback;
    static const char* const kCellular[] = {"pdp_ip", "ww", "rmnet", "usb"};
    static const char* const kLocal[] = {"en", "eth", "wl"};
    // Only the start of the name has to match: "wwan0" matches "ww" and is cellular, "wlan0"
    // matches "wl" and is local, "docker0" matches nothing and becomes Other.
    for (const char* prefix : kCellular) {
        if (name.startsWith(QLatin1String(prefix)))
            return InterfaceKind::Cellular;
    }
    for (const char* prefix : kLocal) {
        if (name.startsWith(QLatin1String(prefix)))
            return InterfaceKind::Local;
    }
    return InterfaceKind::Other;
}

namespace {

// Owns one descriptor and closes it on every return path of read(). Copying is deleted because two
// owners would close the same number twice.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// One RTM_NEWLINK message: its name, index and byte counters.
bool parseLink(const nlmsghdr* header, LinkCounters* out)
{
    const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(header));
    // Bytes left for attributes after the two headers: a message of 1000 bytes leaves 1000 - 32 =
    // 968. RTA_NEXT lowers this as the loop advances, and RTA_OK stops it at the end.
    int length = int(header->nlmsg_len) - int(NLMSG_LENGTH(sizeof(ifinfomsg)));
    if (length < 0)
        return false;
    bool have64 = false;
    bool have32 = false;
    // Zeroed first, since a kernel whose structure is shorter fills only the front part; a longer
    // one is cut to the size known here.
    rtnl_link_stats64 stats64{};
    rtnl_link_stats stats32{};
    QString name;
    for (const rtattr* attr = IFLA_RTA(info); RTA_OK(attr, length); attr = RTA_NEXT(attr, length)) {
        const size_t payload = RTA_PAYLOAD(attr);
        switch (attr->rta_type) {
        case IFLA_IFNAME:
            // strnlen keeps the read inside the attribute even if the name has no terminating
            // zero.
            name = QString::fromLocal8Bit(static_cast<const char*>(RTA_DATA(attr)),
                                          int(strnlen(static_cast<const char*>(RTA_DATA(attr)), payload)));
            break;
        case IFLA_STATS64:
            // Copied, not cast: the attribute's data is only 4-byte aligned.
            std::memcpy(&stats64, RTA_DATA(attr), std::min(payload, sizeof stats64));
            have64 = true;
            break;
        case IFLA_STATS:
            std::memcpy(&stats32, RTA_DATA(attr), std::min(payload, sizeof stats32));
            have32 = true;
            break;
        default:
            break;
        }
    }
    if (name.isEmpty() || (!have64 && !have32))
        return false;
    out->name = name;
    out->index = info->ifi_index;
    // The 64-bit counters win when both are present, as the 32-bit ones wrap after 4 GiB.
    out->rxBytes = have64 ? stats64.rx_bytes : stats32.rx_bytes;
    out->txBytes = have64 ? stats64.tx_bytes : stats32.tx_bytes;
    return true;
}

} // namespace

bool read(QList<LinkCounters>* out)
{
    QList<LinkCounters> links;
    if (out)
        out->clear();
    Fd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (fd.get() < 0)
        return false;
    // The kernel answers at once; the time-out only guards against a reply
    // that never comes.
    timeval timeout{1, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    struct {
        nlmsghdr header;
        ifinfomsg info;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
    request.header.nlmsg_type = RTM_GETLINK;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.info.ifi_family = AF_UNSPEC;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd.get(), &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) < 0)
        return false;

    alignas(nlmsghdr) char buffer[32768];
    // A dump may span several datagrams, so receiving goes on until NLMSG_DONE. A time-out shows
    // up as got < 0 and fails the read.
    for (;;) {
        const ssize_t got = ::recv(fd.get(), buffer, sizeof buffer, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            return false;
        int remaining = int(got);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, remaining);
             header = NLMSG_NEXT(header, remaining)) {
            if (header->nlmsg_type == NLMSG_DONE) {
                // Handed over only here, so a dump that breaks off midway never leaves a partial
                // list in *out.
                if (out)
                    *out = std::move(links);
                return true;
            }
            if (header->nlmsg_type == NLMSG_ERROR)
                return false;
            if (header->nlmsg_type != RTM_NEWLINK)
                continue;
            // A link without a name or statistics is skipped and does not fail the whole read.
            LinkCounters counters;
            if (parseLink(header, &counters))
                links.append(counters);
        }
    }
}

} // namespace InterfaceCounters
