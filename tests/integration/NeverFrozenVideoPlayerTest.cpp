// Stopping the video player never makes the window wait: the player plays a
// clip from a server that sends it slowly, or waits on a server that never
// answers, and is stopped as the video test stops it (pause, reset, tear
// down, prepare once more), then destroyed with the widget it draws into.
// The stop returns within a few tens of milliseconds wherever the decoding
// thread stands in its network wait, the window's loop never stalls for
// 100 ms meanwhile, and the decoding thread is gone within half a second.
// Each peer is stopped a few times, a little later into the wait each time.
// Time the machine kept the window's thread waiting for a processor is not
// counted (LoopStallMeter, and the same for the stop's own clock).
#include "LoopStallMeter.h"
#include "MediaClipServer.h"
#include "WaitFor.h"

#include "platform/video/VideoPlayer.h"
#include "platform/video/VideoView.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

using namespace plenvix::test;

namespace {

constexpr qint64 kStallBoundMs = 100;
constexpr qint64 kStopBoundMs = 30;
constexpr int kThreadEndBoundMs = 500;

// Milliseconds the calling thread has waited for a processor while ready
// to run (0 where the kernel does not say).
qint64 runQueueWaitMs()
{
    QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
    return fields.size() >= 2 ? fields[1].toLongLong() / 1000000 : 0;
}

// Threads of this process that decode video.
int decodingThreads()
{
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "video-decode")
            ++count;
    }
    return count;
}

struct Recorder : VideoPlayerDelegate {
    bool prepared = false;
    QString error;
    void mediaPlayerDidPrepared(VideoPlayer*) override { prepared = true; }
    void mediaPlayerError(VideoPlayer*, int, const QString& message) override { error = message; }
};

} // namespace

TEST(NeverFrozen, VideoPlayerStopReturnsAtOnceFromSlowAndSilentPeers)
{
    const QByteArray clip = makeClip(QStringLiteral("frozen4s200k"), 4, 200);
    if (clip.isEmpty())
        GTEST_SKIP() << "the ffmpeg command is missing or cannot make a clip";
    MediaClipServer slow; // the clip in about twice its length
    slow.setClip(clip);
    slow.setMode(MediaClipServer::Mode::Throttled);
    slow.setRate(clip.size() / 8);
    MediaClipServer silent; // takes the request and never answers
    silent.setMode(MediaClipServer::Mode::Silent);

    struct Case {
        const char* name;
        MediaClipServer* server;
        bool playing; // stopped while playing (else while opening)
    };
    const QList<Case> cases{{"slow peer, playing", &slow, true}, {"silent peer, opening", &silent, false}};
    LoopStallMeter meter;
    for (const Case& c : cases) {
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(testing::Message() << c.name << ", round " << round);
            auto carrier = std::make_unique<QWidget>();
            carrier->resize(320, 180);
            Recorder recorder;
            auto player = std::make_unique<VideoPlayer>();
            player->setupPlayerWithCarrierView(carrier.get(), &recorder);
            player->setDataSource(QUrl(c.server->url()), QStringLiteral("User-Agent: plenvix/1.0 (t)\r\n"));
            const int requests = c.server->requestCount();
            const int othersDecoding = decodingThreads(); // of players of earlier tests
            player->prepareAsync();
            if (c.playing) {
                ASSERT_TRUE(waitFor([&] { return recorder.prepared || !recorder.error.isEmpty(); }, 45000));
                ASSERT_TRUE(recorder.prepared) << recorder.error.toStdString();
                player->start();
                ASSERT_TRUE(waitFor([&] { return player->getCurrentPosition() >= 200; }, 30000));
            } else {
                ASSERT_TRUE(waitFor([&] { return c.server->requestCount() > requests; }));
            }
            // A different point of the decoder's network wait each round.
            spin(30 + 27 * round);
            ASSERT_TRUE(player->hasDecodingThread());
            ASSERT_TRUE(recorder.error.isEmpty()) << recorder.error.toStdString();

            meter.start();
            spin(50);
            QElapsedTimer clock;
            clock.start();
            const qint64 queuedBefore = runQueueWaitMs();
            player->pause();
            player->reset();
            player->unSetupPlayer();
            player->prepareAsync();
            // The window closing takes the view first, or the player goes first.
            if (round % 2)
                carrier.reset();
            player.reset();
            carrier.reset();
            const qint64 stopMs = clock.elapsed() - (runQueueWaitMs() - queuedBefore);
            EXPECT_LT(stopMs, kStopBoundMs) << "stop and destroy took " << clock.elapsed() << " ms by the clock";

            QElapsedTimer ending;
            ending.start();
            EXPECT_TRUE(waitFor([&] { return decodingThreads() <= othersDecoding; }, kThreadEndBoundMs))
                << "the stopped decoding thread still runs after " << ending.elapsed() << " ms";
            spin(100);
            meter.pause();
            EXPECT_LT(meter.longestMs(), kStallBoundMs)
                << "the loop stalled " << meter.longestRawMs() << " ms by the clock over " << meter.measuredMs() << " ms";
        }
    }
}
