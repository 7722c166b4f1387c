// plenvix-pingsession: one ping session (the probe of the ping test) on the
// command line, for comparing its delays with iputils ping in bench/. Runs
// the session against HOST with a target row made in memory and prints one
// line per echo and the stored result:
//
//   echo N/TOTAL interval=MS avg=MS lost=PERCENT [timeout]
//   result sent=N answered=N avg=MS exact=MS   (exact: the session's own
//                                               average, unrounded)
//   line TEXT                  (each result line)
//
// The local store lives in a temporary folder. Exit status: 0 when at least
// one echo was answered, 1 when none, 2 on bad arguments.
#include "config/NQPingConfig.h"
#include "engine/NQSignalSnapshot.h"
#include "probes/ping/NQSessionPing.h"
#include "reports/NQReportPing.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

void out(const QString& line)
{
    std::fprintf(stdout, "%s\n", qPrintable(line));
    std::fflush(stdout);
}

class Printer : public NQSessionClassDelegate {
public:
    int answered = 0;
    const NQSessionPing* session = nullptr;
    void onSessionInfo(const QVariantMap& i) override
    {
        answered = i.value("successCnt").toInt();
        out(QStringLiteral("echo %1 interval=%2 avg=%3 lost=%4%5")
                .arg(i.value("loopTimes").toString(), i.value("pingInterval").toString(), i.value("avgDelay").toString(),
                     i.value("packageLost").toString(), i.contains("timeout") ? QStringLiteral(" timeout") : QString()));
    }
    void onSessionFinish(const QVariantMap& i) override
    {
        const auto report = i.value("report").value<std::shared_ptr<NQReportPing>>();
        if (report)
            out(QStringLiteral("result sent=%1 answered=%2 avg=%3 exact=%4")
                    .arg(report->TRYNUM(), report->SUCNUM(), report->DELAY())
                    .arg(session ? session->statistics().avgDelay() : 0.0, 0, 'f', 3));
        for (const QString& line : i.value("resultArray").toStringList())
            out(QStringLiteral("line ") + line);
        QCoreApplication::exit(answered > 0 ? 0 : 1);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    qputenv("PLENVIX_HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({{"c", "count"}, "Echoes to send (Loop).", "n", "5"});
    parser.addOption({{"s", "size"}, "ICMP message size in bytes, header included (PackageSize).", "bytes", "64"});
    parser.addPositionalArgument("host", "Host to ping (a Dest text).");
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);

    // No radio monitor here: snapshots are not needed for a measurement.
    NQSignalSnapshot::setSource([] { return 0; });

    auto row = std::make_shared<NQPingConfig>();
    row->setDesName(parser.positionalArguments().first());
    row->setDest(parser.positionalArguments().first());
    row->setLoop(parser.value("count"));
    row->setPackageSize(parser.value("size"));

    Printer printer;
    auto session = NQSessionClass::create<NQSessionPing>();
    session->setSessionConfig(row);
    session->setSessionDelegate(&printer);
    printer.session = session.get();
    QTimer::singleShot(0, session.get(), [session, row] { session->runSession(row); });
    return app.exec();
}
