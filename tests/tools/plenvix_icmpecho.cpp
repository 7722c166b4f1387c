// plenvix-icmpecho: the ICMP echo component on the command line, for tests
// that must run it inside a network namespace (its own hosts and
// resolv.conf) and for comparing it with iputils ping in bench/. Prints one
// line per event:
//
//   started ADDRESS datagram|raw|helper id=N
//   reply seq=N size=BYTES time=MS
//   timeout seq=N
//   unexpected type=T code=C size=BYTES
//   send-failed seq=N MESSAGE
//   failed KIND MESSAGE
//   summary sent=N received=N
//
// Exit status: 0 when at least one reply came, 1 when none, 2 on failure.
#include "platform/net/icmp/IcmpEcho.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTimer>

#include <cstdio>

namespace {

// Gives the KIND word of a "failed" line. The switch has no default, so a value outside the listed
// enumerators falls through to "unknown" after it.
const char* kindName(IcmpEchoError::Kind kind)
{
    switch (kind) {
    case IcmpEchoError::Kind::HostLookupFailed: return "lookup";
    case IcmpEchoError::Kind::HostLookupTimedOut: return "lookup-timeout";
    case IcmpEchoError::Kind::BadAddress: return "address";
    case IcmpEchoError::Kind::SocketFailed: return "socket";
    case IcmpEchoError::Kind::NotStarted: return "not-started";
    case IcmpEchoError::Kind::PayloadTooLarge: return "payload";
    case IcmpEchoError::Kind::SendFailed: return "send";
    }
    return "unknown";
}

// Flushes after each line: stdout into a pipe or file is block-buffered, so without the flush a
// reader would get the events late and in bulk.
void out(const QString& line)
{
    fprintf(stdout, "%s\n", qPrintable(line));
    fflush(stdout);
}

// Drives the run from the echo component's callbacks and its own timers. The start callback sends
// the first echo, and each send schedules the next and its own time-out. Each echo closes through
// ended(), which ends the event loop once the last one is closed. The QObject base is there to be
// the timers' context: they are dropped if the object goes away.
class Pinger : public QObject, public IcmpEchoDelegate {
public:
    Pinger(IcmpEcho* echo, int count, int intervalMs, int payloadSize, int timeoutMs)
        : m_echo(echo), m_count(count), m_intervalMs(intervalMs), m_payloadSize(payloadSize), m_timeoutMs(timeoutMs)
    {
        m_echo->setDelegate(this);
    }

    // A failure outranks replies: a run with three replies and then a failure still gives 2.
    int exitCode() const { return m_failed ? 2 : (m_received > 0 ? 0 : 1); }

    void icmpEchoDidStart(IcmpEcho* echo, const QByteArray&) override
    {
        out(QStringLiteral("started %1 %2 id=%3")
                .arg(echo->hostAddress().toString(),
                     echo->socketKind() == IcmpEcho::SocketKind::Datagram ? QStringLiteral("datagram")
                     : echo->socketKind() == IcmpEcho::SocketKind::Helper ? QStringLiteral("helper")
                                                                          : QStringLiteral("raw"))
                .arg(echo->identifier()));
        sendNext();
    }

    // Ends the run at once, without a summary line and without waiting for echoes still open.
    void icmpEchoDidFail(IcmpEcho*, const IcmpEchoError& error) override
    {
        out(QStringLiteral("failed %1 %2").arg(QLatin1String(kindName(error.kind)), error.message));
        m_failed = true;
        QCoreApplication::exit(exitCode());
    }

    // A failed send closes its sequence like a reply does, so it cannot hold up the summary. It
    // stays counted in sent.
    void icmpEchoDidFailToSendPacket(IcmpEcho*, const QByteArray&, quint16 sequence,
                                     const IcmpEchoError& error) override
    {
        out(QStringLiteral("send-failed seq=%1 %2").arg(sequence).arg(error.message));
        ended(sequence);
    }

    void icmpEchoDidReceiveReply(IcmpEcho*, const QByteArray& packet, quint16 sequence,
                                 std::chrono::nanoseconds roundTrip) override
    {
        ++m_received;
        out(QStringLiteral("reply seq=%1 size=%2 time=%3")
                .arg(sequence)
                .arg(packet.size())
                .arg(double(roundTrip.count()) / 1e6, 0, 'f', 3));
        ended(sequence);
    }

