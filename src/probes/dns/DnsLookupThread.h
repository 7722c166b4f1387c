// One timed name lookup (NQDNSResolve) on a thread of its own, so that the
// thread that asks for it (the main thread of every caller) never waits for
// the name server. The reply is timed on the lookup thread exactly as a
// lookup on the caller's thread times it; the result is then queued back to
// the main thread, where onDone runs.
//
//   DnsLookupThread lookup;
//   lookup.start(host, [](const QVariantMap& result, double exactMs) { ... });
//
// cancel() ends the exchange at once (the thread's wait for the reply also
// watches a cancel descriptor), waits for the thread and joins it; onDone is
// never called after it, also when the result was already queued. The
// destructor cancels. The thread is made by the caller's thread, so it
// shares its network namespace and reads the same resolver configuration.
//
// Main thread only (start, cancel, the destructor and onDone).
#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class DnsLookupThread {
public:
    // result: the dictionary of NQDNSResolve::dnsResolveStart(); exactMs:
    // the lookup time unrounded (NQDNSResolve::measuredMs()).
    using Done = std::function<void(const QVariantMap& result, double exactMs)>;

    // Longest wait for the thread in cancel(): the exchange ends as soon as
    // it is woken; what is left is reading a small file. A thread that still
    // has not ended is left to finish alone (it owns what it uses).
    static constexpr int kCancelWaitMs = 2000;
    // The lookup thread's name, as the system lists it.
    static constexpr const char* kThreadName = "dns-lookup";

    DnsLookupThread();
    ~DnsLookupThread();
    DnsLookupThread(const DnsLookupThread&) = delete;
    DnsLookupThread& operator=(const DnsLookupThread&) = delete;

    // Starts one lookup of domain. A lookup still running is cancelled
    // first. False (and onDone is never called) when the thread or its
    // cancel descriptor could not be made.
    bool start(const QString& domain, Done onDone);
    // Ends the running lookup, if any, and joins its thread; its onDone is
    // dropped. True when no thread is left running.
    bool cancel();
    // True from start() until onDone has run or the lookup was cancelled.
    bool isRunning() const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};
