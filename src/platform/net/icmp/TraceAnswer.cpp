#include "platform/net/icmp/TraceAnswer.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

QString TraceAnswer::address() const
{
    in_addr a{};
    a.s_addr = offender;
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &a, text, sizeof text))
        return QString();
    return QString::fromLatin1(text);
}

std::optional<TraceAnswer> TraceAnswer::parse(QByteArrayView control, QByteArrayView quoted, QByteArrayView probe)
{
    // The quote is the start of our payload (a router may quote less, or
    // nothing; extensions after it are ignored).
    const qsizetype compared = qMin(quoted.size(), probe.size());
    if (compared > 0 && std::memcmp(quoted.data(), probe.data(), size_t(compared)) != 0)
        return std::nullopt;

    // Walk the control messages by hand, each header read by copy and each
    // length checked against what is left, since the buffer's contents are
    // not trusted.
    const auto* bytes = reinterpret_cast<const unsigned char*>(control.data());
    const size_t total = size_t(control.size());
    const size_t headerSize = CMSG_LEN(0);
    size_t offset = 0;
    while (offset <= total && total - offset >= sizeof(cmsghdr)) {
        cmsghdr header;
        std::memcpy(&header, bytes + offset, sizeof header);
        if (header.cmsg_len < headerSize || header.cmsg_len > total - offset)
            return std::nullopt;
        const unsigned char* data = bytes + offset + headerSize;
        const size_t dataSize = header.cmsg_len - headerSize;
        if (header.cmsg_level == SOL_IP && header.cmsg_type == IP_RECVERR
            && dataSize >= sizeof(sock_extended_err) + sizeof(sockaddr_in)) {
            sock_extended_err error;
            std::memcpy(&error, data, sizeof error);
            sockaddr_in from;
            std::memcpy(&from, data + sizeof error, sizeof from);
            if (error.ee_origin != SO_EE_ORIGIN_ICMP || from.sin_family != AF_INET)
                return std::nullopt;
            TraceAnswer answer;
            answer.icmpType = error.ee_type;
            answer.icmpCode = error.ee_code;
            answer.offender = from.sin_addr.s_addr;
            return answer;
        }
        const size_t step = CMSG_ALIGN(header.cmsg_len);
        if (step > total - offset)
            break;
        offset += step;
    }
    return std::nullopt;
}
