// The system-player video session (Qt Multimedia in the media module, FFmpeg
// backend) against a served clip: the play is cut at its Duration and the
// row is stored, with no view and with a video view made by the module; the
// video size comes from the bit rates the stream names.
// Skipped when Qt Multimedia cannot load a clip here. Qt 6.4's FFmpeg
// backend opens the stream on the calling (main) thread, so the clip is
// served by a separate process (Python's http.server), not by a server on
// this process's event loop.
#include "CountingSnapshots.h"
#include "FreshDatabase.h"
#include "MediaClipServer.h"
#include "SessionEventLog.h"
#include "WaitFor.h"

#include "config/NQMediaConfig.h"
#include "platform/media/Media.h"
#include "probes/video/NQSessionMediaDefault.h"
#include "reports/NQReportMediaRate.h"

#include <QProcess>
#include <QTcpSocket>
#include <QUrl>
#include <QWidget>

using namespace plenvix::test;

namespace {

// Whether the backend loads a local clip; why not, when it does not.
bool backendLoads(const QString& path, QString* why)
{
    bool loaded = false;
    QString error;
    MediaPlayback::Events events;
    events.status = [&](MediaPlayback::Status s) {
        if (s == MediaPlayback::Status::Loaded || s == MediaPlayback::Status::Buffered)
            loaded = true;
        if (s == MediaPlayback::Status::Invalid)
            error = "invalid media";
    };
    events.error = [&](const QString& text) { error = text.isEmpty() ? "error" : text; };
    QString moduleError;
    std::unique_ptr<MediaPlayback> probe = Media::createPlayback(nullptr, std::move(events), &moduleError);
    if (!probe) {
        *why = "the media module: " + moduleError;
        return false;
    }
    probe->setSource(QUrl::fromLocalFile(path));
    waitFor([&] { return loaded || !error.isEmpty(); }, 10000);
    if (!loaded)
        *why = "Qt Multimedia's FFmpeg backend does not load a clip here: "
               + (error.isEmpty() ? QString("no answer in 10 s") : error);
    return loaded;
}

class SessionMediaDefault : public FreshDatabase {};

TEST_F(SessionMediaDefault, PlaysAServedClipForItsDuration)
{
    qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    const QByteArray clip = makeClip("default6s", 6);
    if (clip.isEmpty())
        GTEST_SKIP() << "the ffmpeg command is missing or cannot make a clip";
    QString why;
    if (!backendLoads(homeDir() + "/default6s.mp4", &why))
        GTEST_SKIP() << why.toStdString();

    const quint16 port = freeLoopbackPort();
    QProcess server;
    server.start("/usr/bin/python3", {"-m", "http.server", QString::number(port), "--bind", "127.0.0.1",
                                      "--directory", homeDir()});
    ASSERT_TRUE(server.waitForStarted(5000));
    ASSERT_TRUE(waitFor([&] {
        QTcpSocket probe;
        probe.connectToHost("127.0.0.1", port);
        return probe.waitForConnected(200);
    }, 10000));
    const QString url = QString("http://127.0.0.1:%1/default6s.mp4").arg(port);
    // The clip's streams' bit rates as ffprobe reads them (0 without it).
    double namedBitRate = 0;
    QByteArray rates;
    if (runCommand("ffprobe", {"-v", "error", "-show_entries", "stream=bit_rate", "-of", "csv=p=0",
                               homeDir() + "/default6s.mp4"},
                   10000, &rates)
        == 0) {
        for (const QByteArray& rate : rates.split('\n'))
            namedBitRate += rate.trimmed().toDouble();
    }

    // The pictures go nowhere, or to the screen's video view.
    for (const bool withView : {false, true}) {
        SCOPED_TRACE(withView ? "video view" : "no view");
        QObject screen;
        std::unique_ptr<QWidget> view;
        if (withView) {
            view.reset(Media::createVideoView(nullptr));
            ASSERT_TRUE(view);
            EXPECT_TRUE(view->inherits("QVideoWidget"));
            view->resize(160, 120);
            view->show();
            screen.setProperty("playerView", QVariant::fromValue<QObject*>(view.get()));
        }
        CountingSnapshots snapshots;
        SessionEventLog log;
        auto config = std::make_shared<NQMediaConfig>();
        config->setID(5);
        config->setDesName("clip");
        config->setDest(url);
        config->setDuration("2");
        config->setTimeout(15);
        auto session = NQSessionClass::create<NQSessionMediaDefault>();
        session->setController(&screen);
        session->setSessionDelegate(&log);
        session->setSessionConfig(config);
        session->runSession(config);
        ASSERT_TRUE(waitFor([&] { return log.has("finish"); }, 40000)) << log.names().join(",").toStdString();
        ASSERT_FALSE(log.has("error")) << "the backend failed on the served clip";

        const auto infos = log.all("info");
        ASSERT_GE(infos.size(), 2);
        EXPECT_EQ(infos.first().info.value("endLabel").toString(), "00:06");
        EXPECT_FALSE(infos.first().info.contains("CacheFinished"));
        EXPECT_EQ(infos.last().info.value("startLabel").toString(), "00:02");
        // The video size: the bit rates the clip's streams name, times its
        // 6 s, in bytes.
        if (namedBitRate > 0)
            EXPECT_NEAR(infos.last().info.value("videoSize").toString().toDouble(), namedBitRate / 8.0 * 6.0,
                        namedBitRate / 8.0 * 0.05);
        const auto report = log.all("finish").last().info.value("report").value<std::shared_ptr<NQReportMediaRate>>();
        ASSERT_TRUE(report);
        EXPECT_GT(report->CONNDELAY().toInt(), 0);
        EXPECT_EQ(report->SVRIP(), "127.0.0.1");
        EXPECT_EQ(report->endSignalId(), 2);
        EXPECT_EQ(session->player(), nullptr);
    }
    server.kill();
    server.waitForFinished(5000);
}

} // namespace
