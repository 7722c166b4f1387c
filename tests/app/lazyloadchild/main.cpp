// A child process for the lazy-load tests, linked like the application
// (and nothing more): it reads its own /proc/self/maps after start, after
// playing a video address and after showing a web page, and prints one line
// per step:
//   start web=N video=N
//   video web=N video=N error=TEXT | prepared
//   web web=N video=N loaded=0|1 | web-error TEXT | web-unavailable TEXT
//   curl-start curl=N            (with the start line)
//   media-start multimedia=N     (with the start line)
//   curl curl=N lookup=none|TEXT page=STATE
//                                (after an external-address look-up on a
//                                worker and a page fetch, both to a loopback
//                                port that refuses them)
//   media multimedia=N sound=ok|error=TEXT
//   media-session EVENTS conndelay=X rate=X maxrate=X videosize=X
//                 | EVENTS cannot-run=WHAT-IS-MISSING (no row stored)
//   alert TITLE|MESSAGE          (each alert on screen at the end)
// N is 1 when a library of the web engine, of FFmpeg, of libcurl (curl=N) or
// of Qt Multimedia (multimedia=N) is mapped. The media step plays a sound
// (the clip need not exist), then runs a video session in the system's
// player against an address where nothing answers (EVENTS: its session
// events, comma-separated, and the stored row's figures).
// Usage: plenvix-lazyload-child VIDEO-URL
//
// With "ftp HOST PORT PATH" it downloads PATH (as tester:secret) through the
// FTP transfer controller instead, and prints:
//   ftp-start poco=N
//   ftp poco=N done=0|1 bytes=FILESIZE last=LAST-LOG-LINE
//   alert TITLE|MESSAGE          (each alert on screen at the end)
// N is 1 when a library of POCO is mapped.
//
// With "sensors NMEA-LOG" it replays the NMEA log through a location
// manager, then switches the accelerometer on (twice, as the home screen
// does when it appears again), and prints:
//   sensors-start positioning=N sensors=N
//   location positioning=N sensors=N fix=LAT,LON | failed=REASON
//   motion positioning=N sensors=N active=0|1
//   alert TITLE|MESSAGE          (each alert on screen at the end)
// N is 1 when Qt Positioning (positioning=N) or Qt Sensors (sensors=N) is
// mapped.
#include "WaitFor.h"
#include "config/NQMediaConfig.h"
#include "engine/NQSessionClassDelegate.h"
#include "platform/media/Media.h"
#include "platform/ui/AlertView.h"
#include "probes/video/NQSessionMediaDefault.h"
#include "reports/NQReportMediaRate.h"
#include "platform/video/VideoPlayer.h"
#include "platform/video/VideoPlayerDelegate.h"
#include "platform/web/WebEngine.h"
#include "platform/web/WebEngineSetup.h"
#include "platform/location/LocationManager.h"
#include "probes/ftp/FtpController.h"
#include "probes/ftp/FtpSessionThread.h"
#include "probes/page/NQCurlClass.h"
#include "radio/ExternalIPLookup.h"
#include "ui/measure/home/NQMotionManager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

namespace {

// Whether a mapped file's name contains one of the words.
bool mapped(const QList<QByteArray>& words)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = maps.readAll();
    for (const QByteArray& word : words) {
        if (text.contains(word))
            return true;
    }
    return false;
}

QByteArray state()
{
    const bool web = mapped({"libQt6WebEngine"});
    const bool video = mapped({"libavcodec.so", "libavformat.so", "libswscale.so"});
    return QByteArray("web=") + (web ? "1" : "0") + " video=" + (video ? "1" : "0");
}

using plenvix::test::waitFor;

QByteArray curlState()
{
    return QByteArray("curl=") + (mapped({"libcurl"}) ? "1" : "0");
}

struct PageResult : NQCurlClassDelegate {
    QString state = QStringLiteral("none");
    void NQCurlClassFinishDic(NQCurlClass*, const QVariantMap& dic) override
    {
        state = dic.value(QStringLiteral("STATE")).toString();
    }
};

void line(const QByteArray& text)
{
    std::printf("%s\n", text.constData());
    std::fflush(stdout);
}

QByteArray mediaState()
{
    return QByteArray("multimedia=") + (mapped({"libQt6Multimedia"}) ? "1" : "0");
}

