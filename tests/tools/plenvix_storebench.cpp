// plenvix-storebench: the store and the report upload on the command line,
// for bench/store_scale.sh, which compares them with the sqlite3 shell and
// gzip. Works on the database of PLENVIX_HOME (its Documents/data.sqlite).
//
//   plenvix-storebench commits N      N ping results, each a new record and
//                                     its own commit, as the probes store
//                                     them; prints the median cost of the
//                                     50 commits up to the 100th and of the
//                                     last 50
//   plenvix-storebench fill N         N pending ping results in one go, on
//                                     100 stored snapshots of an LTE cell
//   plenvix-storebench mark N         fill N, pack them into a BOB file and
//                                     mark them as delivered; prints the
//                                     time of the marking alone, and of the
//                                     log checkpoint the uploader runs after
//                                     it
//   plenvix-storebench upload URL     one results run of the uploader to the
//                                     server at URL; prints its time and
//                                     outcome (exit 0 only when delivered)
//
// Lines "key=value" on standard output; timings in milliseconds.
#include "core/DefaultsKeys.h"
#include "core/NQDatabase.h"
#include "platform/foundation/UserDefaults.h"
#include "reports/LogUploaderDelegate.h"
#include "reports/NQRadioPort.h"
#include "reports/NQRecordFile.h"
#include "reports/NQReportPing.h"
#include "reports/NQSilenceLogUploader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

