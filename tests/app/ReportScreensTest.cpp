// The report screens in the storyboard "Main": the menu by its identifier,
// the list and the detail by their class names. Outside the screenshot
// command those two are plain screens over the tester's store; the command
// renders them over a sample store of its own, never the tester's.
#include "FreshDatabase.h"
#include "TestSupport.h"

#include "app/MainStoryboard.h"
#include "engine/NQTaskManager.h"
#include "platform/ui/Storyboard.h"
#include "ui/reports/NQReportDetailViewController.h"
#include "ui/reports/NQReportListViewController.h"
#include "ui/reports/NQReportMainController.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

namespace {

class ReportScreens : public FreshDatabase {};

int darkPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qGray(image.pixel(x, y)) < 160;
    return count;
}

// Pixels near the tint colour of buttons and bar items.
int tintPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.blue() > 200 && c.red() < 100 && c.green() > 80 && c.green() < 170;
        }
    return count;
}

} // namespace

TEST_F(ReportScreens, RegisteredScreensUseTheStoreAsItIs)
{
    Storyboard& board = MainStoryboard::registerScreens();
    EXPECT_TRUE(board.instantiate<NQReportMainController>(QStringLiteral("NQReportMainController")));
    auto list = board.instantiate<NQReportListViewController>(QStringLiteral("NQReportListViewController"));
    auto detail = board.instantiate<NQReportDetailViewController>(QStringLiteral("NQReportDetailViewController"));
    ASSERT_TRUE(list);
    ASSERT_TRUE(detail);
    EXPECT_EQ(db().path(), m_path) << "the store was not swapped";
    EXPECT_EQ(NQTaskManager().rowCount(), 0) << "no sample runs were written";
    EXPECT_EQ(detail->taskManager(), nullptr);
    EXPECT_EQ(detail->tableView()->numberOfSections(), 0);
}

TEST_F(ReportScreens, ScreenshotCommandRendersTheMenuAListAndADetail)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Pictures go to this process's own folder: the whole-executable run
    // renders the same screens at the same time.
    const QString out = home.filePath(QStringLiteral("screenshots"));
    QDir().mkpath(out);
    struct Shot {
        const char* id;
        int minimumDarkPixels; // below the navigation bar: rows of text
    };
    for (const Shot& shot : {Shot{"NQReportMainController", 2000}, Shot{"NQReportListViewController", 4000},
                             Shot{"NQReportDetailViewController", 8000}}) {
        SCOPED_TRACE(shot.id);
        const QString path = out + QStringLiteral("/report-screen-%1.png").arg(QString::fromLatin1(shot.id));
        QFile::remove(path);
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PLENVIX_HOME"), home.path());
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(plenvix::test::appExecutable(), {QStringLiteral("--screenshot"), QString::fromLatin1(shot.id), path});
        ASSERT_TRUE(app.waitForFinished(60000));
        ASSERT_EQ(app.exitCode(), 0) << app.readAll().toStdString();
        const QImage image(path);
        ASSERT_FALSE(image.isNull());
        EXPECT_GT(darkPixels(image.copy(0, 90, image.width(), image.height() - 90)), shot.minimumDarkPixels);
        // The detail, which has no title of its own, is shown as the list
        // opens it: the bar's left end holds the way back (tint-coloured).
        EXPECT_EQ(tintPixels(image.copy(0, 0, 168, 88)) > 100, std::string(shot.id) == "NQReportDetailViewController");
    }
    // The tester's store in that home holds no sample run.
    QDirIterator files(home.path(), {QStringLiteral("*.sqlite")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        NQDatabase::sharedInstance().reopen(file);
        EXPECT_EQ(NQTaskManager().rowCount(), 0) << file.toStdString();
    }
    NQDatabase::sharedInstance().reopen(m_path);
}