    // Touches neither the counters nor the open set, so an echo still waits for its own reply or
    // time-out. Type and code print as -1 when no ICMP header is found in the packet.
    void icmpEchoDidReceiveUnexpectedPacket(IcmpEcho*, const QByteArray& packet) override
    {
        const auto h = IcmpEcho::icmpHeaderInPacket(packet);
        out(QStringLiteral("unexpected type=%1 code=%2 size=%3")
                .arg(h ? h->type : -1)
                .arg(h ? h->code : -1)
                .arg(packet.size()));
    }

private:
    // Sends one echo and arms its timers. The next send depends on the interval alone, not on the
    // reply, so several echoes can be open together: with 200 ms between echoes and a 1000 ms
    // wait, those sent at 0, 200, 400, 600 and 800 ms may all be waiting.
    void sendNext()
    {
        if (m_sent >= m_count)
            return;
        QByteArray payload(m_payloadSize, '\0');
        for (char& c : payload)
            c = char(QRandomGenerator::global()->bounded(256));
        ++m_sent;
        const quint16 sequence = m_echo->sendPing(payload);
        m_open.insert(sequence);
        QTimer::singleShot(m_timeoutMs, this, [this, sequence] {
            // The single-shot timer is not cancelled by a reply, so it also fires for echoes
            // already closed; the open set tells the two apart.
            if (!m_open.contains(sequence))
                return;
            m_echo->forgetSequence(sequence);
            out(QStringLiteral("timeout seq=%1").arg(sequence));
            ended(sequence);
        });
        if (m_sent < m_count)
            QTimer::singleShot(m_intervalMs, this, [this] { sendNext(); });
    }

    // Both conditions are needed. With two echoes, a quick reply to the first empties the set
    // while m_sent is still 1, and the run must go on to the second.
    void ended(quint16 sequence)
    {
        m_open.remove(sequence);
        if (m_sent >= m_count && m_open.isEmpty()) {
            out(QStringLiteral("summary sent=%1 received=%2").arg(m_sent).arg(m_received));
            QCoreApplication::exit(exitCode());
        }
    }

    IcmpEcho* m_echo;
    int m_count;
    int m_intervalMs;
    int m_payloadSize;
    int m_timeoutMs;
    int m_sent = 0;
    int m_received = 0;
    bool m_failed = false;
    // Sequences sent and not yet closed by a reply, a time-out or a failed send.
    QSet<quint16> m_open;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Sends ICMP echoes with the echo component."));
    parser.addHelpOption();
    QCommandLineOption count({"c", "count"}, "Echoes to send (default 4).", "n", "4");
    QCommandLineOption interval({"i", "interval"}, "Milliseconds between echoes (default 1000).", "ms", "1000");
    QCommandLineOption size({"s", "size"}, "Payload bytes (default 56).", "bytes", "56");
    QCommandLineOption timeout({"W", "timeout"}, "Milliseconds to wait for each reply (default 1000).", "ms",
                               "1000");
    QCommandLineOption lookup("lookup-timeout", "Milliseconds the name lookup may take (default 5000).", "ms",
                              "5000");
    QCommandLineOption socket("socket", "auto, datagram or raw (default auto).", "kind", "auto");
    parser.addOptions({count, interval, size, timeout, lookup, socket});
    parser.addPositionalArgument("host", "Host name or address.");
    parser.process(app);
    if (parser.positionalArguments().size() != 1) {
        fprintf(stderr, "plenvix-icmpecho: give one host\n");
        return 2;
    }
    bool ok1 = false, ok2 = false, ok3 = false, ok4 = false, ok5 = false;
    const int n = parser.value(count).toInt(&ok1);
    const int ms = parser.value(interval).toInt(&ok2);
    const int bytes = parser.value(size).toInt(&ok3);
    const int wait = parser.value(timeout).toInt(&ok4);
    const int lookupMs = parser.value(lookup).toInt(&ok5);
    // The ok flags matter because toInt gives 0 for bad text, which would pass as an interval or
    // size, where 0 is allowed. A count below 1 must be refused: nothing would be sent, ended()
    // would not run and the event loop would not stop.
    if (!ok1 || !ok2 || !ok3 || !ok4 || !ok5 || n < 1 || ms < 0 || bytes < 0 || wait < 1 || lookupMs < 1) {
        fprintf(stderr, "plenvix-icmpecho: counts and times must be whole positive numbers\n");
        return 2;
    }

    IcmpEcho echo(parser.positionalArguments().first());
    const QString kind = parser.value(socket);
    if (kind == QLatin1String("datagram"))
        echo.setSocketKind(IcmpEcho::SocketKind::Datagram);
    else if (kind == QLatin1String("raw"))
        echo.setSocketKind(IcmpEcho::SocketKind::Raw);
    else if (kind != QLatin1String("auto")) {
        fprintf(stderr, "plenvix-icmpecho: --socket is auto, datagram or raw\n");
        return 2;
    }
    echo.setLookupTimeoutMs(lookupMs);
    // Registers itself as the delegate, so it has to exist before start() for the callbacks to
    // reach it.
    Pinger pinger(&echo, n, ms, bytes, wait);
    echo.start();
    return app.exec();
}
