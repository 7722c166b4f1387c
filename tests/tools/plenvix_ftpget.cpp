// plenvix-ftpget: one FTP transfer through the transfer controller on its
// worker thread, as the FTP probes run it, on the command line; bench/
// compares it with curl against the same server. Log lines go to stderr;
// the result is one line on stdout:
//
//   done bytes=N avg_rate=BYTES_PER_S total_rate=BYTES_PER_S seconds=S duration=HH:MM:SS result=1|0
//
// avg_rate is the controller's own (bytes since its start); total_rate
// counts from before the connection, as curl's speed_download does; result
// is 1 when the whole transfer went through, 0 when it failed (refused,
// cut, reset, timed out, login denied), whatever bytes moved before.
// Exit status: 0 when the transfer went through, 1 when it failed, 2 on bad
// arguments.
// The FTP client is the application's module (libplenvix-ftp.so), looked for
// as the application does: PLENVIX_MODULE_DIR first.
#include "probes/ftp/FtpController.h"
#include "probes/ftp/FtpSessionThread.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

namespace {

struct Printer : FtpControllerDelegate {
    QVariantMap done;
    void onSessionDone(const QVariantMap& info) override { done = info; }
    void onLogInfo(const QString& text) override
    {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    }
};

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("One FTP transfer through the FTP transfer controller.");
    parser.addHelpOption();
    parser.addPositionalArgument("host", "server address");
    parser.addPositionalArgument("port", "server port");
    parser.addPositionalArgument("path", "remote file to download, or folder (ending in /) to upload to");
    parser.addOption({"user", "login name", "name", "anonymous"});
    parser.addOption({"password", "login password", "password", ""});
    parser.addOption({"active", "active mode (the server connects back)"});
    parser.addOption({"upload", "upload this many bytes instead of downloading", "bytes"});
    parser.addOption({"timeout", "library time-out in seconds", "seconds", "30"});
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    if (args.size() != 3) {
        parser.showHelp(2);
    }
    const QString path = args.at(2);
    const QString name = path.section('/', -1);
    const QString dir = path.left(path.size() - name.size());
    const QVariantMap parameters{
        {"totalSession", 1},
        {"serverAddress", args.at(0)},
        {"serverPort", args.at(1).toInt()},
        {"username", parser.value("user")},
        {"password", parser.value("password")},
        {"downloadRemoteDir", dir},
        {"downloadFileName", name},
        {"downloadFilePathName", path},
        {"passiveMode", parser.isSet("active") ? 0 : 1},
        {"uploadRemoteDir", dir},
        {"uploadFileName", name},
        {"uploadFileSize", parser.value("upload")},
        {"sessionInterval", 10},
        {"sessionTimeouts", parser.value("timeout").toInt()},
    };

    Printer printer;
    auto controller = FtpController::create();
    controller->setDelegate(&printer);
    FtpSessionThread worker;
    QElapsedTimer clock;
    clock.start();
    worker.start(controller, parameters);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        if (!worker.isRunning())
            app.quit();
    });
    poll.start(20);
    app.exec();
    worker.wait(5000);
    const double seconds = clock.nsecsElapsed() / 1e9;

    const qint64 bytes = printer.done.value("fileSize").toLongLong();
    const bool succeeded = printer.done.value("result").toString() == QLatin1String("1");
    std::printf("done bytes=%lld avg_rate=%s total_rate=%.1f seconds=%.3f duration=%s result=%d\n", bytes,
                printer.done.value("avgRate").toString().toLatin1().constData(),
                seconds > 0 ? bytes / seconds : 0.0, seconds,
                printer.done.value("durationTime").toString().toLatin1().constData(), succeeded ? 1 : 0);
    return succeeded ? 0 : 1;
}
