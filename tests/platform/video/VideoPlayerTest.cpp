// The video player over FFmpeg against clips made with ffmpeg and served on
// loopback: a whole play, the errors of a missing clip, a refused port and
// a silent server, a reset while preparing, stalls of a slow server, and
// that pictures are made only for an attached view.
#include "MediaClipServer.h"
#include "TestSupport.h"
#include "WaitFor.h"
#include "platform/video/VideoPlayer.h"
#include "platform/video/VideoView.h"

#include <QWidget>
#include <gtest/gtest.h>

using namespace plenvix::test;

namespace {

// Callbacks go into events in the order they arrive, but buffering progress goes into updates, so
// exact comparisons of events are not broken up by progress numbers. Each test declares its
// recorder before the player, so it is destroyed after it and a call during the player's
// destruction still finds it alive.
struct Recorder : VideoPlayerDelegate {
    QStringList events;
    QList<int> updates;
    int errorCode = 0;
    QString errorMessage;
    void mediaPlayerManagerPreference(VideoPlayer*) override { events << "manager"; }
    void mediaPlayerPlayerPreference(VideoPlayer*) override { events << "player"; }
    void mediaPlayerDidPrepared(VideoPlayer*) override { events << "prepared"; }
    void mediaPlayerBufferingStart(VideoPlayer*) override { events << "bufferingStart"; }
    void mediaPlayerBufferingUpdate(VideoPlayer*, int progress) override { updates << progress; }
    void mediaPlayerBufferingEnd(VideoPlayer*) override { events << "bufferingEnd"; }
    void mediaPlayerPlaybackComplete(VideoPlayer*) override { events << "complete"; }
    void mediaPlayerError(VideoPlayer*, int code, const QString& message) override
    {
        events << "error";
        errorCode = code;
        errorMessage = message;
    }
    bool has(const QString& name) const { return events.contains(name); }
};

// Every test gets its own server. A skip in SetUp() keeps the test body from running, so the
// bodies can rely on a non-empty clip.
class VideoPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clip = makeClip("player2s", 2);
        if (clip.isEmpty())
            GTEST_SKIP() << "the ffmpeg command is missing or cannot make a clip";
        server.setClip(clip);
    }
    QByteArray clip;
    MediaClipServer server;
};

TEST_F(VideoPlayerTest, PreparesPlaysToTheEndAndDrawsIntoItsView)
{
    QWidget carrier;
    // Sized before the setup, because the view is expected to have the carrier's size as soon as
    // it is made.
    carrier.resize(320, 240);
    Recorder recorder;
    VideoPlayer player;
    player.setupPlayerWithCarrierView(&carrier, &recorder);
    ASSERT_NE(player.view(), nullptr);
    EXPECT_EQ(player.view()->parentWidget(), &carrier);
    EXPECT_EQ(player.view()->size(), carrier.size());

    player.setDataSource(QUrl(server.url()), "User-Agent: plenvix/1.0 (abc)\r\n");
    player.prepareAsync();
    // Nothing has waited on the event loop yet, so both preference calls must have arrived by the
    // time prepareAsync() returns.
    EXPECT_EQ(recorder.events.mid(0, 2), (QStringList{"manager", "player"}));
    // An error ends the wait too, so a failed opening shows its message in the next check instead
    // of a bare time-out.
    ASSERT_TRUE(waitFor([&] { return recorder.has("prepared") || recorder.has("error"); }));
    ASSERT_TRUE(recorder.has("prepared")) << recorder.errorMessage.toStdString();
    // The made clip need not be exactly two seconds long: 1800 to 2200 ms pass, and the final
    // position below has the same lower bound.
    EXPECT_NEAR(player.getDuration(), 2000, 200);
    EXPECT_EQ(player.getMetadata().value("length").toLongLong(), clip.size());
    EXPECT_TRUE(server.lastHead().contains("User-Agent: plenvix/1.0 (abc)\r\n")) << server.lastHead().constData();

    player.start();
    EXPECT_TRUE(player.isPlaying());
    ASSERT_TRUE(waitFor([&] { return recorder.has("complete") || recorder.has("error"); }, 15000));
    EXPECT_TRUE(recorder.has("complete")) << recorder.errorMessage.toStdString();
    EXPECT_TRUE(recorder.has("bufferingEnd"));
    EXPECT_GE(player.getCurrentPosition(), 1800);
    EXPECT_EQ(player.state(), VideoPlayer::State::Completed);
    EXPECT_GT(player.framesConverted(), 0);
    EXPECT_GT(player.view()->framesShown(), 0);
    EXPECT_FALSE(player.view()->image().isNull());

    // A reset after a complete play returns the player to Idle, not just out of Completed.
    player.reset();
    EXPECT_FALSE(player.hasDecodingThread());
    EXPECT_EQ(player.state(), VideoPlayer::State::Idle);
}

