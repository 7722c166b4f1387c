// plenvix-rateprobe: one HTTP download-rate, upload-rate or speed-test
// session on the command line, run exactly as a task runs it (its own
// target row, its ticks, its result row in a scratch database); bench/
// compares it with curl against the same server. Each tick goes to stderr;
// the result is one line on stdout:
//
//   done state=1 bytes=N seconds=S avg_bps=BITS_PER_S max_bps=BITS_PER_S
//
// and after a failure the session's reason at the end of it:
//
//   done state=0 bytes=0 seconds=0 avg_bps=0 max_bps=0 reason=连接服务器超时
//
// avg_bps and max_bps are what the session stores (bits per second; the
// speed test stores no peak and prints 0). Exit status: 0 on a stored
// success, 1 on a failure, 2 on bad arguments.
//
// --busy B/P keeps the session's own thread busy: it spins B ms every P ms
// (a window thread with work of its own), so a bench can tell what the
// thread's stalls do to the stored rate.
//
// --ca PEM trusts the certificates in PEM besides the system's (a test
// server's own certificate, for an https:// address).
//
// Usage: plenvix-rateprobe [--timeout S] [--size BYTES] [--busy B/P] [--ca PEM] download|upload|speed URL
#include "config/NQHttpRateConfig.h"
#include "config/NQSpeedTestConfig.h"
#include "engine/NQSignalSnapshot.h"
#include "probes/rate/NQSessionHttpRate.h"
#include "probes/rate/NQSessionHttpUploadRate.h"
#include "probes/rate/NQSessionSpeedTest.h"
#include "reports/NQReportHttpRate.h"
#include "reports/NQSpeedTestReport.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

struct Printer : NQSessionClassDelegate {
    bool ended = false;
    bool failed = false;
    double bytes = 0;
    QString seconds = QStringLiteral("0");
    QString state = QStringLiteral("0");
    QString reason;
    int ticks = 0;

    void onSessionInfo(const QVariantMap& info) override
    {
        if (info.contains(QStringLiteral("totalDownloadSizeLabel")))
            bytes = info.value(QStringLiteral("totalDownloadSizeLabel")).toDouble();
        if (info.contains(QStringLiteral("speed")))
            std::fprintf(stderr, "tick %d: %.0f bytes/s, average %.1f bytes/s\n", ++ticks,
                         info.value(QStringLiteral("speed")).toDouble(),
                         info.value(QStringLiteral("avgSpeed")).toDouble());
        if (info.contains(QStringLiteral("delay"))) {
            seconds = info.value(QStringLiteral("delay")).toString();
            state = QStringLiteral("1");
        }
        if (info.contains(QStringLiteral("info"))) {
            reason = info.value(QStringLiteral("info")).toString();
            std::fprintf(stderr, "error: %s\n", reason.toLocal8Bit().constData());
        }
    }
    void onSessionFinish(const QVariantMap&) override { end(false); }
    void onSessionError(const QVariantMap&) override { end(true); }
    void onSessionCancel(const QVariantMap&) override { end(true); }

    void end(bool failure)
    {
        ended = true;
        failed = failure;
        // Leave the session's own steps (the row after the event) to finish first.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
    }
};

} // namespace

