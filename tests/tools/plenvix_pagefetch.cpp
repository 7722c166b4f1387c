// plenvix-pagefetch: the timed page fetch on the command line, for benches
// that compare its breakdown with curl -w against the same page server
// inside a network namespace. Fetches URL COUNT times (the body goes to
// curl.html in the documents folder; PLENVIX_HOME roots it) and prints one
// line per fetch:
//
//   result STATE=1 DNSDELAY=.. CONNDELAY=.. SENDDELAY=.. RECVDELAY=..
//          PACKETDELAY=.. PAGEDELAY=.. PAGESIZE=.. RATE=.. DESIP=..
//
// libcurl's verbose trace goes to standard error. libcurl's module is
// looked for first in PLENVIX_MODULE_DIR, else in the application's folder
// of this build tree.
// Usage: plenvix-pagefetch [-c COUNT] URL
#include "probes/page/NQCurlClass.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <cstdio>

namespace {

struct Printer : NQCurlClassDelegate {
    int succeeded = 0;
    void NQCurlClassFinishDic(NQCurlClass*, const QVariantMap& dic) override
    {
        QString line = QStringLiteral("result STATE=%1").arg(dic.value(QStringLiteral("STATE")).toString());
        for (const char* key : {"DNSDELAY", "CONNDELAY", "SENDDELAY", "RECVDELAY", "PACKETDELAY", "PAGEDELAY",
                                "PAGESIZE", "RATE", "DESIP"})
            if (dic.contains(QLatin1String(key)))
                line += QStringLiteral(" %1=%2").arg(QLatin1String(key), dic.value(QLatin1String(key)).toString());
        std::printf("\n%s\n", qPrintable(line));
        std::fflush(stdout);
        succeeded += dic.value(QStringLiteral("STATE")).toString() == QLatin1String("1");
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("PLENVIX_MODULE_DIR"))
        qputenv("PLENVIX_MODULE_DIR",
                QFile::encodeName(QDir::cleanPath(app.applicationDirPath() + QStringLiteral("/../src/app"))));
    QStringList args = app.arguments().mid(1);
    int count = 1;
    if (args.size() >= 2 && args[0] == QLatin1String("-c")) {
        count = qMax(1, args[1].toInt());
        args = args.mid(2);
    }
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: plenvix-pagefetch [-c COUNT] URL\n");
        return 2;
    }
    Printer printer;
    for (int i = 0; i < count; ++i) {
        NQCurlClass curl;
        curl.setDelegate(&printer);
        curl.httpCurlWithURLString(args[0]);
    }
    return printer.succeeded > 0 ? 0 : 1;
}
