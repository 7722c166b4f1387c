// plenvix-dnslookup: the timed name lookup on the command line, for benches
// that compare it with dig against the same DNS stand-in inside a network
// namespace (where the resolv.conf names the stand-in). Asks the first name
// server of the resolver configuration COUNT times the way the DNS probe
// does (the exchange on a lookup thread, its result queued back to the
// event loop), and prints one line per lookup (the exchange's own trace goes to the log
// with QT_LOGGING_RULES="plenvix.dns.debug=true"):
//
//   result state=S delay=MS desIP=ADDRESS DnsIP=SERVER exact=MS.MMM
//
// (delay is the whole milliseconds the probe stores; exact is the same
// measurement to the microsecond, for comparison with a finer reference)
//
// Usage: plenvix-dnslookup [-c COUNT] DOMAIN
#include "probes/dns/DnsLookupThread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int count = 1;
    if (args.size() >= 2 && args[0] == QLatin1String("-c")) {
        count = qMax(1, args[1].toInt());
        args = args.mid(2);
    }
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: plenvix-dnslookup [-c COUNT] DOMAIN\n");
        return 2;
    }
    int answered = 0;
    for (int i = 0; i < count; ++i) {
        QVariantMap r;
        double exactMs = 0;
        QEventLoop loop;
        DnsLookupThread lookup;
        if (!lookup.start(args[0], [&](const QVariantMap& result, double ms) {
                r = result;
                exactMs = ms;
                loop.quit();
            })) {
            std::fprintf(stderr, "plenvix-dnslookup: cannot start the lookup thread\n");
            return 1;
        }
        loop.exec();
        std::printf("\nresult state=%s delay=%s desIP=%s DnsIP=%s exact=%.3f\n", qPrintable(r["state"].toString()),
                    qPrintable(r["delay"].toString()), qPrintable(r["desIP"].toString()),
                    qPrintable(r["DnsIP"].toString()), exactMs);
        std::fflush(stdout);
        answered += r["state"].toString() == QLatin1String("1");
    }
    return answered > 0 ? 0 : 1;
}
