/*
 * Traces the route to an IPv4 host with probes of rising time-to-live, keeping at most one hop for
 * each. tracerouteToHost() works on the calling thread and returns when the trace is over: it
 * looks the host up, sends the probes, reports each hop to the process handler and ends with one
 * call of the final handler. Other threads may meanwhile call stopTrace(), isRunning() and hops().
 * The mutex guards the hop list and the running and stop-requested marks; the atomic stop flag
 * repeats the stop for code that polls without the lock.
 */
#include "probes/traceroute/NQTraceroute.h"

#include "core/NQUtils.h"
#include "platform/net/icmp/IcmpPacket.h"
#include "platform/net/icmp/TraceProbeSocket.h"

#include <QLoggingCategory>
#include <QRandomGenerator>

#include <arpa/inet.h>
#include <chrono>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

Q_LOGGING_CATEGORY(lcTraceroute, "plenvix.traceroute", QtWarningMsg)

namespace {

// Frees the getaddrinfo() list on every way out of the functions below; a failed lookup leaves it
// null.
struct AddrInfoList {
    addrinfo* list = nullptr;
    ~AddrInfoList()
    {
        if (list)
            freeaddrinfo(list);
    }
};

// The first IPv4 address of a host, in network byte order.
std::optional<quint32> firstIPv4Address(const QString& host)
{
    if (host.isEmpty())
        return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo() from listing the same address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    AddrInfoList found;
    if (getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found.list) != 0)
        return std::nullopt;
    for (const addrinfo* a = found.list; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in))
            return reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
    }
    return std::nullopt;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    // The steady clock keeps a change of the system time out of the measured delay.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

NQTraceroute::NQTraceroute()
    : NQTraceroute(256, 1, 1, 80)
{
}

NQTraceroute::NQTraceroute(int maxTTL, int timeout, int maxAttempts, int port)
    : m_maxTTL(maxTTL)
    , m_readTimeout(double(timeout))
    , m_maxAttempts(maxAttempts)
    , m_udpPort(port)
{
}

NQTraceroute& NQTraceroute::sharedTraceroute()
{
    static NQTraceroute engine;
    return engine;
}

NQTraceroute& NQTraceroute::sharedTraceroute(int maxTTL, double timeout, int maxAttempts, int port)
{
    // The arguments count on the first call only; later calls get the engine built then. It is a
    // different engine from the one of the overload without arguments. The timeout loses its
    // fraction: 2.9 becomes 2.
    static NQTraceroute engine(maxTTL, int(timeout), maxAttempts, port);
    return engine;
}

void NQTraceroute::tracerouteToHost(const QString& host, ProcessHandler process, Handler handler)
{
    m_processHandler = std::move(process);
    m_handler = std::move(handler);
    doTraceRoute(host);
}

void NQTraceroute::stopTrace()
{
    std::lock_guard lock(m_runningSyn);
    m_running = false;
    m_stopRequested = true;
    // Lookups and the probe wait are given this flag or read it directly, so they notice a stop
    // without taking the mutex.
    m_stopFlag.store(true);
}

bool NQTraceroute::isRunning() const
{
    std::lock_guard lock(m_runningSyn);
    return m_running;
}

NQHopList NQTraceroute::hops() const
{
    // A list of its own, not one sharing the engine's array: the tracing
    // thread appends to that array while the copy travels to other threads.
    std::lock_guard lock(m_runningSyn);
    NQHopList copy;
    copy.reserve(m_hops.size());
    for (const NQHop& hop : m_hops)
        copy.append(hop);
    return copy;
}

void NQTraceroute::setRunning(bool running)
{
    std::lock_guard lock(m_runningSyn);
    m_running = running;
}

bool NQTraceroute::stopRequested() const
{
    std::lock_guard lock(m_runningSyn);
    return m_stopRequested;
}

void NQTraceroute::appendHop(const NQHop& hop)
{
    std::lock_guard lock(m_runningSyn);
    m_hops.append(hop);
}

std::optional<QStringList> NQTraceroute::HostNameResolve(const QString& host)
{
    std::optional<QStringList> addresses = resolveAddresses(host, nullptr);
    if (addresses && !addresses->isEmpty())
        qCDebug(lcTraceroute, " first address: %s", qPrintable(addresses->first()));
    return addresses;
}

