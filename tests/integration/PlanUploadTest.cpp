// The report upload that follows a plan, against the test server stand-in
// on loopback: one second after an on-demand plan ends, its plan record
// (and any result left unsent) reaches the server and is marked as sent;
// the diagnosis runner does the same; a silent plan does not start an
// upload while another one runs, and starts none when nothing is pending.
#include "UploaderTestSupport.h"
#include "WaitFor.h"

#include "plans/NQAnalyzerPlan.h"
#include "plans/NQMorePlansClass.h"
#include "plans/NQSilencePlan.h"
#include "reports/NQPlanConfig.h"
#include "reports/NQReportPing.h"

using namespace uploadtest;
using plenvix::test::spin;
using plenvix::test::waitFor;

namespace {

class PlanUpload : public StandInTest {
protected:
    // The record lines of every EOB and BOB file the stand-in received.
    QStringList receivedTags()
    {
        QStringList out;
        for (const auto& r : uploads()) {
            const QByteArray body = QByteArray::fromStdString(r.body);
            const int gz = body.indexOf(QByteArray("\x1f\x8b", 2));
            if (gz < 0)
                continue;
            const int end = body.lastIndexOf("\r\n--WuQ830grN--");
            const auto text = NQCompression::inflate(body.mid(gz, end - gz), 1 << 24);
            if (!text)
                continue;
            for (const QString& line : QString::fromUtf8(*text).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
                out << line.section(QLatin1Char('\t'), 0, 0);
        }
        return out;
    }
    int uploadFlag(const QString& table)
    {
        return db().rowCount(QStringLiteral("select min(upload) from %1").arg(table));
    }
};

} // namespace

TEST_F(PlanUpload, PlanRecordAndResultsReachTheServerAfterThePlan)
{
    NQReportPing pending;
    pending.setRecTime(QStringLiteral("2026-01-01 10:00:00"));
    pending.commit();

    NQMorePlansClass plan;
    plan.runPlan(); // no codes, no owner: finished at once
    EXPECT_TRUE(uploads().empty()); // the upload is one second later
    ASSERT_TRUE(waitFor([&] { return uploads().size() >= 2; }, 20000));
    ASSERT_TRUE(uploader().waitForIdle(20000));
    const QStringList tags = receivedTags();
    EXPECT_TRUE(tags.contains(QStringLiteral("EX_BTREC"))) << tags.join(' ').toStdString();
    EXPECT_TRUE(tags.contains(QStringLiteral("SILENCE_PING3"))) << tags.join(' ').toStdString();
    // The runner's listener marked what went out.
    ASSERT_TRUE(waitFor([&] { return uploadFlag(QStringLiteral("plan_config")) == 1; }, 5000));
    EXPECT_EQ(uploadFlag(QStringLiteral("Report_Ping")), 1);
}

TEST_F(PlanUpload, DiagnosisRunnerUploadsAfterItsPlan)
{
    std::shared_ptr<NQAnalyzerPlan> plan = NQAnalyzerPlan::sharedInstanceInit();
    plan->runPlan();
    ASSERT_TRUE(waitFor([&] { return !uploads().empty(); }, 20000));
    ASSERT_TRUE(uploader().waitForIdle(20000));
    EXPECT_TRUE(receivedTags().contains(QStringLiteral("EX_BTREC")));
    ASSERT_TRUE(waitFor([&] { return uploadFlag(QStringLiteral("plan_config")) == 1; }, 5000));
}

TEST_F(PlanUpload, SilentUploadWaitsForNothingPendingOrARunningUpload)
{
    NQSilencePlan plan;
    // Nothing pending: no upload, also when none runs.
    NQPlanConfig().removeAll();
    plan.uploadReport();
    spin(300);
    EXPECT_TRUE(uploads().empty());

    // An upload already running (the flag set by another starter): none starts.
    NQReportPing pending;
    pending.setRecTime(QStringLiteral("2026-01-01 10:00:00"));
    pending.commit();
    uploader().setIsUploading(true);
    plan.uploadReport();
    spin(500);
    EXPECT_TRUE(uploads().empty());
    uploader().setIsUploading(false);

    // Once it is over, the next check sends the rows and clears the flag.
    plan.uploadReport();
    ASSERT_TRUE(waitFor([&] { return !uploads().empty(); }, 20000));
    ASSERT_TRUE(uploader().waitForIdle(20000));
    ASSERT_TRUE(waitFor([&] { return uploadFlag(QStringLiteral("Report_Ping")) == 1; }, 5000));
    EXPECT_FALSE(uploader().isUploading());
}
