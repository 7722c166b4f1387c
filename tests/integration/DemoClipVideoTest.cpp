// The video test against the test server stand-in on loopback, as a tester
// meets it after scripts/run.sh: the stand-in serves the sample clip that
// scripts/make-sample-clip.sh makes (the one recipe run.sh uses), and the
// video screen plays it. The clip is larger than the player's read-ahead,
// so it is still arriving while it plays and the rates are above 0. A
// target whose clip is missing (404) ends the test with the video test's
// failure text instead of the finished one.
#include "../ui/LiveScreenRoad.h"

#include "InProcessStandIn.h"
#include "MediaTargetRow.h"
#include "StandInServer.h"

#include "reports/NQReportMediaRate.h"
#include "ui/measure/widgets/NQInfoView.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace plenvix::test;
using liveroad::LiveScreenRoad;

namespace {

// The sample clip, made once per build tree (about ten seconds of ffmpeg).
QString sampleClip(QString* why)
{
    const QString path = binaryPath(QStringLiteral("test-media/sample.mp4"));
    if (QFileInfo(path).size() > 0)
        return path;
    QDir().mkpath(QFileInfo(path).absolutePath());
    const int rc = runCommand(QStringLiteral("bash"), {sourcePath(QStringLiteral("scripts/make-sample-clip.sh")), path},
                              180000);
    if (rc != 0 || QFileInfo(path).size() == 0) {
        *why = QStringLiteral("scripts/make-sample-clip.sh failed (exit %1); is ffmpeg installed?").arg(rc);
        return {};
    }
    return path;
}

class DemoClipVideo : public LiveScreenRoad {
protected:
    void SetUp() override
    {
        LiveScreenRoad::SetUp();
        if (HasFatalFailure())
            return;
        dataDir = nextStandInDataDir();
        ASSERT_NO_FATAL_FAILURE(startStandInServer(server, dataDir));
    }
    void TearDown() override
    {
        LiveScreenRoad::TearDown();
        if (server)
            server->stop();
    }

    // One selected video target on the stand-in.
    void storeTarget(const QString& path, const QString& seconds)
    {
        storeMediaTarget(QStringLiteral("示例视频"), QString::fromStdString(server->baseUrl()) + path, seconds);
    }
    QList<QVariantMap> storedRows()
    {
        return db().queryArray(QStringLiteral("select * from Report_MedioRate order by _id"));
    }

    QString dataDir;
    std::unique_ptr<plenvix::server::StandInServer> server;
};

} // namespace

TEST_F(DemoClipVideo, TheSampleClipIsStreamedWhileItPlays)
{
    QString why;
    const QString clip = sampleClip(&why);
    if (clip.isEmpty())
        GTEST_SKIP() << why.toStdString();
    // Served as run.sh serves it: files/media/sample.mp4 in the data folder.
    const QString served = dataDir + QStringLiteral("/files/media/sample.mp4");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(served).absolutePath()));
    ASSERT_TRUE(QFile::link(clip, served));

    storeTarget(QStringLiteral("/files/media/sample.mp4"), QStringLiteral("4"));
    QPointer<NQMediaViewController> screen = startScreen<NQMediaViewController>(10);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return stopTitle(screen) == "测试完成"; }, 90000)) << stopTitle(screen).toStdString();

    const QList<QVariantMap> rows = storedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_GT(rows[0]["RATE"].toLongLong(), 0) << "the clip was still arriving while it played";
    EXPECT_GT(rows[0]["MAXRATE"].toLongLong(), 0);
    EXPECT_GE(rows[0]["MAXRATE"].toLongLong(), rows[0]["RATE"].toLongLong());
    EXPECT_GT(rows[0]["TOTALTRAFFIC"].toLongLong(), 0);
    EXPECT_NE(screen->avgSpeed()->valueLabel()->text(), "0");
    EXPECT_NE(screen->maxSpeed()->valueLabel()->text(), "0");
    ASSERT_NE(screen->endAlert(), nullptr);
    EXPECT_EQ(screen->endAlert()->message(), "测试完成");
}

TEST_F(DemoClipVideo, AMissingClipEndsWithTheFailureText)
{
    storeTarget(QStringLiteral("/files/media/missing.mp4"), QStringLiteral("4"));
    QPointer<NQMediaViewController> screen = startScreen<NQMediaViewController>(10);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return stopTitle(screen) == "测试失败"; }, 60000)) << stopTitle(screen).toStdString();
    EXPECT_TRUE(screen->hasFailedSession());
    ASSERT_NE(screen->endAlert(), nullptr);
    EXPECT_EQ(screen->endAlert()->message(), "视频浏览失败");
    EXPECT_FALSE(screen->stopItem()->isEnabled());
    const QList<QVariantMap> rows = storedRows();
    ASSERT_EQ(rows.size(), 1) << "the failed target is stored";
    EXPECT_EQ(rows[0]["RATE"].toString(), "0");
}
