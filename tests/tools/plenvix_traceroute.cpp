// plenvix-traceroute: the traceroute engine on the command line, for
// comparing it with the traceroute command in bench/ (run inside a network
// namespace with `ip netns exec`). Prints one line per hop and one at the end:
//
//   hop TTL ADDRESS TIME_MS        (ADDRESS "*" and TIME_MS 0 for a silent hop)
//   end ok|failed hops=N ms=TOTAL
//
// Exit status: 0 when the trace ran, 1 when it failed.
#include "probes/traceroute/NQTraceroute.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Traces the route to a host."));
    parser.addHelpOption();
    parser.addOption({{"m", "max-ttl"}, QStringLiteral("Highest TTL (30)."), QStringLiteral("ttl"), QStringLiteral("30")});
    parser.addOption({{"p", "port"}, QStringLiteral("UDP port (33434)."), QStringLiteral("port"), QStringLiteral("33434")});
    parser.addOption({{"q", "attempts"}, QStringLiteral("Probes per TTL (1)."), QStringLiteral("n"), QStringLiteral("1")});
    parser.addPositionalArgument(QStringLiteral("host"), QStringLiteral("Host name or address."));
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);

    NQTraceroute engine(parser.value("max-ttl").toInt(), 1, parser.value("attempts").toInt(),
                        parser.value("port").toInt());
    QElapsedTimer timer;
    timer.start();
    bool success = false;
    int count = 0;
    engine.tracerouteToHost(
        parser.positionalArguments().first(),
        [](NQTraceroute&, const NQHop& hop, const NQHopList&) {
            std::printf("hop %d %s %.3f\n", hop.ttl(), qPrintable(hop.hostAddress()), hop.elapsedTime() * 1000.0);
            std::fflush(stdout);
        },
        [&](NQTraceroute&, bool ok, const std::optional<NQHopList>& hops) {
            success = ok;
            count = hops ? int(hops->size()) : 0;
        });
    std::printf("end %s hops=%d ms=%lld\n", success ? "ok" : "failed", count, static_cast<long long>(timer.elapsed()));
    return success ? 0 : 1;
}
