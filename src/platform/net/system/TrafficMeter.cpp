/*
 * Turns the kernel's absolute interface counters into running totals of local and cellular
 * traffic. Each reading is compared with the last values remembered per interface, and the
 * differences are added. Loopback is tracked all the time but adds to the totals only while at
 * least one scope is open. The isOnThisMachine overloads tell whether a target is this machine,
 * from its name or its addresses. One mutex guards totals, remembered values and scope count, and
 * the kernel is read before it is taken.
 */
#include "platform/net/system/TrafficMeter.h"

#include "platform/net/names/HostLookup.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QSet>

#include <algorithm>

namespace {
// Interfaces remembered after they left the list; beyond this many, the
// ones that are gone are forgotten.
constexpr int kMaxRemembered = 256;

// Loopback and Other match neither branch and add nothing, which is how uncounted traffic is
// dropped.
void add(TrafficTotals& totals, InterfaceKind kind, quint64 received, quint64 sent)
{
    if (kind == InterfaceKind::Local) {
        totals.localReceived += received;
        totals.localSent += sent;
    } else if (kind == InterfaceKind::Cellular) {
        totals.cellularReceived += received;
        totals.cellularSent += sent;
    }
}
}

TrafficMeter& TrafficMeter::shared()
{
    static TrafficMeter meter;
    return meter;
}

TrafficTotals TrafficMeter::sample()
{
    QList<LinkCounters> reading;
    // A failed reading leaves the totals as they were; the next good one picks up the whole
    // difference.
    if (!InterfaceCounters::read(&reading))
        return totals();
    return update(reading);
}

TrafficTotals TrafficMeter::update(const QList<LinkCounters>& reading)
{
    QMutexLocker lock(&m_mutex);
    return updateLocked(reading);
}

// Call with m_mutex held; beginLoopback does so to fold in a reading and open its scope in one
// step.
TrafficTotals TrafficMeter::updateLocked(const QList<LinkCounters>& reading)
{
    QSet<Key> present;
    for (const LinkCounters& link : reading) {
        const InterfaceKind kind = InterfaceCounters::classify(link.name);
        if (kind == InterfaceKind::Other)
            continue;
        // The index is part of the key, so a re-created interface of the same name starts as a new
        // entry and is not compared with the old one's counters.
        const Key key(link.name, link.index);
        present.insert(key);
        // Loopback moves as local-network traffic, and only while counted.
        const InterfaceKind countedAs = kind != InterfaceKind::Loopback ? kind
                                        : m_loopbackScopes > 0          ? InterfaceKind::Local
                                                                        : InterfaceKind::Other;
        auto it = m_seen.find(key);
        if (it == m_seen.end()) {
            // Loopback's past traffic is never a test's.
            if (kind != InterfaceKind::Loopback)
                add(m_totals, countedAs, link.rxBytes, link.txBytes);
            // A new interface has just added its full counters, so the first totals include
            // traffic from before the first reading. Only the difference between two samples
            // measures a span.
            m_seen.insert(key, Seen{kind, link.rxBytes, link.txBytes});
            continue;
        }
        // A counter that went down was reset: it counted from 0 since.
        const quint64 received = link.rxBytes >= it->rxBytes ? link.rxBytes - it->rxBytes : link.rxBytes;
        // Going from 1000 to 1500 adds 500; going from 1000 to 300 means a reset and adds 300.
        const quint64 sent = link.txBytes >= it->txBytes ? link.txBytes - it->txBytes : link.txBytes;
        // Loopback counts each byte twice, once leaving and once arriving:
        // it is counted once, as received.
        if (kind == InterfaceKind::Loopback)
            add(m_totals, countedAs, received, 0);
        else
            add(m_totals, countedAs, received, sent);
        // Updated for uncounted loopback too, so that bytes moved before a scope opens are not
        // added later.
        it->rxBytes = link.rxBytes;
        it->txBytes = link.txBytes;
    }
    if (m_seen.size() > kMaxRemembered) {
        // Interfaces in the current reading are kept whatever the size, since forgetting one would
        // add its full counters again next time.
        for (auto it = m_seen.begin(); it != m_seen.end();) {
            if (present.contains(it.key()))
                ++it;
            else
                it = m_seen.erase(it);
        }
    }
    return m_totals;
}

TrafficTotals TrafficMeter::totals() const
{
    QMutexLocker lock(&m_mutex);
    return m_totals;
}

void TrafficMeter::beginLoopback(const QList<LinkCounters>* reading)
{
    QList<LinkCounters> now;
    if (!reading) {
        InterfaceCounters::read(&now);
        reading = &now;
    }
    QMutexLocker lock(&m_mutex);
    // Fold in what moved up to now before loopback starts to count.
    if (m_loopbackScopes == 0)
        updateLocked(*reading);
    // Scopes may overlap, so they are counted; only the first needs the fold above, as loopback
    // already counts during the others.
    ++m_loopbackScopes;
}

// Takes no reading itself. Loopback bytes moved since the last update are lost to the totals once
// the last scope closes, so sample before that.
void TrafficMeter::endLoopback()
{
    QMutexLocker lock(&m_mutex);
    if (m_loopbackScopes > 0)
        --m_loopbackScopes;
}

bool TrafficMeter::countsLoopback() const
{
    QMutexLocker lock(&m_mutex);
    return m_loopbackScopes > 0;
}

// Ties the count to a lifetime, so that an early return cannot leave loopback counted. The meter
// must outlive the scope.
TrafficMeter::LoopbackScope::LoopbackScope(TrafficMeter& meter)
    : m_meter(meter)
{
    m_meter.beginLoopback();
}

TrafficMeter::LoopbackScope::~LoopbackScope()
{
    m_meter.endLoopback();
}

bool TrafficMeter::isOnThisMachine(const QString& host)
{
    QString name = host.trimmed();
    // Strips the brackets of an IPv6 literal as written in URLs: "[::1]" becomes "::1".
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    if (name.isEmpty())
        return false;
    if (name.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
        || name.endsWith(QLatin1String(".localhost"), Qt::CaseInsensitive)
        || name.compare(QHostInfo::localHostName(), Qt::CaseInsensitive) == 0)
        return true;
    return isOnThisMachine(HostLookup::literalAddress(name));
}

bool TrafficMeter::isOnThisMachine(const QHostAddress& address)
{
    if (address.isNull())
        return false;
    if (address.isLoopback())
        return true;
    // Asked anew on each call, as the machine's addresses can change. The tolerant comparison also
    // matches an IPv4 address with its IPv4-mapped IPv6 form.
    const QList<QHostAddress> own = QNetworkInterface::allAddresses();
    for (const QHostAddress& a : own) {
        if (a.isEqual(address, QHostAddress::TolerantConversion))
            return true;
    }
    return false;
}

// One matching address is enough; an empty list gives false.
bool TrafficMeter::isOnThisMachine(const QList<QHostAddress>& addresses)
{
    return std::any_of(addresses.begin(), addresses.end(),
                       [](const QHostAddress& a) { return isOnThisMachine(a); });
}