struct SessionEvents : NQSessionClassDelegate {
    QStringList names;
    std::shared_ptr<NQReportMediaRate> report;
    QString cannotRun;
    void onSessionStart(const QVariantMap&) override { names << QStringLiteral("start"); }
    void onSessionError(const QVariantMap& info) override
    {
        names << QStringLiteral("error");
        cannotRun = info.value(QStringLiteral("cannotRun")).toString();
    }
    void onSessionCancel(const QVariantMap&) override { names << QStringLiteral("cancel"); }
    void onSessionFinish(const QVariantMap& info) override
    {
        names << QStringLiteral("finish");
        report = info.value(QStringLiteral("report")).value<std::shared_ptr<NQReportMediaRate>>();
    }
};

struct Outcome : VideoPlayerDelegate {
    QByteArray text;
    void mediaPlayerDidPrepared(VideoPlayer*) override { text = "prepared"; }
    void mediaPlayerError(VideoPlayer*, int, const QString& message) override
    {
        text = "error=" + message.toUtf8();
    }
};

struct FtpOutcome : FtpControllerDelegate {
    bool done = false;
    QVariantMap info;
    std::mutex mutex;
    QString last;
    void onSessionDone(const QVariantMap& doneInfo) override
    {
        done = true;
        info = doneInfo;
    }
    void onLogInfo(const QString& text) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        last = text;
    }
};

QByteArray pocoState()
{
    return QByteArray("poco=") + (mapped({"libPocoNet", "libPocoFoundation", "libpcre.so"}) ? "1" : "0");
}

int runFtp(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(320, 480);
    window.show();
    waitFor([] { return false; }, 200);
    line("ftp-start " + pocoState());

    FtpOutcome outcome;
    auto controller = FtpController::create();
    controller->setDelegate(&outcome);
    FtpSessionThread worker;
    worker.start(controller,
                 QVariantMap{{"serverAddress", QString::fromLocal8Bit(argv[2])},
                             {"serverPort", QString::fromLocal8Bit(argv[3]).toInt()},
                             {"username", "tester"},
                             {"password", "secret"},
                             {"downloadFileName", QString::fromLocal8Bit(argv[4]).section('/', -1)},
                             {"downloadFilePathName", QString::fromLocal8Bit(argv[4])},
                             {"passiveMode", 1},
                             {"sessionTimeouts", 10}});
    waitFor([&] { return !worker.isRunning(); }, 30000);
    worker.stop();
    waitFor([] { return false; }, 100);
    std::lock_guard<std::mutex> lock(outcome.mutex);
    line("ftp " + pocoState() + " done=" + (outcome.done ? "1" : "0")
         + " bytes=" + outcome.info.value("fileSize").toString().toUtf8() + " last=" + outcome.last.toUtf8());
    for (AlertView* alert : AlertView::visibleAlerts())
        line("alert " + alert->title().toUtf8() + "|" + alert->message().toUtf8());
    return 0;
}

QByteArray sensorsState()
{
    return QByteArray("positioning=") + (mapped({"libQt6Positioning"}) ? "1" : "0")
           + " sensors=" + (mapped({"libQt6Sensors"}) ? "1" : "0");
}

