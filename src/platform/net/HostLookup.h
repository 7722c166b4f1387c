// A host-name lookup through the system resolver (getaddrinfo: the hosts
// file, then the name servers) that nobody ever waits for. Each lookup runs
// on a thread of its own ("host-lookup"), made by the calling thread (so it
// shares its network namespace) and detached: an abort, the end of a test or
// the end of the application never joins it; a lookup that the name server
// leaves unanswered returns when the resolver gives up and its thread then
// ends by itself, reaching nobody. The answer comes back to the main thread
// by a queued call, tied to a context object: it is dropped when the lookup
// was aborted or the context destroyed first.
//
// Qt's own host lookup (QHostInfo) runs on a pool that the application's
// teardown waits for, lookup by lookup: a test's lookups go through here
// instead, so that closing the window or a signal never waits for a silent
// name server.
//
// Once the application ends (applicationEnding()), no lookup starts any
// more: lookupHost() answers "the application is ending" through the event
// loop, and every lookup under way is dropped. Main thread only, except the
// lookup threads themselves.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class HostLookup {
public:
    struct Result {
        QList<QHostAddress> addresses; // IPv4 and IPv6, in the resolver's order
        QString error;                 // why there is no address ("" when there is one)
    };
    using Done = std::function<void(const Result&)>;

    // The lookup threads' name, as the system lists them.
    static constexpr const char* kThreadName = "host-lookup";

    // Starts a lookup of name; done(result) runs later on the main thread
    // (never from inside this call) unless the lookup is aborted or context
    // destroyed first. An address in text form is answered as it stands,
    // without a lookup. Returns the lookup's id (> 0).
    static int lookupHost(const QString& name, QObject* context, Done done);
    // Drops the answer of a lookup still under way; its thread is not
    // waited for. Unknown or finished ids are ignored.
    static void abortHostLookup(int id);

    // The application ends: the answers of the lookups under way are
    // dropped, and no lookup starts from here on. Idempotent.
    static void applicationEnding();
    static bool isApplicationEnding();
    // Lookups started and not yet answered, aborted or ended (for tests).
    static int pendingLookups();
    // A new life of the application begins (its delegate is made): lookups
    // start again. Tests that end an application in process and go on make
    // a new one.
    static void applicationStarting();
};
