// One name lookup through the system resolver (getaddrinfo: the hosts file,
// then the name servers), made on a thread of its own that nobody ever
// waits for: a cancel, the owner's end and the application's exit return
// at once, and the thread, which touches nothing but its own shared state,
// ends by itself when the resolver gives up (its own time-outs). This is
// what Qt's host lookup cannot give: its threads are waited for when the
// application object goes, so an exit waits for a silent name server.
//
// The answer comes on the owner's thread (through a descriptor the thread
// signals; the thread calls no Qt code): the addresses in the resolver's
// order, or none with the resolver's reason. A host that is an address is
// answered without a lookup. Nothing starts once the application is ending
// (no application object, or it is being destroyed): the lookup fails
// then. One lookup at a time per object; start() drops the one still
// running. The owner's thread only.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QSocketNotifier;

class HostLookup : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const QList<QHostAddress>& addresses, const QString& error)>;

    explicit HostLookup(QObject* parent = nullptr);
    ~HostLookup() override;

    // Starts the lookup of host; done runs once, later (never before this
    // returns), unless cancel() or the destructor comes first.
    void start(const QString& host, Done done);
    // Drops the lookup under way: no answer; its thread is left to end.
    void cancel();
    bool isRunning() const { return m_done != nullptr; }

    // Lookup threads that have not ended yet, in this process.
    static int threadsRunning();

    // For an HTTP client that looked the server's name up itself: the
    // request sent to one of its addresses, with the name in the "Host"
    // header (the port too when the address gives one) and as the name
    // the server's certificate is checked against; redirects are left to
    // the caller (each new name is looked up the same way).
    static QNetworkRequest requestToAddress(QNetworkRequest request, const QHostAddress& address);
    // Where a redirect from `from` leads (its "Location", maybe relative):
    // an HTTP or HTTPS address with a host, never from HTTPS to HTTP;
    // an empty address otherwise.
    static QUrl redirectTarget(const QUrl& from, const QByteArray& location);

private:
    struct Shared;
    void deliver();
    void answerLater(const QList<QHostAddress>& addresses, const QString& error);

    std::shared_ptr<Shared> m_shared;
    QSocketNotifier* m_notifier = nullptr;
    Done m_done;
    int m_run = 0;
};