// Gives the IPv4 and IPv6 addresses as text, each once, or nothing when the host is empty or the
// lookup fails. The stop flag only silences the logging; it does not interrupt getaddrinfo(),
// which blocks until it has its result.
std::optional<QStringList> NQTraceroute::resolveAddresses(const QString& host, const std::atomic<bool>* stop)
{
    if (host.isEmpty())
        return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_CANONNAME;
    AddrInfoList found;
    if (getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found.list) != 0)
        return std::nullopt;
    // A trace stopped during the lookup may have been let go: it logs
    // nothing more (the application's end may have begun).
    const bool quiet = stop && stop->load();
    QStringList addresses;
    if (!quiet && found.list && found.list->ai_canonname)
        qCDebug(lcTraceroute, "official hostname:%s", found.list->ai_canonname);
    for (const addrinfo* a = found.list; a; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* raw = nullptr;
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in))
            raw = &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
        else if (a->ai_family == AF_INET6 && a->ai_addrlen >= sizeof(sockaddr_in6))
            raw = &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr;
        if (!raw) {
            if (!quiet)
                qCDebug(lcTraceroute, "unknown address type");
            continue;
        }
        if (!inet_ntop(a->ai_family, raw, text, sizeof text))
            continue;
        const QString address = QString::fromLatin1(text);
        if (!addresses.contains(address)) {
            if (!quiet)
                qCDebug(lcTraceroute, " address:%s", text);
            addresses.append(address);
        }
    }
    return addresses;
}

std::optional<QStringList> NQTraceroute::hostnamesForAddress(const QString& address)
{
    if (address.isEmpty())
        return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Accepts a numeric address only, so a host name fails here instead of starting a forward
    // lookup.
    hints.ai_flags = AI_NUMERICHOST;
    AddrInfoList found;
    if (getaddrinfo(address.toUtf8().constData(), nullptr, &hints, &found.list) != 0 || !found.list)
        return std::nullopt;
    char name[NI_MAXHOST] = {};
    // NI_NAMEREQD makes an address without a name fail; otherwise its numeric text would come back
    // as if it were a name.
    if (getnameinfo(found.list->ai_addr, found.list->ai_addrlen, name, sizeof name, nullptr, 0, NI_NAMEREQD) != 0)
        return std::nullopt;
    return QStringList{QString::fromUtf8(name)};
}

std::optional<QString> NQTraceroute::hostnameForAddress(const QString& address)
{
    const auto names = hostnamesForAddress(address);
    if (!names || names->isEmpty())
        return std::nullopt;
    return names->first();
}

QByteArray NQTraceroute::makeProbePacket()
{
    QByteArray packet(kProbePacketSize, '\0');
    auto* p = reinterpret_cast<unsigned char*>(packet.data());
    QRandomGenerator* random = QRandomGenerator::system();
    const quint16 identifier = quint16(random->generate());
    p[0] = 8; // echo request
    p[1] = 0;
    // High byte first, as the network order wants it: 0x1234 is stored as 0x12, 0x34.
    p[4] = quint8(identifier >> 8);
    p[5] = quint8(identifier);
    p[6] = 0; // sequence number 1
    p[7] = 1;
    for (int i = 8; i < kProbePacketSize; ++i)
        p[i] = quint8(random->generate());
    // Computed while bytes 2 and 3 are still zero, as the ICMP checksum requires, so it must come
    // after all other bytes are filled.
    const quint16 checksum = IcmpPacket::internetChecksum(packet.constData(), packet.size());
    p[2] = quint8(checksum >> 8);
    p[3] = quint8(checksum);
    return packet;
}