int runSensors(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(320, 480);
    window.show();
    waitFor([] { return false; }, 200);
    line("sensors-start " + sensorsState());

    {
        LocationManager location;
        QByteArray outcome;
        QObject::connect(&location, &LocationManager::locationUpdated, [&](const LocationFix& fix) {
            if (outcome.isEmpty())
                outcome = "fix=" + QByteArray::number(fix.latitude, 'f', 6) + ","
                          + QByteArray::number(fix.longitude, 'f', 6);
        });
        QObject::connect(&location, &LocationManager::locationFailed,
                         [&](const QString& reason) { outcome = "failed=" + reason.toUtf8(); });
        location.startNmeaReplay(QString::fromLocal8Bit(argv[2]));
        waitFor([&] { return !outcome.isEmpty(); }, 10000);
        line("location " + sensorsState() + " " + (outcome.isEmpty() ? QByteArray("timeout") : outcome));
    }

    NQMotionManager motion;
    motion.setAccelerometerUpdateInterval(0.1);
    motion.startAccelerometerUpdates([](double, double, double) {});
    motion.stopAccelerometerUpdates();
    motion.startAccelerometerUpdates([](double, double, double) {});
    waitFor([] { return false; }, 100);
    line("motion " + sensorsState() + " active=" + (motion.isAccelerometerActive() ? "1" : "0"));
    motion.stopAccelerometerUpdates();
    for (AlertView* alert : AlertView::visibleAlerts())
        line("alert " + alert->title().toUtf8() + "|" + alert->message().toUtf8());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], "sensors") == 0) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return runSensors(argc, argv);
    }
    if (argc == 5 && qstrcmp(argv[1], "ftp") == 0) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return runFtp(argc, argv);
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: plenvix-lazyload-child VIDEO-URL\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The system player on Qt's FFmpeg backend, as its own tests use it (Qt
    // 6.4's GStreamer backend fails in the player's constructor where some
    // GStreamer elements are not installed).
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QWidget window;
    window.resize(320, 480);
    window.show();
    waitFor([] { return false; }, 200);
    line("start " + state());
    line("curl-start " + curlState());
    line("media-start " + mediaState());

    {
        VideoPlayer player;
        Outcome outcome;
        player.setupPlayerWithCarrierView(&window, &outcome);
        player.setIoTimeoutMs(5000);
        player.setDataSource(QUrl(QString::fromLocal8Bit(argv[1])));
        player.prepareAsync();
        waitFor([&] { return !outcome.text.isEmpty(); }, 10000);
        line("video " + state() + " " + (outcome.text.isEmpty() ? QByteArray("timeout") : outcome.text));
        player.unSetupPlayer();
    }

    if (!WebEngineSetup::available()) {
        line("web-unavailable " + WebEngineSetup::unavailableReason().toUtf8());
    } else {
        QString error;
        std::unique_ptr<WebPage> page = WebEngine::createView(&window, &error);
        if (!page) {
            line("web-error " + error.toUtf8());
        } else {
            bool done = false;
            bool ok = false;
            page->setLoadFinished([&](WebPage::LoadStatus status, int, const QString&) {
                done = true;
                ok = status == WebPage::LoadStatus::Succeeded;
            });
            page->setHtml(QStringLiteral("<html><body>x</body></html>"), QUrl(QStringLiteral("http://127.0.0.1/")));
            waitFor([&] { return done; }, 20000);
            line("web " + state() + " loaded=" + (ok ? "1" : "0"));
            page.reset();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    {
        // The look-up runs on a worker, as the application runs it.
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        const QString refused = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
        closed.close();
        std::optional<QByteArray> reply;
        std::thread lookup([&] { reply = ExternalIPLookup::fetch(ExternalIPLookup::serviceUrlFor(refused), 5000); });
        lookup.join();
        PageResult page;
        {
            NQCurlClass curl;
            curl.setDelegate(&page);
            curl.httpCurl(refused + QStringLiteral("/page"));
        }
        line("curl " + curlState() + " lookup=" + (reply ? *reply : QByteArray("none")) + " page="
             + page.state.toUtf8());
        QString error;
        const bool played =
            Media::playSound(&window, QUrl::fromLocalFile(QDir::tempPath() + QStringLiteral("/none.wav")), 1, &error);
        line("media " + mediaState() + " " + (played ? QByteArray("sound=ok") : "error=" + error.toUtf8()));

        SessionEvents events;
        auto config = std::make_shared<NQMediaConfig>();
        config->setDesName(QStringLiteral("clip"));
        config->setDest(QStringLiteral("http://127.0.0.1:9/none.mp4"));
        config->setDuration(QStringLiteral("2"));
        config->setTimeout(10);
        auto session = NQSessionClass::create<NQSessionMediaDefault>();
        session->setSessionDelegate(&events);
        session->setSessionConfig(config);
        session->runSession(config);
        waitFor([&] { return events.names.contains(QStringLiteral("finish")) || !events.cannotRun.isEmpty(); },
                30000);
        QByteArray text = "media-session " + events.names.join(QLatin1Char(',')).toUtf8();
        if (events.report)
            text += " conndelay=" + events.report->CONNDELAY().toUtf8() + " rate=" + events.report->RATE().toUtf8()
                    + " maxrate=" + events.report->MAXRATE().toUtf8()
                    + " videosize=" + events.report->VIDEOSIZE().toUtf8();
        else if (!events.cannotRun.isEmpty())
            text += " cannot-run=" + events.cannotRun.toUtf8();
        line(text);
    }
    for (AlertView* alert : AlertView::visibleAlerts())
        line("alert " + alert->title().toUtf8() + "|" + alert->message().toUtf8());
    return 0;
}
