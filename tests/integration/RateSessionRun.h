// One HTTP rate session run as the task runs it, under a screen whose
// pre-test ping answered (so the transfer is tried): what it told the
// screen, how long it took to end and the row it stored.
#pragma once

#include "SessionEventLog.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "config/NQHttpRateConfig.h"
#include "core/NQDatabase.h"
#include "probes/rate/NQSessionHttpRate.h"
#include "probes/rate/NQSessionHttpUploadRate.h"
#include "probes/rate/NQSpeedTestPingDelay.h"
#include "reports/NQReportHttpRate.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace ratetest {

// What the session told its screen, read from its event log.
struct SessionEvents {
    QStringList names;   // its events in order, leaving out info and log
    QVariantMap failure; // the last info that carries "info"
    QString reason;      // its "info"
    double bytes = 0;    // the last "totalDownloadSizeLabel"

    static bool ended(const plenvix::test::SessionEventLog& log)
    {
        return log.has("finish") || log.has("error") || log.has("cancel");
    }
    static SessionEvents of(const plenvix::test::SessionEventLog& log)
    {
        SessionEvents out;
        for (const auto& e : log.events) {
            if (e.name == QLatin1String("log"))
                continue;
            if (e.name != QLatin1String("info")) {
                out.names << e.name;
                continue;
            }
            if (e.info.contains(QStringLiteral("info"))) {
                out.failure = e.info;
                out.reason = e.info.value(QStringLiteral("info")).toString();
            }
            if (e.info.contains(QStringLiteral("totalDownloadSizeLabel")))
                out.bytes = e.info.value(QStringLiteral("totalDownloadSizeLabel")).toDouble();
        }
        return out;
    }
};

// A rate row of the speed screen's: a download, or an upload of uploadBytes.
inline NQConfigRow rateRow(const QString& url, int timeout, bool upload, qint64 uploadBytes)
{
    auto row = std::make_shared<NQHttpRateConfig>();
    row->setID(14);
    row->setDesName(upload ? QStringLiteral("上传测试") : QStringLiteral("下载测试"));
    row->setDest(url);
    row->setTimeout(timeout);
    row->setTransMode(upload ? QStringLiteral("2") : QStringLiteral("1"));
    row->setUploadFileSize(QString::number(upload ? uploadBytes : 0));
    return row;
}

struct SessionRun {
    SessionEvents events;
    qint64 ms = -1; // from the start to the end event
    std::optional<NQReportHttpRate> row;
};

// Runs the session of `row` and waits at most waitMs for its end, then
// settleMs more (an upload stores its row after its end event); reads the
// one row stored and deletes it.
inline SessionRun runRateSession(const NQConfigRow& row, bool upload, int waitMs, int settleMs)
{
    SessionRun run;
    QObject screen;
    screen.setProperty(NQSpeedTestPingDelay::PropertyName, QStringLiteral("3.0"));
    std::shared_ptr<NQSessionClass> session;
    if (upload)
        session = NQSessionClass::create<NQSessionHttpUploadRate>();
    else
        session = NQSessionClass::create<NQSessionHttpRate>();
    session->setController(&screen);
    session->setSessionConfig(row);
    plenvix::test::SessionEventLog log;
    session->setSessionDelegate(&log);
    QElapsedTimer clock;
    clock.start();
    session->runSession(row);
    EXPECT_TRUE(plenvix::test::waitFor([&] { return SessionEvents::ended(log); }, waitMs));
    run.ms = clock.elapsed();
    plenvix::test::spin(settleMs);
    session->release();
    run.events = SessionEvents::of(log);
    NQReportHttpRate stored;
    EXPECT_EQ(stored.rowCount(), 1);
    if (stored.rowCount() > 0) {
        stored.moveToPosition(0);
        run.row = stored;
    }
    NQDatabase::sharedInstance().execSql(QStringLiteral("delete from Report_HttpRate"));
    return run;
}

} // namespace ratetest
