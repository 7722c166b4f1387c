// A network namespace made by one test, with the links, routes, limits and
// peers the test needs, all removed again when the object goes away (also
// when the test fails). A thin C++ face of scripts/peers/netns.sh, so tests,
// benchmarks and manual runs share one implementation.
//
//   NetNamespace peer("peer");                 // plx-<pid>-peer
//   ASSERT_TRUE(peer.create(&why)) << why;
//   auto link = peer.linkFromHost(&why);       // 10.200.x.y/30 on both sides
//   peer.setEchoIgnoreAll(true);
//   peer.startEchoResponder({"--delay-ms", "200"}, &why);
//   ... ping link->peerAddress from the test ...
//
// Names carry the test's process id, and addresses come from slots claimed
// atomically, so parallel test processes never collide; create() first
// sweeps what dead test processes left behind.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace plenvix::test {

class NetNamespace {
public:
    // One veth pair: side A (ours for linkFromHost, this namespace's for
    // linkTo) and side B, each with its address in a private /30.
    struct Link {
        QString interfaceA;
        QString addressA;
        QString interfaceB;
        QString addressB;
        QString subnet; // "10.200.x.y/30"
    };

    explicit NetNamespace(const QString& tag);
    ~NetNamespace();
    NetNamespace(const NetNamespace&) = delete;
    NetNamespace& operator=(const NetNamespace&) = delete;

    // The harness script, and whether this machine can run it.
    static QString script();

    // Creates the namespace with its loopback up.
    bool create(QString* error = nullptr);
    bool isCreated() const { return m_created; }
    const QString& name() const { return m_name; }

    // A link from the test's own namespace (side A) into this one (side B).
    std::optional<Link> linkFromHost(QString* error = nullptr);
    // A link from this namespace (side A) to another test namespace (side B).
    std::optional<Link> linkTo(NetNamespace& other, QString* error = nullptr);

    // A route inside this namespace; addHostRoute adds one in the test's own
    // namespace (it goes away with the link it uses).
    bool addRoute(const QString& destination, const QString& via, QString* error = nullptr);
    static bool addHostRoute(const QString& destination, const QString& via, QString* error = nullptr);

    bool setForwarding(bool on, QString* error = nullptr);
    // tc tbf on an interface of this namespace, rate like "1mbit".
    bool setRate(const QString& interfaceName, const QString& rate, QString* error = nullptr);
    bool setEchoIgnoreAll(bool on, QString* error = nullptr);
    bool setPingGroupRange(int min, int max, QString* error = nullptr);
    bool loadNftables(const QString& rules, QString* error = nullptr);
    // /etc/netns/<name>/resolv.conf and hosts, seen by commands run inside.
    bool setResolvConf(const QStringList& nameServers, QString* error = nullptr);
    bool setHosts(const QStringList& lines, QString* error = nullptr);

    // Runs a command inside and waits for it (-1 when it did not finish in
    // time or could not start); output (both streams) to *output.
    int run(const QStringList& command, int timeoutMs = 30000, QByteArray* output = nullptr);
    // Starts a long-running command inside; it is ended (by its id) when this
    // object goes away, before the namespace is removed.
    QProcess* start(const QStringList& command, QString* error = nullptr);
    // Starts scripts/peers/<script> inside with --ready-file and these
    // options, and waits (up to 10 s) until it writes its ready file; the
    // file's text goes to *readyText.
    QProcess* startPeerScript(const QString& script, const QStringList& options, QString* readyText = nullptr,
                              QString* error = nullptr);
    // Starts scripts/peers/echo_responder.py inside with these options and
    // waits until its socket is open.
    QProcess* startEchoResponder(const QStringList& options, QString* error = nullptr);

    // Moves the calling thread into this namespace while the guard lives:
    // sockets opened meanwhile belong to the namespace. Null on failure.
    class Entered {
    public:
        ~Entered();
        Entered(const Entered&) = delete;
        Entered& operator=(const Entered&) = delete;

    private:
        friend class NetNamespace;
        explicit Entered(int originalFd) : m_originalFd(originalFd) {}
        int m_originalFd;
    };
    std::unique_ptr<Entered> enter(QString* error = nullptr);

    // Removes everything now (the destructor does it too).
    void destroy();

private:
    bool call(const QStringList& args, QString* error, QByteArray* output = nullptr);

    QString m_name;
    bool m_created = false;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

} // namespace plenvix::test
