// Each appearance of the home screen deletes the uploaded runs started
// before today's local midnight together with their results; unsent runs,
// runs of today (from midnight on) and the rows of other runs stay.
#include "HomeScreenSupport.h"

#include "engine/NQTaskManager.h"
#include "reports/NQReportHttp.h"
#include "reports/NQReportPing.h"

#include <QDateTime>

namespace {

// Stores five runs, each with one ping and one HTTP result row, lets the home screen appear and
// counts what the three tables still hold under each run's id. The runs differ in start time and
// upload mark, and kept holds the outcome expected of the first appearance. The test then marks
// the surviving runs as sent and has the screen appear again, which checks that the clean-up works
// on the rows as they are then.
class HomeCleanupTest : public HomeScreenFixture {
protected:
    struct Run {
        QString name;
        QDateTime start;
        int upload;
        bool kept;
        // Stays -1 until addRun has stored the run; the checks look the rows up by it.
        int id = -1;
    };
    static int addRun(const QDateTime& start, int upload)
    {
        NQTaskManager task;
        task.setStartTime(start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        task.setDesc(task.startTime());
        task.setUpload(upload);
        // The commit must precede the result rows, which take their taskId from the _id read after
        // it.
        task.commit();
        NQReportPing ping;
        ping.setTaskId(task._id());
        ping.commit();
        NQReportHttp http;
        http.setTaskId(task._id());
        http.commit();
        return task._id();
    }
    static int count(const QString& sql, int id)
    {
        return NQDatabase::sharedInstance().rowCount(sql, {id});
    }
};

} // namespace

TEST_F(HomeCleanupTest, UploadedRunsOfEarlierDaysGoOnAppearance)
{
    const QDate today = QDate::currentDate();
    // Yesterday 23:59:59 and today 00:00:00 lie one second apart, on either side of the cutoff.
    // The order matters, as the last checks pick runs by index.
    QList<Run> runs = {
        {QStringLiteral("uploaded, yesterday 23:59:59"), QDateTime(today.addDays(-1), QTime(23, 59, 59)), 1, false},
        {QStringLiteral("uploaded, a month ago"), QDateTime(today.addDays(-31), QTime(8, 0, 0)), 1, false},
        {QStringLiteral("unsent, yesterday"), QDateTime(today.addDays(-1), QTime(10, 0, 0)), 0, true},
        {QStringLiteral("uploaded, today 00:00:00"), QDateTime(today, QTime(0, 0, 0)), 1, true},
        {QStringLiteral("uploaded, today"), QDateTime(today, QTime(0, 0, 1)), 1, true},
    };
    for (Run& run : runs)
        run.id = addRun(run.start, run.upload);

    showHome();
    for (const Run& run : runs) {
        const int expected = run.kept ? 1 : 0;
        EXPECT_EQ(count(QStringLiteral("select count(*) from Task_Manager where _id=?"), run.id), expected) << run.name.toStdString();
        EXPECT_EQ(count(QStringLiteral("select count(*) from Report_Ping where taskId=?"), run.id), expected) << run.name.toStdString();
        EXPECT_EQ(count(QStringLiteral("select count(*) from Report_Http where taskId=?"), run.id), expected) << run.name.toStdString();
    }

    // The next appearance repeats the clean-up for runs marked sent meanwhile.
    NQDatabase::sharedInstance().execSql(QStringLiteral("update Task_Manager set upload=1"));
    appearAgain();
    // Run 2, kept before with upload 0, now counts as sent and goes; run 3, at today's midnight,
    // still stays.
    EXPECT_EQ(count(QStringLiteral("select count(*) from Task_Manager where _id=?"), runs[2].id), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Task_Manager where _id=?"), runs[3].id), 1);
}
