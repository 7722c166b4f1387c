// The network monitor and the neighbour cells in the storyboard "Main", and
// the screenshot command rendering both over a recorded cell feed: the rows
// of the feed's cells are drawn, and a feed without cells leaves them empty.
#include "TestSupport.h"

#include "app/MainStoryboard.h"
#include "platform/ui/Storyboard.h"
#include "ui/monitor/NQNeighborViewController.h"
#include "ui/monitor/NQNetworkViewController.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

namespace {

int darkPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qGray(image.pixel(x, y)) < 160;
    return count;
}

// The screen rendered by the application with that feed; a null image on
// failure.
QImage rendered(const QString& id, const QString& feed, const QTemporaryDir& home)
{
    const QString path = home.filePath(id + QLatin1Char('-') + QFileInfo(feed).baseName() + QStringLiteral(".png"));
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PLENVIX_HOME"), home.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("PLENVIX_CELL_FEED"), feed);
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QStringLiteral(PLENVIX_APP_EXE), {QStringLiteral("--screenshot"), id, path});
    EXPECT_TRUE(app.waitForFinished(60000));
    EXPECT_EQ(app.exitCode(), 0) << app.readAll().toStdString();
    return QImage(path);
}

} // namespace

TEST(MonitorScreens, RegisteredUnderTheirIdentifiers)
{
    Storyboard& board = MainStoryboard::registerScreens();
    EXPECT_TRUE(board.instantiate<NQNetworkViewController>(QStringLiteral("CurrentNetworkVID")));
    EXPECT_TRUE(board.instantiate<NQNeighborViewController>(QStringLiteral("NQNeighborVCID")));
}

TEST(MonitorScreens, ScreenshotCommandDrawsTheFeedsCells)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString lte = QStringLiteral(PLENVIX_SOURCE_DIR "/tests/fixtures/cellfeed/lte.jsonl");
    const QString none = QStringLiteral(PLENVIX_SOURCE_DIR "/tests/fixtures/cellfeed/none.jsonl");
    for (const QString& id : {QStringLiteral("CurrentNetworkVID"), QStringLiteral("NQNeighborVCID")}) {
        SCOPED_TRACE(id.toStdString());
        const QImage withCells = rendered(id, lte, home);
        const QImage without = rendered(id, none, home);
        ASSERT_FALSE(withCells.isNull());
        ASSERT_FALSE(without.isNull());
        // Below the navigation bar and the update label.
        const QRect list(0, 300, withCells.width(), withCells.height() - 300);
        EXPECT_GT(darkPixels(withCells.copy(list)), darkPixels(without.copy(list)) + 2000);
    }
}