namespace {

std::shared_ptr<NQDefaultRadioPort> installRadio()
{
    auto port = std::make_shared<NQDefaultRadioPort>();
    port->setServingCell(QVariantMap{{"kCTCellMonitorCellRadioAccessTechnology", "kCTCellMonitorRadioAccessTechnologyLTE"},
                                     {"kCTCellMonitorCellType", "kCTCellMonitorCellTypeServing"},
                                     {"kCTCellMonitorCellId", 0x1234567}, {"kCTCellMonitorMCC", "460"},
                                     {"kCTCellMonitorMNC", "01"}, {"kCTCellMonitorPID", 123},
                                     {"kCTCellMonitorRSRP", -95}, {"kCTCellMonitorSNR", 12},
                                     {"kCTCellMonitorTAC", 4660}, {"kCTCellMonitorRSRQ", -10}});
    port->setLiveText(QStringLiteral("PROV"), QStringLiteral("广东省"));
    port->setLiveText(QStringLiteral("CITY"), QStringLiteral("深圳市"));
    port->setLiveText(QStringLiteral("longitude"), QStringLiteral("113.94"));
    port->setLiveText(QStringLiteral("latitude"), QStringLiteral("22.54"));
    NQRadioPort::install(port);
    return port;
}

// One ping result as the ping probe stores it.
void storePing(int i, int beginId, int endId)
{
    NQReportPing ping;
    ping.setWsno(-1);
    ping.setTaskId(1 + i / 10);
    ping.setTaskTypeId(3);
    ping.setSessionId(i + 1);
    ping.setBeginSignalId(beginId);
    ping.setEndSignalId(endId);
    ping.setRecTime(QStringLiteral("2026-12-12 10:%1:%2").arg((i / 60) % 60, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0')));
    ping.setDESNAME(QStringLiteral("百度"));
    ping.setPKGSIZE(QStringLiteral("32"));
    ping.setDESURL(QStringLiteral("192.0.2.%1").arg(1 + i % 250));
    ping.setTRYNUM(QStringLiteral("10"));
    ping.setSUCNUM(QStringLiteral("10"));
    ping.setDELAY(QString::number(10 + (i * 7) % 90));
    ping.commit();
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int commits(int n)
{
    installRadio();
    std::vector<double> costs;
    costs.reserve(size_t(n));
    QElapsedTimer total;
    total.start();
    for (int i = 0; i < n; ++i) {
        QElapsedTimer one;
        one.start();
        storePing(i, 1, 1);
        costs.push_back(double(one.nsecsElapsed()) / 1e6);
    }
    const double all = double(total.nsecsElapsed()) / 1e6;
    const int early = std::min(n, 100);
    const std::vector<double> first(costs.begin() + std::max(0, early - 50), costs.begin() + early);
    const std::vector<double> last(costs.end() - std::min(n, 50), costs.end());
    std::printf("commits=%d\ncommits_ms=%.1f\ncommit_at_100_ms=%.4f\ncommit_at_end_ms=%.4f\n", n, all, median(first),
                median(last));
    return 0;
}

int fill(int n)
{
    const auto port = installRadio();
    std::vector<int> snapshots;
    for (int i = 0; i < 100; ++i)
        snapshots.push_back(port->takeSnapshot());
    storePing(0, snapshots[0], snapshots[1]);
    NQDatabase& db = NQDatabase::sharedInstance();
    QStringList columns = db.columns(QStringLiteral("Report_Ping"));
    columns.removeAll(QStringLiteral("_id"));
    // The first row copied n-1 times, each with its own session, task,
    // snapshots and delay.
    QStringList picked;
    for (const QString& c : columns) {
        if (c == QLatin1String("sessionId"))
            picked << QStringLiteral("x + 1");
        else if (c == QLatin1String("taskId"))
            picked << QStringLiteral("1 + x / 10");
        else if (c == QLatin1String("beginSignalId"))
            picked << QStringLiteral("%1 + x % 100").arg(snapshots.front());
        else if (c == QLatin1String("endSignalId"))
            picked << QStringLiteral("%1 + (x + 1) % 100").arg(snapshots.front());
        else if (c == QLatin1String("DELAY"))
            picked << QStringLiteral("cast(10 + (x * 7) % 90 as text)");
        else
            picked << c;
    }
    const bool ok = db.transaction([&](NQSqlBatch& batch) {
        return batch.exec(QStringLiteral("with recursive cnt(x) as (select 1 union all select x + 1 from cnt where x < ?) "
                                         "insert into Report_Ping (%1) select %2 from Report_Ping, cnt where Report_Ping._id = 1")
                              .arg(columns.join(QLatin1Char(',')), picked.join(QLatin1Char(','))),
                          {n - 1})
               >= 0;
    });
    std::printf("filled=%d\n", ok ? db.rowCount(QStringLiteral("select count(*) from Report_Ping where upload=0")) : 0);
    return ok ? 0 : 1;
}

int mark(int n)
{
    if (fill(n) != 0)
        return 1;
    NQRecordFile file(QStringLiteral("ios.bob.gz"), QStringLiteral("bob"));
    NQReportPing record;
    QElapsedTimer timer;
    timer.start();
    const int packed = file.writePendingRows(record);
    const QByteArray gz = file.gzip();
    const double packMs = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    const int marked = file.delivery().markSent(NQSilenceLogUploader::bobTables());
    const double markMs = double(timer.nsecsElapsed()) / 1e6;
    // The checkpoint the uploader runs after each marking (the log copied
    // into the file), timed on its own.
    timer.restart();
    NQDatabase::sharedInstance().checkpoint();
    const double checkpointMs = double(timer.nsecsElapsed()) / 1e6;
    std::printf("packed=%d\npack_ms=%.1f\ntext_bytes=%lld\ngzip_bytes=%lld\nmarked=%d\nmark_ms=%.1f\ncheckpoint_ms=%.1f\n",
                packed, packMs, static_cast<long long>(file.textSize()), static_cast<long long>(gz.size()), marked, markMs,
                checkpointMs);
    return marked == n ? 0 : 1;
}

class Outcome : public LogUploaderDelegate {
public:
    void onLogUploadSuccess() override { result = 1; }
    void onLogUploadFailed() override { result = 0; }
    std::atomic<int> result{-1};
};

int upload(const QString& url)
{
    installRadio();
    UserDefaults::standard().setString(url, DefaultsKeys::ServerAddress);
    UserDefaults::standard().setBool(true, DefaultsKeys::PhoneLocationUpload);
    const int pending = NQDatabase::sharedInstance().rowCount(QStringLiteral("select count(*) from Report_Ping where upload=0"));
    NQSilenceLogUploader& uploader = NQSilenceLogUploader::sharedInstance();
    auto outcome = std::make_shared<Outcome>();
    uploader.setDelegate(outcome);
    QElapsedTimer timer;
    timer.start();
    if (!uploader.start())
        return 1;
    while (outcome->result.load() < 0 && timer.elapsed() < 600000)
        QThread::msleep(2);
    uploader.waitForIdle(10000);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    const int left = NQDatabase::sharedInstance().rowCount(QStringLiteral("select count(*) from Report_Ping where upload=0"));
    std::printf("pending=%d\nupload_ms=%.1f\ndelivered=%d\nleft_pending=%d\n", pending, ms, outcome->result.load(), left);
    uploader.setDelegate(nullptr);
    return outcome->result.load() == 1 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString command = args.value(0);
    int rc = 2;
    if (command == QLatin1String("commits") && args.size() == 2)
        rc = commits(qMax(1, args[1].toInt()));
    else if (command == QLatin1String("fill") && args.size() == 2)
        rc = fill(qMax(1, args[1].toInt()));
    else if (command == QLatin1String("mark") && args.size() == 2)
        rc = mark(qMax(1, args[1].toInt()));
    else if (command == QLatin1String("upload") && args.size() == 2)
        rc = upload(args[1]);
    else
        std::fprintf(stderr, "usage: plenvix-storebench commits N | fill N | mark N | upload URL\n");
    std::fflush(stdout);
    NQSilenceLogUploader::sharedInstance().shutdown();
    NQRadioPort::install(nullptr);
    return rc;
}
