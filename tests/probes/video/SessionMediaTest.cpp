// The video streaming session against clips made with ffmpeg and served on
// loopback: a play cut at its Duration with its report row, stalls from a
// slow server, the failed row of a refused address and of a silent server,
// a play that ends before its Duration, a cancel while the address is being
// resolved, and the rules of the time texts, buffer size, rate sample and
// server-address host.
#include "CountingSnapshots.h"
#include "FreshDatabase.h"
#include "MediaClipServer.h"
#include "SessionEventLog.h"
#include "WaitFor.h"

#include "config/NQMediaConfig.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/video/VideoPlayer.h"
#include "platform/video/VideoView.h"
#include "probes/video/NQSessionMedia.h"
#include "reports/NQReportMediaRate.h"

#include <QWidget>

using namespace plenvix::test;

namespace {

// The video screen as far as the session sees it: a widget whose children
// are the player view and the spinner, found by their names.
struct StandInScreen : QWidget {
    StandInScreen()
    {
        view = new QWidget(this);
        view->setObjectName("playerView");
        view->resize(320, 240);
        spinner = new ActivityIndicatorView(ActivityIndicatorView::Style::Gray, this);
        spinner->setObjectName("waitingActivityIndicator");
    }
    QWidget* view = nullptr;
    ActivityIndicatorView* spinner = nullptr;
};

class SessionMedia : public FreshDatabase {
protected:
    void SetUp() override
    {
        FreshDatabase::SetUp();
        clip = makeClip("session6s", 6);
        if (clip.isEmpty())
            GTEST_SKIP() << "the ffmpeg command is missing or cannot make a clip";
        server.setClip(clip);
    }

    std::shared_ptr<NQMediaConfig> row(const QString& dest, const QString& duration, int timeout = 10)
    {
        auto r = std::make_shared<NQMediaConfig>();
        r->setID(7);
        r->setDesName("clip");
        r->setDest(dest);
        r->setDuration(duration);
        r->setTimeout(timeout);
        r->setUAcomment("tester");
        return r;
    }

    std::shared_ptr<NQSessionMedia> start(const std::shared_ptr<NQMediaConfig>& config, QObject* screen = nullptr)
    {
        auto session = NQSessionClass::create<NQSessionMedia>();
        session->setSessionDelegate(&log);
        session->setTaskId(3);
        session->setSessionId(4);
        session->setSessionConfig(config);
        session->setController(screen);
        session->runSession(config);
        return session;
    }

    bool waitForEnd(int boundMs = 30000)
    {
        return waitFor([&] { return log.has("finish") || log.has("cancel"); }, boundMs);
    }

    std::shared_ptr<NQReportMediaRate> report() const
    {
        const auto finishes = log.all("finish");
        if (finishes.isEmpty())
            return {};
        return finishes.last().info.value("report").value<std::shared_ptr<NQReportMediaRate>>();
    }

    int storedRows() { return int(db().queryArray("SELECT * FROM Report_MedioRate").size()); }