TEST_F(VideoPlayerTest, WithoutAViewNoPictureIsMade)
{
    Recorder recorder;
    VideoPlayer player;
    player.setupPlayerWithCarrierView(nullptr, &recorder);
    player.setDataSource(QUrl(server.url()));
    player.prepareAsync();
    // An error here is not asserted at once: it also ends the next wait immediately, and the check
    // for "complete" then fails.
    ASSERT_TRUE(waitFor([&] { return recorder.has("prepared") || recorder.has("error"); }));
    player.start();
    ASSERT_TRUE(waitFor([&] { return recorder.has("complete") || recorder.has("error"); }, 15000));
    EXPECT_TRUE(recorder.has("complete"));
    // The clip still plays to its end, so the zero below means that conversion was left out, not
    // that no decoding took place.
    EXPECT_EQ(player.view(), nullptr);
    EXPECT_EQ(player.framesConverted(), 0);
}

TEST_F(VideoPlayerTest, PauseHoldsThePosition)
{
    Recorder recorder;
    VideoPlayer player;
    player.setupPlayerWithCarrierView(nullptr, &recorder);
    player.setDataSource(QUrl(server.url()));
    player.prepareAsync();
    ASSERT_TRUE(waitFor([&] { return recorder.has("prepared"); }));
    player.start();
    // Pausing only after 300 ms makes sure that a moving position is being held, not the zero
    // before the first frame.
    ASSERT_TRUE(waitFor([&] { return player.getCurrentPosition() >= 300; }));
    player.pause();
    // Gives the pause time to settle before the position is taken. After that it must be exactly
    // equal half a second later, with no tolerance.
    spin(100);
    const qint64 held = player.getCurrentPosition();
    spin(500);
    EXPECT_EQ(player.getCurrentPosition(), held);
    EXPECT_FALSE(recorder.has("complete"));
    player.start();
    ASSERT_TRUE(waitFor([&] { return recorder.has("complete"); }, 15000));
}