int main(int argc, char** argv)
{
    // The session stores its row: a scratch home unless one is given.
    QTemporaryDir scratch;
    if (qEnvironmentVariableIsEmpty("PLENVIX_HOME"))
        qputenv("PLENVIX_HOME", scratch.path().toLocal8Bit());

    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("One HTTP rate session, as a task runs it."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("timeout"), QStringLiteral("Row Timeout: ticks and request time-out (s)."),
                      QStringLiteral("S"), QStringLiteral("10")});
    parser.addOption({QStringLiteral("size"), QStringLiteral("Row UploadFileSize (bytes)."), QStringLiteral("BYTES"),
                      QStringLiteral("104857600")});
    parser.addOption({QStringLiteral("busy"),
                      QStringLiteral("Keep the session's thread busy for B ms of every P ms."), QStringLiteral("B/P")});
    parser.addOption({QStringLiteral("ca"), QStringLiteral("Also trust the certificates in this PEM file."),
                      QStringLiteral("PEM")});
    parser.addPositionalArgument(QStringLiteral("kind"), QStringLiteral("download, upload or speed"));
    parser.addPositionalArgument(QStringLiteral("url"), QStringLiteral("the target address"));
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    if (args.size() != 2 || !QStringList{"download", "upload", "speed"}.contains(args[0])) {
        std::fprintf(stderr, "%s", parser.helpText().toLocal8Bit().constData());
        return 2;
    }
    const QString kind = args[0];
    const int timeout = parser.value(QStringLiteral("timeout")).toInt();
    int busyMs = 0;
    int busyPeriodMs = 0;
    if (parser.isSet(QStringLiteral("busy"))) {
        const QStringList parts = parser.value(QStringLiteral("busy")).split(QLatin1Char('/'));
        bool okBusy = false;
        bool okPeriod = false;
        if (parts.size() == 2) {
            busyMs = parts[0].toInt(&okBusy);
            busyPeriodMs = parts[1].toInt(&okPeriod);
        }
        if (!okBusy || !okPeriod || busyMs < 0 || busyPeriodMs <= 0 || busyMs >= busyPeriodMs) {
            std::fprintf(stderr, "--busy wants B/P in milliseconds with 0 <= B < P\n");
            return 2;
        }
    }

    if (parser.isSet(QStringLiteral("ca"))) {
        const QList<QSslCertificate> trusted = QSslCertificate::fromPath(parser.value(QStringLiteral("ca")));
        if (trusted.isEmpty()) {
            std::fprintf(stderr, "--ca: no certificate in %s\n", parser.value(QStringLiteral("ca")).toLocal8Bit().constData());
            return 2;
        }
        QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
        trusting.addCaCertificates(trusted);
        QSslConfiguration::setDefaultConfiguration(trusting);
    }

    // No radio here: the snapshots are ids without rows.
    NQSignalSnapshot::setSource([] { return 0; });

    NQConfigRow row;
    std::shared_ptr<NQSessionClass> session;
    if (kind == QLatin1String("speed")) {
        auto r = std::make_shared<NQSpeedTestConfig>();
        r->setDest(args[1]);
        r->setTimeout(timeout);
        row = r;
        session = NQSessionClass::create<NQSessionSpeedTest>();
    } else {
        auto r = std::make_shared<NQHttpRateConfig>();
        r->setDest(args[1]);
        r->setTimeout(timeout);
        r->setDesName(QStringLiteral("bench"));
        r->setTransMode(kind == QLatin1String("download") ? QStringLiteral("1") : QStringLiteral("2"));
        r->setUploadFileSize(parser.value(QStringLiteral("size")));
        row = r;
        if (kind == QLatin1String("download"))
            session = NQSessionClass::create<NQSessionHttpRate>();
        else
            session = NQSessionClass::create<NQSessionHttpUploadRate>();
    }
    Printer printer;
    session->setSessionConfig(row);
    session->setSessionDelegate(&printer);
    QTimer busy;
    if (busyMs > 0) {
        // Work of the window's thread: it spins, as a long layout or a
        // large table would, and gives the loop back only afterwards.
        busy.setTimerType(Qt::PreciseTimer);
        busy.setInterval(busyPeriodMs);
        QObject::connect(&busy, &QTimer::timeout, [busyMs] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyMs);
            while (std::chrono::steady_clock::now() < until) {
            }
        });
        busy.start();
    }
    QTimer::singleShot(0, &app, [&] { session->runSession(row); });
    app.exec();

    // What the session stored.
    QString avg = QStringLiteral("0");
    QString max = QStringLiteral("0");
    QString state = printer.failed ? QStringLiteral("0") : printer.state;
    if (kind == QLatin1String("speed")) {
        NQSpeedTestReport report;
        if (report.rowCount() > 0) {
            report.moveToPosition(0);
            avg = QString::number(NQRateMeter::bitsPerSecond(report.RATE().toDouble()));
        }
    } else {
        NQReportHttpRate report;
        if (report.rowCount() > 0) {
            report.moveToPosition(0);
            const bool up = kind == QLatin1String("upload");
            avg = up ? report.UPAVGRATE() : report.DNAVGRATE();
            max = up ? report.UPMAXRATE() : report.DNMAXRATE();
            state = report.STATE();
        }
    }
    QString reason;
    if (state != QLatin1String("1") && !printer.reason.isEmpty())
        reason = QStringLiteral(" reason=") + printer.reason;
    std::printf("done state=%s bytes=%.0f seconds=%s avg_bps=%s max_bps=%s%s\n", state.toLatin1().constData(),
                printer.bytes, printer.seconds.toLatin1().constData(), avg.toLatin1().constData(),
                max.toLatin1().constData(), reason.toUtf8().constData());
    session.reset();
    return state == QLatin1String("1") ? 0 : 1;
}