    QByteArray clip;
    MediaClipServer server;
    SessionEventLog log;
    CountingSnapshots snapshots;
};

TEST_F(SessionMedia, PlaysForItsDurationAndStoresItsRow)
{
    StandInScreen screen;
    auto session = start(row(server.url(), "3"), &screen);
    ASSERT_TRUE(waitForEnd());
    ASSERT_TRUE(log.has("finish")) << log.names().join(",").toStdString();
    EXPECT_FALSE(log.has("error"));
    EXPECT_EQ(log.names().first(), "start");

    // The size probe's answer sized the player's buffer; the User-Agent
    // carried the row's comment.
    EXPECT_EQ(session->urlDesLength(), QString::number(clip.size()));
    EXPECT_TRUE(server.lastHead().contains("User-Agent: plenvix/1.0 (tester)\r\n")) << server.lastHead().constData();

    const auto infos = log.all("info");
    ASSERT_GE(infos.size(), 3);
    const QVariantMap prepared = infos.first().info;
    EXPECT_EQ(prepared.value("endLabel").toString(), "00:06");
    EXPECT_FALSE(prepared.contains("maxRate"));
    const QVariantMap last = infos.last().info;
    EXPECT_EQ(last.value("startLabel").toString(), "00:03");
    EXPECT_TRUE(last.value("prossValue").toString().startsWith("0.5")) << last.value("prossValue").toString().toStdString();
    EXPECT_EQ(last.value("videoSize").toString(), QString::number(clip.size()));
    // The finish event comes a second after the tick that ended the play.
    EXPECT_GE(log.all("finish").first().atMs - infos.last().atMs, 900);

    const auto r = report();
    ASSERT_TRUE(r);
    EXPECT_GT(r->CONNDELAY().toInt(), 0);
    EXPECT_EQ(r->VIDEOSIZE(), QString::number(clip.size()));
    EXPECT_FALSE(r->TOTALTRAFFIC().isEmpty());
    EXPECT_EQ(r->SVRIP(), "127.0.0.1");
    EXPECT_EQ(r->DESURL(), server.url());
    EXPECT_EQ(r->DESNAME(), "clip");
    EXPECT_EQ(r->taskId(), 3);
    EXPECT_EQ(r->sessionId(), 4);
    EXPECT_EQ(r->taskTypeId(), 7);
    EXPECT_EQ(r->beginSignalId(), 1);
    EXPECT_EQ(r->endSignalId(), 2);
    EXPECT_EQ(r->MAXFPS(), "0");
    EXPECT_EQ(storedRows(), 1);

    // Pictures reached the screen's view; the spinner is off; the player is gone.
    auto* view = screen.view->findChild<VideoView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_GT(view->framesShown(), 0);
    EXPECT_FALSE(screen.spinner->isAnimating());
    EXPECT_EQ(session->player(), nullptr);
}

TEST_F(SessionMedia, ASlowServerGivesStalls)
{
    const QByteArray big = makeClip("session5s400k", 5, 400);
    ASSERT_FALSE(big.isEmpty());
    server.setClip(big);
    server.setMode(MediaClipServer::Mode::Throttled);
    server.setRate(big.size() / 10);
    // A screen that names its views by Qt properties.
    QWidget view;
    ActivityIndicatorView spinner;
    QObject controller;
    controller.setProperty("playerView", QVariant::fromValue<QObject*>(&view));
    controller.setProperty("waitingActivityIndicator", QVariant::fromValue<QObject*>(&spinner));
    auto session = start(row(server.url(), "3", 20), &controller);
    ASSERT_TRUE(waitForEnd(60000));
    ASSERT_TRUE(log.has("finish"));
    EXPECT_FALSE(log.has("error"));
    const auto r = report();
    ASSERT_TRUE(r);
    EXPECT_GE(r->CACHEDCOUNT().toInt(), 1);
    EXPECT_EQ(r->endSignalId(), 2);
    EXPECT_NE(view.findChild<VideoView*>(), nullptr);
    EXPECT_FALSE(spinner.isAnimating());
}

TEST_F(SessionMedia, UnplayableTargetsGiveTheErrorThenTheFailedRow)
{
    MediaClipServer silent;
    silent.setMode(MediaClipServer::Mode::Silent);
    const quint16 refused = freeLoopbackPort();
    struct Case {
        const char* name;
        QString dest;
        int timeout;
        bool skipSizeProbe;
    };
    const QList<Case> cases{
        {"refused port", QString("http://127.0.0.1:%1/clip.mp4").arg(refused), 10, false},
        // The size probe would wait for its own time-out; the row's time-out
        // of the connect is what is tested here.
        {"silent server", silent.url(), 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.events.clear();
        auto session = NQSessionClass::create<NQSessionMedia>();
        if (c.skipSizeProbe)
            session->setSizeStep([](const QString&, NQSessionMedia::Answer answer) { answer(QString()); });
        session->setSessionDelegate(&log);
        auto config = row(c.dest, "3", c.timeout);
        session->setSessionConfig(config);
        session->runSession(config);
        ASSERT_TRUE(waitForEnd(20000));
        EXPECT_EQ(log.all("error").value(0).info, (QVariantMap{{"DesName", "clip"}}));
        ASSERT_EQ(log.names().mid(log.names().indexOf("error")), (QStringList{"error", "finish"}));
        const auto r = report();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->CONNDELAY(), "0");
        EXPECT_EQ(r->RATE(), "0");
        EXPECT_EQ(r->MAXRATE(), "0");
        EXPECT_EQ(r->CACHEDCOUNT(), "0");
        // Unset (stored the way every unset text is).
        EXPECT_TRUE(QStringList({"", "(null)"}).contains(r->VIDEOSIZE())) << r->VIDEOSIZE().toStdString();
        EXPECT_TRUE(QStringList({"", "(null)"}).contains(r->TOTALTRAFFIC())) << r->TOTALTRAFFIC().toStdString();
        EXPECT_EQ(r->endSignalId(), 0);
        EXPECT_EQ(session->player(), nullptr);
        spin(200);
        EXPECT_EQ(log.count("finish"), 1);
    }
    EXPECT_EQ(storedRows(), cases.size());
}

// A target that cannot be played here is no failed video: the error event
// names what is missing, nothing is resolved or played, and no row is stored.
TEST_F(SessionMedia, TargetsThatCannotBeTriedStoreNothing)
{
    const struct {
        const char* name;
        QString dest;
        QString missing;
    } cases[] = {
        {"empty address", QString(), QStringLiteral("测试目标没有可用的地址")},
        {"no scheme", QStringLiteral("not an address"), QStringLiteral("测试目标没有可用的地址")},
        {"no host", QStringLiteral("http:///nohost.mp4"), QStringLiteral("测试目标没有可用的地址")},
        {"no host, a port", QStringLiteral("http://:8080/clip.mp4"), QStringLiteral("测试目标没有可用的地址")},
        {"missing clip", QUrl::fromLocalFile(homeDir() + QStringLiteral("/no-such-clip.mp4")).toString(),
         QStringLiteral("缺少视频文件")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.events.clear();
        auto session = NQSessionClass::create<NQSessionMedia>();
        session->setResolveStep([](const QString&, NQSessionMedia::Answer) { ADD_FAILURE() << "resolved"; });
        session->setSessionDelegate(&log);
        auto config = row(c.dest, "3", 10);
        session->setSessionConfig(config);
        session->runSession(config);
        spin(300);
        ASSERT_EQ(log.names(), QStringList{"error"});
        EXPECT_EQ(log.all("error").value(0).info.value("cannotRun").toString(), c.missing);
        EXPECT_EQ(log.all("error").value(0).info.value("DesName").toString(), QStringLiteral("clip"));
        EXPECT_EQ(session->player(), nullptr);
    }
    EXPECT_EQ(storedRows(), 0);
}

TEST_F(SessionMedia, AStreamThatEndsFirstFinishesASecondLater)
{
    server.setClip(makeClip("session2s", 2));
    auto session = start(row(server.url(), "30"));
    ASSERT_TRUE(waitForEnd());
    ASSERT_TRUE(log.has("finish"));
    const auto infos = log.all("info");
    ASSERT_FALSE(infos.isEmpty());
    EXPECT_EQ(infos.last().info.value("startLabel").toString(), "00:02");
    EXPECT_EQ(infos.last().info.value("CacheFinished").toString(), "1");
    EXPECT_GE(log.all("finish").first().atMs - infos.last().atMs, 900);
    const auto r = report();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->endSignalId(), 2);
    EXPECT_GT(r->CONNDELAY().toInt(), 0);
}

TEST_F(SessionMedia, AZeroDurationEndsOnTheFirstTick)
{
    auto session = start(row(server.url(), ""));
    ASSERT_TRUE(waitForEnd()) << log.names().join(",").toStdString();
    ASSERT_TRUE(log.has("finish"));
    // The prepared dictionary and the one tick.
    EXPECT_EQ(log.count("info"), 2);
}

TEST_F(SessionMedia, ACancelWhileResolvingStartsNothing)
{
    // The resolver's answer comes after the cancel.
    NQSessionMedia::Answer held;
    auto session = NQSessionClass::create<NQSessionMedia>();
    session->setResolveStep([&held](const QString&, NQSessionMedia::Answer answer) { held = answer; });
    session->setSessionDelegate(&log);
    auto config = row(server.url(), "3");
    session->setSessionConfig(config);
    session->runSession(config);
    // The first video of a process loads the decoder's module on a worker
    // before the resolver is asked.
    ASSERT_TRUE(waitFor([&] { return bool(held); }, 10000));
    session->cancelSession();
    held(server.url());
    held(server.url());
    spin(500);
    EXPECT_EQ(log.names(), QStringList{"cancel"});
    EXPECT_EQ(session->player(), nullptr);
    EXPECT_EQ(server.requestCount(), 0);

    // A cancel while the real size probe waits on a silent server.
    log.events.clear();
    MediaClipServer silent;
    silent.setMode(MediaClipServer::Mode::Silent);
    auto second = start(row(silent.url(), "3"));
    ASSERT_TRUE(waitFor([&] { return silent.requestCount() == 1; }));
    second->cancelSession();
    spin(500);
    EXPECT_EQ(log.names(), QStringList{"cancel"});
    EXPECT_EQ(silent.requestCount(), 1);
    EXPECT_EQ(storedRows(), 0);
}

TEST_F(SessionMedia, OnlyTheFirstAnswerOfAStepCounts)
{
    auto session = NQSessionClass::create<NQSessionMedia>();
    session->setResolveStep([this](const QString&, NQSessionMedia::Answer answer) {
        answer(server.url());
        answer(QString("http://127.0.0.1:1/other"));
    });
    session->setSizeStep([](const QString&, NQSessionMedia::Answer answer) {
        answer("5");
        answer("6");
    });
    session->setSessionDelegate(&log);
    auto config = row("http://video.example/page", "1");
    session->setSessionConfig(config);
    session->runSession(config);
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(session->urlDest(), server.url());
    EXPECT_EQ(session->urlDesLength(), "5");
    EXPECT_EQ(log.count("start"), 1);
    EXPECT_FALSE(log.has("error"));
}

TEST(SessionMediaRules, TimeTexts)
{
    const QList<QPair<quint64, QString>> cases{
        {0, "00:00"}, {999, "00:00"}, {59999, "00:59"}, {60000, "01:00"},
        {90700, "01:30"}, {3599999, "59:59"}, {3600000, "00:00"}, {3725000, "02:05"},
    };
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(NQSessionMedia::timeToHumanString(ms), text) << ms;
}

TEST(SessionMediaRules, BufferSizeAndRateSample)
{
    EXPECT_EQ(NQSessionMedia::bufferSizeFor("1048576"), 1048576);
    EXPECT_EQ(NQSessionMedia::bufferSizeFor("100000000"), 52428800);
    EXPECT_EQ(NQSessionMedia::bufferSizeFor(""), 0);
    EXPECT_EQ(NQSessionMedia::bufferSizeFor("-5"), 0);

    // 3125 bytes in half a second are 50,000 bits per second: not counted.
    EXPECT_EQ(NQSessionMedia::sampleRate(3125, 0), 0);
    EXPECT_EQ(NQSessionMedia::sampleRate(3126, 0), 50016);
    // The counter wraps at 2^32.
    EXPECT_EQ(NQSessionMedia::sampleRate(10000, 0xFFFFFFFFu - 9999), 20000 * 16);

    EXPECT_EQ(NQSessionMedia::userAgentHeader(""), "User-Agent: plenvix/1.0 (P7L3X9N2V4Q8R6T5)\r\n");
    EXPECT_EQ(NQSessionMedia::userAgentHeader("me"), "User-Agent: plenvix/1.0 (me)\r\n");
}

} // namespace
