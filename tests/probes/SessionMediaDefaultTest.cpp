// The system-player video session (Qt Multimedia, FFmpeg backend) against a
// served clip: the play is cut at its Duration and the row is stored.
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
#include "probes/NQSessionMediaDefault.h"
#include "reports/NQReportMediaRate.h"

#include <QMediaPlayer>
#include <QProcess>
#include <QTcpSocket>
#include <QUrl>

using namespace plenvix::test;

namespace {

// Whether the backend loads a local clip; why not, when it does not.
bool backendLoads(const QString& path, QString* why)
{
    QMediaPlayer probe;
    bool loaded = false;
    QString error;
    QObject::connect(&probe, &QMediaPlayer::mediaStatusChanged, [&](QMediaPlayer::MediaStatus s) {
        if (s == QMediaPlayer::LoadedMedia || s == QMediaPlayer::BufferedMedia)
            loaded = true;
        if (s == QMediaPlayer::InvalidMedia)
            error = "invalid media";
    });
    QObject::connect(&probe, &QMediaPlayer::errorOccurred,
                     [&](QMediaPlayer::Error, const QString& text) { error = text.isEmpty() ? "error" : text; });
    probe.setSource(QUrl::fromLocalFile(path));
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
    CountingSnapshots snapshots;
    SessionEventLog log;
    auto config = std::make_shared<NQMediaConfig>();
    config->setID(5);
    config->setDesName("clip");
    config->setDest(url);
    config->setDuration("2");
    config->setTimeout(15);
    auto session = NQSessionClass::create<NQSessionMediaDefault>();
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
    const auto report = log.all("finish").last().info.value("report").value<std::shared_ptr<NQReportMediaRate>>();
    ASSERT_TRUE(report);
    EXPECT_GT(report->CONNDELAY().toInt(), 0);
    EXPECT_EQ(report->SVRIP(), "127.0.0.1");
    EXPECT_EQ(report->endSignalId(), 2);
    EXPECT_EQ(session->player(), nullptr);
    server.kill();
    server.waitForFinished(5000);
}

} // namespace