TEST_F(VideoPlayerTest, OpeningFailuresAreErrors)
{
    struct Case {
        const char* name;
        // A function, so the address is asked for when its case runs.
        std::function<QString()> url;
        int ioTimeoutMs;
        const char* message;
    };
    MediaClipServer silent;
    silent.setMode(MediaClipServer::Mode::Silent);
    server.setMode(MediaClipServer::Mode::NotFound);
    const quint16 refused = freeLoopbackPort();
    const QList<Case> cases{
        {"404", [&] { return server.url(); }, 15000, "open"},
        {"refused port", [&] { return QString("http://127.0.0.1:%1/clip.mp4").arg(refused); }, 15000, "open"},
        {"silent server", [&] { return silent.url(); }, 700, "timed out"},
        {"not a stream", [&] { return QString("ftp://127.0.0.1:%1/x").arg(refused); }, 15000, "open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh recorder and player for each case, so that events and the error of one case
        // cannot satisfy the next.
        Recorder recorder;
        VideoPlayer player;
        player.setupPlayerWithCarrierView(nullptr, &recorder);
        // The I/O time-out must end before the 10 s wait below. The silent server therefore gets
        // 700 ms; with the 15000 ms of the other cases the wait would give up first.
        player.setIoTimeoutMs(c.ioTimeoutMs);
        player.setDataSource(QUrl(c.url()));
        player.prepareAsync();
        ASSERT_TRUE(waitFor([&] { return recorder.has("error") || recorder.has("prepared"); }, 10000));
        // Skips "manager" and "player"; what remains must be a single error, with no "prepared"
        // and no second report.
        EXPECT_EQ(recorder.events.mid(2), QStringList{"error"});
        EXPECT_TRUE(recorder.errorMessage.contains(c.message)) << recorder.errorMessage.toStdString();
        EXPECT_LT(recorder.errorCode, 0);
        // A failed opening gives up its thread by itself, without a reset() from the caller.
        EXPECT_FALSE(player.hasDecodingThread());
        EXPECT_EQ(player.state(), VideoPlayer::State::Error);
    }
}

TEST_F(VideoPlayerTest, WithoutADataSourceTheErrorComesLater)
{
    Recorder recorder;
    VideoPlayer player;
    player.setupPlayerWithCarrierView(nullptr, &recorder);
    player.prepareAsync();
    // The delegate must not be called from inside prepareAsync(); the error arrives once the event
    // loop runs.
    EXPECT_FALSE(recorder.has("error"));
    ASSERT_TRUE(waitFor([&] { return recorder.has("error"); }));
}

TEST_F(VideoPlayerTest, ResetWhilePreparingJoinsTheThreadAndDropsTheRun)
{
    server.setMode(MediaClipServer::Mode::Silent);
    Recorder recorder;
    VideoPlayer player;
    player.setupPlayerWithCarrierView(nullptr, &recorder);
    player.setDataSource(QUrl(server.url()));
    player.prepareAsync();
    // The request has reached the server, which will not answer, so the reset hits a thread that
    // is waiting on the network.
    ASSERT_TRUE(waitFor([&] { return server.requestCount() == 1; }));
    EXPECT_TRUE(player.hasDecodingThread());
    player.reset();
    // This asks whether the player still holds a thread. It does not show that the thread has
    // already ended.
    EXPECT_FALSE(player.hasDecodingThread());
    // Leaves time for a late callback of the dropped run, which would add to the two events
    // expected below.
    spin(300);
    EXPECT_EQ(recorder.events, (QStringList{"manager", "player"}));

    // The same player prepares again afterwards.
    server.setMode(MediaClipServer::Mode::Plain);
    player.setDataSource(QUrl(server.url()));
    player.prepareAsync();
    // The recorder is kept, but the check above found no "prepared" in it, so this one belongs to
    // the second run.
    ASSERT_TRUE(waitFor([&] { return recorder.has("prepared"); }));
}

TEST_F(VideoPlayerTest, DestroyingAPreparingPlayerJoinsItsThread)
{
    server.setMode(MediaClipServer::Mode::Silent);
    // Outlives the inner block, so a callback sent after the player's destruction would be
    // recorded and fail the checks.
    Recorder recorder;
    {
        VideoPlayer player;
        player.setupPlayerWithCarrierView(nullptr, &recorder);
        player.setDataSource(QUrl(server.url()));
        player.prepareAsync();
        ASSERT_TRUE(waitFor([&] { return server.requestCount() == 1; }));
    }
    spin(200);
    EXPECT_FALSE(recorder.has("error"));
    EXPECT_FALSE(recorder.has("prepared"));
}

TEST_F(VideoPlayerTest, ASlowServerMakesThePlayerWait)
{
    const QByteArray big = makeClip("player4s400k", 4, 400);
    ASSERT_FALSE(big.isEmpty());
    server.setClip(big);
    server.setMode(MediaClipServer::Mode::Throttled);
    // At an eighth of its size per second the clip needs 8 s to arrive but only 4 s to play, so
    // playback must catch up with the download and stall.
    server.setRate(big.size() / 8); // the clip takes about twice its length to arrive
    Recorder recorder;
    VideoPlayer player;
    player.setupPlayerWithCarrierView(nullptr, &recorder);
    // Slow is not silent: data keeps coming, so a short I/O time-out never fires.
    player.setIoTimeoutMs(1000);
    player.setDataSource(QUrl(server.url()));
    player.prepareAsync();
    ASSERT_TRUE(waitFor([&] { return recorder.has("prepared") || recorder.has("error"); }, 15000));
    ASSERT_TRUE(recorder.has("prepared")) << recorder.errorMessage.toStdString();
    player.start();
    // The bound leaves room for the 8 s of arrival and for the stalls.
    ASSERT_TRUE(waitFor([&] { return recorder.has("complete") || recorder.has("error"); }, 30000));
    EXPECT_TRUE(recorder.has("complete")) << recorder.errorMessage.toStdString();
    EXPECT_TRUE(recorder.has("bufferingStart"));
    ASSERT_FALSE(recorder.updates.isEmpty());
    EXPECT_EQ(recorder.updates.first(), 0);
    // Each stall begins its progress at 0 exactly once, so the zeros and the starts must match in
    // number.
    EXPECT_EQ(recorder.updates.count(0), recorder.events.count("bufferingStart"));
    EXPECT_TRUE(recorder.updates.contains(100));
}

} // namespace