void NQTraceroute::doTraceRoute(const QString& host)
{
    // Every way out goes through here once. The engine is marked as not running before the handler
    // is called, and the mutex is free by then, so the handler may call isRunning() or hops().
    auto finish = [this](bool success, std::optional<NQHopList> hops) {
        setRunning(false);
        if (m_handler)
            m_handler(*this, success, hops);
    };

    m_lookingUp.store(true);
    // A stop that came before the mark above saw no lookup and waits for
    // this thread: it ends here rather than after a lookup nobody wants.
    if (m_stopFlag.load()) {
        m_lookingUp.store(false);
        finish(false, std::nullopt);
        return;
    }
    const std::optional<quint32> target = firstIPv4Address(host);
    // A trace stopped while it looked its host up ends here: its thread may
    // have been let go, so nothing but the engine's own state is touched.
    if (!target || m_stopFlag.load()) {
        m_lookingUp.store(false);
        finish(false, std::nullopt);
        return;
    }
    {
        std::lock_guard lock(m_runningSyn);
        // A stop that came before the trace began still counts.
        m_running = !m_stopRequested;
        // Cleared under the lock, since another thread may be copying the list in hops().
        m_hops.clear();
    }

    // A trace stopped meanwhile sends no probe: its names are not needed.
    QStringList destinations =
        m_stopFlag.load() ? QStringList() : resolveAddresses(host, &m_stopFlag).value_or(QStringList());
    m_lookingUp.store(false);
    // Catches a stop that came during the second lookup, before any socket is opened.
    if (m_stopFlag.load()) {
        finish(false, std::nullopt);
        return;
    }
    if (NQUtils::isIPValid(host))
        destinations.append(host);
    {
        in_addr a{};
        a.s_addr = *target;
        char text[INET_ADDRSTRLEN] = {};
        // The address actually probed is added even when the second lookup gave nothing, so that
        // its answer ends the trace. Duplicates do no harm, as the list is only searched.
        if (inet_ntop(AF_INET, &a, text, sizeof text))
            destinations.append(QString::fromLatin1(text));
    }

    // Checked before the narrowing to 16 bits, which would turn 65616 into 80.
    if (m_udpPort < 1 || m_udpPort > 65535) {
        finish(false, std::nullopt);
        return;
    }
    const quint16 port = quint16(m_udpPort);
    const QByteArray packet = makeProbePacket();

    // A highest time-to-live below 1 sends no probe and ends as a success with an empty list.
    for (int ttl = 1; ttl <= m_maxTTL; ++ttl) {
        if (stopRequested())
            break;
        std::optional<NQHop> hop;
        // Set by an answer or a stop, it keeps the silent hop from being added; "last" ends the
        // outer loop after this round.
        bool found = false;
        bool last = false;
        for (int attempt = 0; attempt < m_maxAttempts; ++attempt) {
            TraceProbeSocket probe;
            QString why;
            if (!probe.open(*target, port, &why)) {
                qCWarning(lcTraceroute) << "traceroute: cannot open a probe socket:" << why;
                const NQHopList sofar = hops();
                // Hops already measured are still handed over; with none, the handler gets no list
                // at all rather than an empty one.
                finish(false, sofar.isEmpty() ? std::nullopt : std::optional<NQHopList>(sofar));
                return;
            }
            if (!probe.setTtl(ttl)) {
                finish(false, hops());
                return;
            }
            const auto start = std::chrono::steady_clock::now();
            // A probe that cannot be sent gets no answer: its hop is silent.
            probe.send(packet);
            const std::optional<TraceAnswer> answer = probe.waitForAnswer(m_probeWaitMs, packet, &m_stopFlag);
            if (answer) {
                // Taken before anything else is done with the answer, so that later work does not
                // count as delay.
                const double elapsed = secondsSince(start);
                const QString address = answer->address();
                hop = NQHop(QStringLiteral(""), address, ttl, elapsed);
                found = true;
                if (destinations.contains(address)) {
                    setRunning(false);
                    last = true;
                }
                break;
            }
            if (stopRequested()) {
                found = true; // the round ends without a hop
                last = true;
                break;
            }
        }
        // With two attempts, one silent hop is added after both go unanswered, not one per
        // attempt. After a stop the hop stays empty and nothing is added.
        if (!found)
            hop = NQHop::silent(ttl);
        if (hop) {
            // Appended before the handler runs, so the list passed to it already holds this hop.
            appendHop(*hop);
            if (m_processHandler)
                m_processHandler(*this, *hop, hops());
        }
        if (last || stopRequested())
            break;
    }
    // True means that the probing ran, not that the target was reached: a stop during the probing
    // and a used-up time-to-live range end here too.
    finish(true, hops());
}
