// A host-name lookup through the system resolver (getaddrinfo: the hosts
// file, then the name servers) that nobody ever waits for. Each lookup runs
// on a thread of its own ("host-lookup"), made by the calling thread (so it
// shares its network namespace) and detached: an abort, the end of a test or
// the end of the application never joins it; a lookup that the name server
// leaves unanswered returns when the resolver gives up and its thread then
// ends by itself, reaching nobody. The answer comes back to the owner's
// thread by a queued call, tied to a context object: it is dropped when the
// lookup was aborted or the context destroyed first. A host that is an
// address (IPv6 in brackets too) is answered without a lookup.
//
// Qt's own host lookup (QHostInfo) runs on a pool that the application's
// teardown waits for, lookup by lookup: a test's lookups go through here
// instead, so that closing the window or a signal never waits for a silent
// name server.
//
// Once the application ends (applicationEnding(), or the application object
// is gone or being destroyed), no lookup starts any more: the lookup fails
// with "the application is ending" through the event loop, and every lookup
// under way is dropped. A lookup is started, and its answer delivered, on
// the thread of its context: the main thread, or a worker thread that runs
// an event loop (the synchronous server exchanges, the report uploader);
// the end of the application is told from the main thread.
//
// Two ways to use it: the static lookupHost()/abortHostLookup() pair (as
// QHostInfo's), or an object that holds one lookup at a time and drops its
// answer when it goes.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkReply;

class HostLookup : public QObject {
    Q_OBJECT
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
    // destroyed first. Returns the lookup's id (> 0).
    static int lookupHost(const QString& name, QObject* context, Done done);
    // Drops the answer of a lookup still under way; its thread is not
    // waited for. Unknown or finished ids are ignored.
    static void abortHostLookup(int id);

    // The application ends: the answers of the lookups under way are
    // dropped, and no lookup starts from here on. Idempotent.
    static void applicationEnding();
    static bool isApplicationEnding();
    // The address that a host text is itself (IPv4, or IPv6 also in
    // brackets as in an address's host part), which needs no lookup: a
    // lookup of it would at best be a reverse query to the name server.
    // Null for a name. Every caller that skips the lookup for an address
    // asks here.
    static QHostAddress literalAddress(const QString& host);

    // A new life of the application begins (its delegate is made): lookups
    // start again. Tests that end an application in process and go on make
    // a new one.
    static void applicationStarting();
    // Lookups started and not yet answered, aborted or ended (for tests).
    static int pendingLookups();
    // Lookup threads that have not returned from the resolver yet.
    static int threadsRunning();
    // Lookups of a name (not an address) started in this process (for tests).
    static int namesLookedUp();

    // One lookup held by an object: its answer (addresses, or none with the
    // reason) comes once, later, unless cancel(), a new start() or the
    // destructor comes first.
    using Answered = std::function<void(const QList<QHostAddress>& addresses, const QString& error)>;
    explicit HostLookup(QObject* parent = nullptr);
    ~HostLookup() override;
    void start(const QString& host, Answered done);
    void cancel();
    bool isRunning() const { return m_id != 0; }

    // For an HTTP client that looked the server's name up itself: the
    // request sent to one of its addresses, with the name in the "Host"
    // header (the port too when the address gives one) and as the name
    // the server's certificate is checked against (and sent as the TLS
    // server name); to a name it goes over HTTP/1.1 only, since HTTP/2
    // would name the address instead. Redirects are left to the caller
    // (each new name is looked up the same way).
    static QNetworkRequest requestToAddress(QNetworkRequest request, const QHostAddress& address);
    // Where a redirect from `from` leads (its "Location", maybe relative):
    // an HTTP or HTTPS address with a host, never from HTTPS to HTTP;
    // an empty address otherwise.
    static QUrl redirectTarget(const QUrl& from, const QByteArray& location);
    // Ends a reply that may be inside one of its own signals: nothing more
    // of it reaches receiver, a transfer under way is aborted, and the
    // reply goes through the event loop. Clears `reply`.
    static void dropReply(QPointer<QNetworkReply>& reply, QObject* receiver);

private:
    int m_id = 0;
};

// The addresses of the server an HTTP client's request names, looked up
// through HostLookup and tried in turn: start() looks the url's name up and
// hands the url and its first address to send, or the reason to fail when
// the name has none; after a connection the server did not take at one
// address, sendNext() hands the next. A new start() (a redirect), cancel()
// or the destructor drops the lookup under way, which is left to end by
// itself. Used on one thread, as HostLookup is.
class HostAddresses {
public:
    using Send = std::function<void(const QUrl& url, const QHostAddress& address)>;
    using Fail = std::function<void(const QString& error)>;

    void start(const QUrl& url, Send send, Fail fail);
    bool hasNext() const { return !m_addresses.isEmpty(); }
    void sendNext();
    void cancel();
    bool isLookingUp() const { return m_lookup.isRunning(); }
    // The address asked now, by name.
    const QUrl& url() const { return m_url; }

private:
    HostLookup m_lookup;
    QUrl m_url;
    QList<QHostAddress> m_addresses; // not tried yet
    Send m_send;
};
