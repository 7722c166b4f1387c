// Every figure a screen shows is the figure stored for it. Each test type
// runs for real, the way the test menu starts it, inside a test namespace:
// ping and traceroute over ICMP on its loopback, the DNS stand-in named by
// its resolv.conf, the page server, the test server stand-in for the HTTP
// download and upload, and, over a link named like a phone's local network
// ("en0", so the interface counters see the traffic), the FTP peer and an
// ffmpeg-made clip. When the run has ended, what the live screen shows and
// what the report detail shows for the run are read back and compared with
// the stored result row.
//
// A shown figure equals its stored value when it is written with at least
// the stored precision and rounds to it ("0.1" for a stored "0.1", never
// "0"; "0" for a stored "0", never "1"). A rate or size shown in a larger
// unit ("2.38 Mbps") says its own rounding: it must be the stored value
// rounded to the shown digits of that unit.
#include "../ui/LiveScreenRoad.h"

#include "FtpPeer.h"
#include "IcmpEchoRecorder.h"
#include "InProcessStandIn.h"
#include "MediaClipServer.h"
#include "MediaTargetRow.h"
#include "NamespacePeers.h"
#include "NetNamespace.h"
#include "PeerNamespaceSetUp.h"
#include "PingTargetRow.h"
#include "SelectedRow.h"
#include "StandInServer.h"

#include "app/MainStoryboard.h"
#include "config/NQDnsConfig.h"
#include "config/NQFtpConfig.h"
#include "config/NQHttpConfig.h"
#include "config/NQHttpRateConfig.h"
#include "config/NQTraceRouteConfig.h"
#include "engine/NQTaskManager.h"
#include "ui/measure/live/NQDNSViewController.h"
#include "ui/measure/widgets/NQInfoView.h"
#include "ui/measure/live/NQPingViewController.h"
#include "ui/measure/live/NQSpeedTestViewController.h"
#include "ui/measure/widgets/NQTraceRouteCell.h"
#include "ui/measure/live/NQTraceRouteViewController.h"
#include "ui/reports/NQReportDetailViewController.h"

#include <QRegularExpression>
#include <QTcpSocket>

#include <cmath>
#include <functional>

using namespace plenvix::test;
using liveroad::LiveScreenRoad;

namespace {

// What a stored value is.
enum class Kind {
    // It carries no scale, apart from an optional "ms", so it must have at least as many decimals
    // as the stored text.
    Number,         // a count or a delay in milliseconds, shown as a number
    BitsPerSecond,  // shown as bps, Kbps or Mbps
    BytesPerSecond, // shown as bps, Kbps or Mbps (times 8)
    // The case of the unit decides: a stored 1000 may be shown as "1000 B" or as "8000 b".
    Bytes,          // shown as B, KB, MB or as b, Kb, Mb (times 8)
};

// Digits after the point: "2.38" has length 4 with its point at index 1, so 4 - 1 - 1 = 2. A text
// without a point gives 0. Callers pass texts that a number pattern has already matched.
int decimalsOf(const QString& number)
{
    const int dot = number.indexOf(QLatin1Char('.'));
    return dot < 0 ? 0 : int(number.size() - dot - 1);
}

// Takes plain decimals only: no exponent, plus sign, digit grouping or bare ".5". A stored text
// outside this form is compared word for word in mismatch.
bool isNumber(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^-?\\d+(\\.\\d+)?$"));
    return number.match(text).hasMatch();
}

// Why `shown` is not the stored text `stored` of that kind ("" when it is).
QString mismatch(const QString& shownText, const QString& storedText, Kind kind)
{
    QString shown = shownText.trimmed();
    const QString stored = storedText.trimmed();
    const QString both = QStringLiteral("shown \"%1\", stored \"%2\"").arg(shownText, storedText);
    // "12.5 ms" becomes "12.5". Other kinds keep their unit, since it is needed below to find the
    // scale.
    if (kind == Kind::Number && shown.endsWith(QStringLiteral("ms")))
        shown = shown.chopped(2).trimmed();
    // No value stored (a missing text is stored as "(null)"): the screen
    // shows no figure either.
    if (stored.isEmpty() || stored == QLatin1String("(null)")) {
        // "0" is not among the accepted texts: it would claim a measurement that was never stored.
        const bool none = shown.isEmpty() || shown == QLatin1String("--") || shown == QLatin1String("(null)");
        return none ? QString() : both + QStringLiteral(": a figure where none is stored");
    }
    // Stored words must be shown as they are, whatever the kind.
    if (!isNumber(stored))
        return shown == stored ? QString() : both;

    if (kind == Kind::Number) {
        const QString figure = shown;
        if (!isNumber(figure))
            return both + QStringLiteral(": not a number");
        const int ds = decimalsOf(figure);
        const int dt = decimalsOf(stored);
        // A stored "12.5" shown as "13" fails here although it is rounded correctly, because
        // nothing on the screen tells that it was rounded.
        if (ds < dt)
            return both + QStringLiteral(": coarser than stored, without saying so");
        const double diff = std::fabs(figure.toDouble() - stored.toDouble());
        // With equal decimals the figures must be the same, and 1e-9 only absorbs floating-point
        // noise. With more decimals shown, each side may be off by half its last digit: for a
        // stored "0.1" and a shown "0.12" the bound is 0.05 + 0.005, so 0.02 passes, while "0.17"
        // is 0.07 off and fails.
        const double bound = ds == dt ? 1e-9 : 0.5 * std::pow(10.0, -dt) + 0.5 * std::pow(10.0, -ds) + 1e-9;
        return diff <= bound ? QString() : both;
    }

    // A number and a unit that says its scale.
    static const QRegularExpression scaled(QStringLiteral("^(-?\\d+(?:\\.\\d+)?)\\s*([KM]?)(bps|B|b)$"));
    // "2.38 Mbps" splits into "2.38", "M" and "bps"; the blank is optional and the case matters. A
    // bare number fails here, since a rate or size must name its unit.
    const auto m = scaled.match(shown);
    if (!m.hasMatch())
        return both + QStringLiteral(": no number with a unit");
    const QString figure = m.captured(1);
    // The steps are 1024, not 1000, so "2.38 Mbps" stands for 2.38 * 1048576 = 2495610.88 bits per
    // second.
    const double scale = m.captured(2) == QLatin1String("K") ? 1024.0
                         : m.captured(2) == QLatin1String("M") ? 1048576.0 : 1.0;
    const QString unit = m.captured(3);
    // The stored value, brought to the unit of the figure: bits for the two rates, and bytes or
    // bits for a size, as its unit says.
    double expected = stored.toDouble();
    switch (kind) {
    case Kind::BitsPerSecond:
        if (unit != QLatin1String("bps"))
            return both + QStringLiteral(": not a rate");
        break;
    case Kind::BytesPerSecond:
        if (unit != QLatin1String("bps"))
            return both + QStringLiteral(": not a rate");
        expected *= 8;
        break;
    case Kind::Bytes:
        if (unit == QLatin1String("bps"))
            return both + QStringLiteral(": not a size");
        if (unit == QLatin1String("b"))
            expected *= 8;
        break;
    // Numbers have returned above; the label only completes the switch.
    case Kind::Number:
        break;
    }
    const double shownValue = figure.toDouble() * scale;
    // Half of the last shown digit, in the base unit. For "2.38 Mbps" that is 0.005 * 1048576 =
    // 5242.88, so stored rates from about 2490368 to 2500853 agree.
    const double bound = 0.5 * std::pow(10.0, -decimalsOf(figure)) * scale + 1e-6;
    // The report detail reads a stored rate in single precision, as the
    // phone does: a figure at a rounding boundary may round that way.
    double single = double(float(stored.toDouble()));
    // Brought to bits like expected, so that both are compared with the same shownValue.
    if (kind == Kind::BytesPerSecond)
        single = double(float(single * 8.0));
    // Single precision holds whole numbers exactly up to 16777216; above that a stored 20000001
    // reads as 20000000. A rate may agree with either reading, a size only with the exact one.
    const bool agrees = std::fabs(shownValue - expected) <= bound
        || (kind != Kind::Bytes && std::fabs(shownValue - single) <= bound);
    return agrees ? QString() : both;
}

// A macro, so that a failure is reported at the line of the check and not inside a helper. It is
// not fatal, so the remaining figures of a screen are still compared. The do/while makes it one
// statement, which an if without braces relies on.
#define EXPECT_FIGURE(shown, stored, kind, what)                                                                       \
    do {                                                                                                               \
        const QString why_ = mismatch((shown), (stored), (kind));                                                      \
        EXPECT_TRUE(why_.isEmpty()) << (what) << ": " << why_.toStdString();                                           \
    } while (false)

// Gives the "2.38 Mbps" form that mismatch parses. An empty unit leaves a blank at the end, which
// mismatch trims, so a lone "--" still counts as no figure.
QString panelText(NQInfoView* view)
{
    return view->valueLabel()->text() + QLatin1Char(' ') + view->unitLabel()->text();
}

// A row of the report detail's target section: its label, the stored
// column behind it and the column's kind.
struct DetailFigure {
    // Compared for equality with the text of the cell, so it must match the screen to the letter.
    const char* label;
    const char* column;
    Kind kind;
};

// Declared ahead because the two types need each other: the functions in FigureCase take the
// fixture, and the fixture takes FigureCase as its parameter.
class TrueFiguresRun;

// One test type from its target to its report. code both starts the live screen and tells the
// report detail its task type; table is where the run must leave exactly one row.
struct FigureCase {
    const char* name;
    int code;
    const char* table;
    // Stores the target and starts what it needs; skips the test (GTEST_SKIP)
    // when this machine cannot run the case.
    std::function<void(TrueFiguresRun&)> prepare;
    // Compares the live screen with the stored row.
    std::function<void(TrueFiguresRun&, ViewController*, const QVariantMap&)> checkScreen;
    // A label that the detail does not show fails the test, so list only rows that are present
    // after this run.
    QList<DetailFigure> detail;
    // The state row of the detail: its label, and whether STATE must be
    // exactly "1" (else any number but 0) for "成功".
    const char* stateLabel;
    // Not read when stateLabel is null, which leaves the state of the detail unchecked.
    bool stateByText;
};

// Runs one case: prepare stores the target, runToTheEnd drives the live screen, then stored and
// detailRows read back what the two screens are compared with. The test thread stays inside ns the
// whole time, except while linkEn0 builds the second namespace.
class TrueFiguresRun : public LiveScreenRoad, public ::testing::WithParamInterface<FigureCase> {
public:
    void SetUp() override
    {
        LiveScreenRoad::SetUp();
        // A fatal failure in the base only leaves the base's own SetUp, so it has to be asked for
        // here before going on.
        if (HasFatalFailure())
            return;
        MainStoryboard::registerScreens();
        openPeerNamespace(ns, QStringLiteral("figures"),
                          {.nameServers = {QStringLiteral("127.0.0.1")},
                           .dns = QStringList{QStringLiteral("--delay-ms"), QStringLiteral("3")},
                           .pages = true});
    }
    void TearDown() override
    {
        // The screens go first, while their servers still run. The FTP peer is stopped before the
        // namespace it runs in is dropped, and the thread leaves ns before ns is destroyed. The
        // null checks cover a SetUp that ended early.
        LiveScreenRoad::TearDown();
        if (standIn)
            standIn->stop();
        standIn.reset();
        ftp.stop();
        if (ns)
            ns->leave();
        network.reset();
        ns.reset();
    }

    // ICMP on the namespace's loopback, for the ping, the traceroute and the
    // speed test's pre-test ping.
    void needIcmp()
    {
        QString why;
        // The skip returns from this method only. A caller with costly work to follow must ask
        // IsSkipped itself, as storeRate does; storeTrace and storePing still store their row, and
        // the test body then ends before the run.
        if (!canOpenIcmpSocket(&why))
            GTEST_SKIP() << why.toStdString();
    }

    // A second namespace behind a link that this side calls "en0", for the
    // tests whose rates come from the local network's counters. Leaves the
    // test thread outside while it is made, inside afterwards.
    void linkEn0()
    {
        QString why;
        ns->leave();
        network = std::make_unique<NetNamespace>(QStringLiteral("figsnet"));
        ASSERT_TRUE(network->create(&why)) << why.toStdString();
        const auto link = ns->netns().linkTo(*network, &why);
        ASSERT_TRUE(link.has_value()) << why.toStdString();
        const int rc = ns->netns().run({"ip", "link", "set", link->interfaceA, "down"})
            | ns->netns().run({"ip", "link", "set", link->interfaceA, "name", "en0"})
            | ns->netns().run({"ip", "link", "set", "en0", "up"});
        // The results are or-ed together, so rc is 0 only when all three commands gave 0.
        ASSERT_EQ(rc, 0);
        // One answered ping shows that the renamed link carries traffic both ways before a test
        // depends on it.
        ASSERT_EQ(ns->netns().run({"ping", "-c1", "-W2", link->addressB}), 0);
        // The far end: the address that the servers are reached at, and the interface whose
        // sending rate the cases limit.
        far = link->addressB;
        farInterface = link->interfaceB;
        ASSERT_TRUE(ns->enter(&why)) << why.toStdString();
    }

    void startStandIn()
    {
        // A fatal failure in the helper would only end the helper. The macro makes it end this
        // method too, and storeRate wraps this call in the same way.
        ASSERT_NO_FATAL_FAILURE(startStandInServer(standIn, nextStandInDataDir()));
    }

    // The finished run's task record and its result rows.
    QList<QVariantMap> stored(const QString& table)
    {
        return db().queryArray(QStringLiteral("select * from %1 order by _id").arg(table));
    }

    // The report detail of the last run, as the report list opens it: the
    // label and the value of every row of its first target section.
    QList<QPair<QString, QString>> detailRows(int taskType)
    {
        // The highest _id is the latest run.
        const QList<QVariantMap> runs = db().queryArray(QStringLiteral("select _id from Task_Manager order by _id"));
        if (runs.isEmpty())
            return {};
        auto run = std::make_shared<NQTaskManager>();
        // The record is loaded afresh from the database and not taken from the live screen, so the
        // detail can only show what was stored.
        run->moveTosql(QStringLiteral("_id=?"), {runs.last().value(QStringLiteral("_id"))});
        auto detail = std::make_shared<NQReportDetailViewController>(TableView::Style::Grouped);
        detail->setTaskType(taskType);
        detail->setTaskId(run->_id());
        detail->setTaskTypeId(run->taskTypeId());
        detail->setTaskManager(run);
        navigation->pushViewController(detail, false);
        // The table is read only once the screen has appeared. An empty result stands for no run,
        // a detail that never appeared or one without a target section, and the test asserts
        // against it.
        if (!waitFor([&] { return detail->isAppeared(); }))
            return {};
        QList<QPair<QString, QString>> rows;
        TableView* table = detail->tableView();
        // Section 0 is not a target; the first target is section 1, so at least two sections are
        // needed.
        if (table->numberOfSections() < 2)
            return {};
        for (int r = 0; r < table->numberOfRowsInSection(1); ++r) {
            TableViewCell* cell = table->cellForRowAtIndexPath({1, r});
            rows << qMakePair(cell->textLabel()->text(),
                              cell->detailTextLabel() ? cell->detailTextLabel()->text() : QString());
        }
        return rows;
    }

    // Runs the code and returns its screen once the run has ended.
    ViewController* runToTheEnd(int code)
    {
        NQBaseViewController* screen = startScreen<NQBaseViewController>(code, 20000);
        if (!screen)
            return nullptr;
        // A failed run counts as ended too, for its row must be shown truly as well. The checks
        // that need a working transfer assert STATE themselves. Null means that the screen did not
        // start or never reached either title.
        const bool ended = waitFor([&] {
            const QString title = stopTitle(screen);
            return title == QStringLiteral("测试完成") || title == QStringLiteral("测试失败");
        }, 90000);
        if (!ended)
            return nullptr;
        spin(300); // the delayed table reloads of the last events
        return screen;
    }

    std::unique_ptr<PeerNamespace> ns;
    // Empty, like the two texts below, until linkEn0 has run.
    std::unique_ptr<NetNamespace> network;
    QString far;
    QString farInterface;
    std::unique_ptr<plenvix::server::StandInServer> standIn;
    FtpPeer ftp;
};

// Without this overload GoogleTest would print the case as raw bytes in its messages. It is found
// through the namespace of FigureCase.
void PrintTo(const FigureCase& c, std::ostream* os)
{
    *os << c.name;
}

// ---- the targets ----

void storeDns(TrueFiguresRun&)
{
    NQDnsConfig row;
    // The same number as the code of the case in Cases, as with the other rows built in this
    // group.
    row.setID(5);
    row.setName(QStringLiteral("DNS"));
    row.setDesName(QStringLiteral("门户域名"));
    row.setDest(QStringLiteral("a.plenvix.test"));
    row.setCount(1);
    row.setTimeout(2);
    commitSelected(row);
}

void storeTrace(TrueFiguresRun& t)
{
    t.needIcmp();
    NQTraceRouteConfig row;
    row.setID(11);
    row.setName(QStringLiteral("路由"));
    row.setDesName(QStringLiteral("本机"));
    // Loopback is its own first hop, so the trace ends far below the highest TTL of 5.
    row.setDest(QStringLiteral("127.0.0.1"));
    row.setTTL(QStringLiteral("5"));
    row.setCount(1);
    row.setTimeout(3);
    commitSelected(row);
}

void storePing(TrueFiguresRun& t)
{
    t.needIcmp();
    storePingTarget(QStringLiteral("本机"), QStringLiteral("127.0.0.1"), 3);
}

void storePage(TrueFiguresRun& t)
{
    NQHttpConfig row;
    row.setID(4);
    row.setName(QStringLiteral("本地网页"));
    row.setDesName(QStringLiteral("门户"));
    row.setDest(t.ns->pageUrl(QStringLiteral("/slow?first=30&pieces=2&gap=20")));
    row.setTimeout(10);
    commitSelected(row);
}

void storeRate(TrueFiguresRun& t, bool upload)
{
    t.needIcmp();
    if (t.IsSkipped())
        return;
    ASSERT_NO_FATAL_FAILURE(t.startStandIn());
    NQHttpRateConfig row;
    row.setID(upload ? 9 : 8);
    row.setName(QStringLiteral("本地测速"));
    row.setDesName(QStringLiteral("测速服务器"));
    // A download names its size in the path; an upload takes it from the row's file size. Both are
    // 3000000 bytes.
    row.setDest(QString::fromStdString(t.standIn->baseUrl())
                + (upload ? QStringLiteral("/upload") : QStringLiteral("/download/3000000")));
    // "1" is a download and "2" an upload, as in the FTP row.
    row.setTransMode(upload ? QStringLiteral("2") : QStringLiteral("1"));
    row.setUploadFileSize(QStringLiteral("3000000"));
    row.setTimeout(15);
    commitSelected(row);
    // About two seconds of transfer, so that the one-second samples have
    // something to show.
    plenvix::server::ScriptedReply throttled;
    // Ten pauses of 200 ms make the two seconds. Only the download is scripted this way.
    throttled.chunks = 10;
    throttled.pauseMs = 200;
    if (!upload)
        t.standIn->script("GET /download/", throttled);
}

void storeFtp(TrueFiguresRun& t, bool upload)
{
    const QString why = FtpPeer::unavailableReason();
    // Asked before linkEn0, so a machine without the FTP peer skips before a second namespace is
    // made.
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ASSERT_NO_FATAL_FAILURE(t.linkEn0());
    QString error;
    // About 400 kB/s each way: a transfer of a few one-second samples.
    ASSERT_TRUE(t.network->setRate(t.farInterface, "3200kbit", &error)) << error.toStdString();
    // A rate limit holds back what an interface sends, so the far end's limit slows the download
    // and this one the upload. 3200 kbit/s is 400000 bytes a second, and 1048576 bytes take about
    // 2.6 seconds.
    ASSERT_TRUE(t.ns->netns().setRate(QStringLiteral("en0"), "3200kbit", &error)) << error.toStdString();
    FtpPeer::Options options;
    options.host = t.far;
    options.files = {QStringLiteral("pub/1M.bin=1048576")};
    // The peer runs in the second namespace, so that its traffic crosses en0 and reaches the
    // counters there; on loopback it would not.
    options.prefix = {"ip", "netns", "exec", t.network->name()};
    ASSERT_TRUE(t.ftp.start(options, &error)) << error.toStdString();
    NQFtpConfig row;
    row.setID(upload ? 2 : 1);
    row.setName(QStringLiteral("FTP"));
    row.setDesName(QStringLiteral("文件服务器"));
    row.setIP(t.far);
    // The port is asked of the running peer, so the row is filled in after the start.
    row.setPort(QString::number(t.ftp.port()));
    row.setLogin(QStringLiteral("tester"));
    row.setPassword(QStringLiteral("secret"));
    row.setFileFullPath(QStringLiteral("/pub/1M.bin"));
    row.setUploadFileSize(QStringLiteral("1048576"));
    row.setTransMode(upload ? QStringLiteral("2") : QStringLiteral("1"));
    row.setTimeout(15);
    commitSelected(row);
}

void storeVideo(TrueFiguresRun& t)
{
    const QByteArray clip = makeClip(QStringLiteral("figures3s200k"), 3, 200);
    if (clip.isEmpty())
        GTEST_SKIP() << "the ffmpeg command is missing or cannot make a clip";
    ASSERT_NO_FATAL_FAILURE(t.linkEn0());
    QString error;
    // Only the far end is limited, since the clip flows from there to here.
    ASSERT_TRUE(t.network->setRate(t.farInterface, "1mbit", &error)) << error.toStdString();
    const quint16 port = 8089;
    // Serves homeDir() from the far side of the link, so the file named in the target's URL is
    // looked up there.
    ASSERT_TRUE(t.network->start({"/usr/bin/python3", "-m", "http.server", QString::number(port), "--bind",
                                  "0.0.0.0", "--directory", homeDir()},
                                 &error))
        << error.toStdString();
    // A started process does not listen at once. Each try uses a new socket, and it connects from
    // inside ns, along the path the player will take.
    ASSERT_TRUE(waitFor([&] {
        QTcpSocket probe;
        probe.connectToHost(t.far, port);
        return probe.waitForConnected(300);
    }, 15000)) << "the clip server did not start";
    storeMediaTarget(QStringLiteral("测试片"), QStringLiteral("http://%1:%2/figures3s200k.mp4").arg(t.far).arg(port),
                     QStringLiteral("3"));
}

// ---- the screens ----

void checkPingScreen(TrueFiguresRun&, ViewController* s, const QVariantMap& row)
{
    auto* screen = dynamic_cast<NQPingViewController*>(s);
    ASSERT_TRUE(screen);
    // The failures are not a stored column; they follow from the other two: 3 tries with 3 answers
    // must show 0.
    const int tries = row.value("TRYNUM").toInt();
    const int answered = row.value("SUCNUM").toInt();
    EXPECT_FIGURE(screen->successCnt()->text(), row.value("SUCNUM").toString(), Kind::Number, "成功次数");
    EXPECT_FIGURE(screen->failureCnt()->text(), QString::number(tries - answered), Kind::Number, "失败次数");
    EXPECT_FIGURE(screen->avgDelay()->text(), row.value("DELAY").toString(), Kind::Number, "平均时延");
    // The one argument fills both places: 3 tries must read "3/3", so the loop counter has to have
    // reached its end.
    EXPECT_EQ(screen->loopTimes()->text(), QStringLiteral("%1/%1").arg(tries));
}

void checkDnsScreen(TrueFiguresRun&, ViewController* s, const QVariantMap& row)
{
    auto* screen = dynamic_cast<NQDNSViewController*>(s);
    ASSERT_TRUE(screen);
    const bool answered = row.value("STATE").toString() == QLatin1String("1");
    const QString delay = row.value("DELAY").toString();
    // The target asks for a single lookup, so one counter is 1 and the other 0, and the list below
    // has one line.
    EXPECT_EQ(screen->successCnt()->text(), answered ? "1" : "0");
    EXPECT_EQ(screen->failureCnt()->text(), answered ? "0" : "1");
    const QStringList lines = screen->shownLines();
    ASSERT_EQ(lines.size(), 1);
    if (!answered) {
        EXPECT_TRUE(lines[0].endsWith(QStringLiteral("失败"))) << lines[0].toStdString();
        // After a failed lookup there is no delay to compare, so the delay labels are left alone.
        return;
    }
    // The delay is captured as any text, so a malformed one is reported by the comparison with its
    // stored value.
    static const QRegularExpression success(QStringLiteral("成功, 时延: (.*)ms$"));
    const auto m = success.match(lines[0]);
    ASSERT_TRUE(m.hasMatch()) << lines[0].toStdString() << " for a stored STATE 1";
    EXPECT_FIGURE(m.captured(1), delay, Kind::Number, "the lookup line's delay");
    EXPECT_FIGURE(screen->pingDelay()->text(), delay, Kind::Number, "时延");
    EXPECT_FIGURE(screen->avgDelay()->text(), delay, Kind::Number, "平均时延");
}

void checkTraceScreen(TrueFiguresRun&, ViewController* s, const QVariantMap& row)
{
    auto* screen = dynamic_cast<NQTraceRouteViewController*>(s);
    ASSERT_TRUE(screen);
    // Empty parts are dropped so that an empty list means no rows; a plain split would give one
    // empty hop.
    const QStringList hops = row.value("SKIPLIST").toString().split(QLatin1Char(';'), Qt::SkipEmptyParts);
    TableView* table = screen->resultTableView();
    ASSERT_EQ(table->numberOfRowsInSection(0), hops.size()) << row.value("SKIPLIST").toString().toStdString();
    for (int r = 0; r < hops.size(); ++r) {
        auto* cell = qobject_cast<NQTraceRouteCell*>(table->cellForRowAtIndexPath({0, r}));
        ASSERT_TRUE(cell);
        const QString address = hops[r].section(QLatin1Char(','), 0, 0);
        // All that follows the first comma: "*,0" gives "*" and "0". The time of a silent hop is
        // not compared, as its 0 is no measurement.
        const QString ms = hops[r].section(QLatin1Char(','), 1);
        EXPECT_EQ(cell->address()->text(), address);
        if (address != QLatin1String("*"))
            EXPECT_FIGURE(cell->duration()->text(), ms, Kind::Number, "hop " + std::to_string(r + 1));
    }
}

void checkPageScreen(TrueFiguresRun&, ViewController* s, const QVariantMap& row)
{
    auto* screen = dynamic_cast<NQHttpViewController*>(s);
    ASSERT_TRUE(screen);
    ASSERT_EQ(row.value("STATE").toString(), "1") << "the page opened";
    EXPECT_FIGURE(screen->packageDelayLabel()->text(), row.value("PACKETDELAY").toString(), Kind::Number, "首包时延");
    EXPECT_FIGURE(screen->pageDelayLabel()->text(), row.value("PAGEDELAY").toString(), Kind::Number, "页面时延");
    const QStringList list = liveroad::firstSection(screen->resultTableView());
    ASSERT_EQ(list.size(), 1);
    static const QRegularExpression delays(
        QStringLiteral("首包时延(.*) ms, 页面打开时延(.*) ms ,Web时延(.*) ms$"));
    // The list line repeats the two delays of the labels and adds a third, WEBVIEWDELAY, which is
    // compared nowhere else. A line without all three fails.
    const auto m = delays.match(list[0]);
    ASSERT_TRUE(m.hasMatch()) << list[0].toStdString();
    EXPECT_FIGURE(m.captured(1), row.value("PACKETDELAY").toString(), Kind::Number, "the list's 首包时延");
    EXPECT_FIGURE(m.captured(2), row.value("PAGEDELAY").toString(), Kind::Number, "the list's 页面打开时延");
    EXPECT_FIGURE(m.captured(3), row.value("WEBVIEWDELAY").toString(), Kind::Number, "the list's Web时延");
}

// Serves both directions: upload picks the panels and the stored columns together, so the two must
// be changed together. The lambdas in Cases supply the flag.
void checkRateScreen(ViewController* s, const QVariantMap& row, bool upload)
{
    auto* screen = dynamic_cast<NQSpeedTestViewController*>(s);
    ASSERT_TRUE(screen);
    ASSERT_EQ(row.value("STATE").toString(), "1") << "the transfer worked";
    EXPECT_EQ(screen->pingInfoView()->titleLabel()->text(), "PING(ms)");
    // The unit is in the title, so the value is a bare number and needs no panelText.
    EXPECT_FIGURE(screen->pingInfoView()->valueLabel()->text(), row.value("PINGDELAY").toString(), Kind::Number,
                  "PING(ms)");
    NQInfoView* average = upload ? screen->uploadAverageView() : screen->downloadAverageView();
    NQInfoView* peak = upload ? screen->uploadPeakView() : screen->downloadPeakView();
    EXPECT_FIGURE(panelText(average), row.value(upload ? "UPAVGRATE" : "DNAVGRATE").toString(), Kind::BitsPerSecond,
                  average->titleLabel()->text().toStdString());
    EXPECT_FIGURE(panelText(peak), row.value(upload ? "UPMAXRATE" : "DNMAXRATE").toString(), Kind::BitsPerSecond,
                  peak->titleLabel()->text().toStdString());
}

void checkFtpScreen(ViewController* s, const QVariantMap& row, bool upload)
{
    auto* screen = dynamic_cast<NQFtpViewController*>(s);
    ASSERT_TRUE(screen);
    // panelText joins value and unit, because a rate without its unit cannot be scaled back to the
    // stored bits per second.
    EXPECT_FIGURE(panelText(screen->avgSpeed()), row.value(upload ? "UPAVGRATE" : "DNAVGRATE").toString(),
                  Kind::BitsPerSecond, "平均速率");
    EXPECT_FIGURE(panelText(screen->maxSpeedLabel()), row.value(upload ? "UPMAXRATE" : "DNMAXRATE").toString(),
                  Kind::BitsPerSecond, "峰值速率");
}

void checkVideoScreen(TrueFiguresRun&, ViewController* s, const QVariantMap& row)
{
    auto* screen = dynamic_cast<NQMediaViewController*>(s);
    ASSERT_TRUE(screen);
    EXPECT_FIGURE(panelText(screen->avgSpeed()), row.value("RATE").toString(), Kind::BitsPerSecond, "平均速率");
    EXPECT_FIGURE(panelText(screen->maxSpeed()), row.value("MAXRATE").toString(), Kind::BitsPerSecond, "峰值速率");
    // Only the value label is read here: a plain number accepts no unit but "ms".
    EXPECT_FIGURE(screen->connDelay()->valueLabel()->text(), row.value("CONNDELAY").toString(), Kind::Number,
                  "加载时延");
    EXPECT_FIGURE(screen->cacheCount()->valueLabel()->text(), row.value("CACHEDCOUNT").toString(), Kind::Number,
                  "缓冲次数");
}

// Defined above Cases, which copies it while it is being initialised; within one file that runs
// from top to bottom.
const QList<DetailFigure> RateDownloadDetail = {
    {"峰值下载速率", "DNMAXRATE", Kind::BitsPerSecond},
    {"平均下载速率", "DNAVGRATE", Kind::BitsPerSecond},
    {"Ping时延(ms)", "PINGDELAY", Kind::Number},
};
const QList<DetailFigure> RateUploadDetail = {
    {"峰值上传速率", "UPMAXRATE", Kind::BitsPerSecond},
    {"平均上传速率", "UPAVGRATE", Kind::BitsPerSecond},
    {"Ping时延(ms)", "PINGDELAY", Kind::Number},
};

// The kind must follow what the column holds, not how the screen looks. The page's RATE is the one
// column in bytes per second: a stored 1000 has to show as 8000 bps, while the other rates are
// stored in bits.
const FigureCase Cases[] = {
    {"Ping", 3, "Report_Ping", storePing, checkPingScreen,
     {{"平均时延", "DELAY", Kind::Number}, {"尝试次数", "TRYNUM", Kind::Number}, {"成功次数", "SUCNUM", Kind::Number}},
     nullptr, false},
    {"Dns", 5, "Report_DNS", storeDns, checkDnsScreen, {{"时延", "DELAY", Kind::Number}}, "测试状态", true},
    {"Traceroute", 11, "Report_Traceroute", storeTrace, checkTraceScreen, {{"路由跳数", "SKIPCOUNT", Kind::Number}},
     "测试状态", false},
    {"Page", 4, "Report_Http", storePage, checkPageScreen,
     {{"首包时延", "PACKETDELAY", Kind::Number},
      {"页面打开时延", "PAGEDELAY", Kind::Number},
      {"DNS解析时延", "DNSDELAY", Kind::Number},
      {"建立连接时延", "CONNDELAY", Kind::Number},
      {"发送请求时延", "SENDDELAY", Kind::Number},
      {"接收响应时延", "RECVDELAY", Kind::Number},
      {"速率", "RATE", Kind::BytesPerSecond},
      {"文件大小", "PAGESIZE", Kind::Bytes}},
     "测试状态", false},
    {"Download", 8, "Report_HttpRate", [](TrueFiguresRun& t) { storeRate(t, false); },
     [](TrueFiguresRun&, ViewController* s, const QVariantMap& row) { checkRateScreen(s, row, false); },
     RateDownloadDetail, "下载状态", true},
    {"Upload", 9, "Report_HttpRate", [](TrueFiguresRun& t) { storeRate(t, true); },
     [](TrueFiguresRun&, ViewController* s, const QVariantMap& row) { checkRateScreen(s, row, true); },
     RateUploadDetail, "上传状态", true},
    {"FtpDownload", 1, "Report_FTP", [](TrueFiguresRun& t) { storeFtp(t, false); },
     [](TrueFiguresRun&, ViewController* s, const QVariantMap& row) { checkFtpScreen(s, row, false); },
     {{"峰值下载速率", "DNMAXRATE", Kind::BitsPerSecond}, {"平均下载速率", "DNAVGRATE", Kind::BitsPerSecond}}, nullptr,
     false},
    {"FtpUpload", 2, "Report_FTP", [](TrueFiguresRun& t) { storeFtp(t, true); },
     [](TrueFiguresRun&, ViewController* s, const QVariantMap& row) { checkFtpScreen(s, row, true); },
     {{"峰值上传速率", "UPMAXRATE", Kind::BitsPerSecond}, {"平均上传速率", "UPAVGRATE", Kind::BitsPerSecond}}, nullptr,
     false},
    {"Video", 10, "Report_MedioRate", storeVideo, checkVideoScreen,
     {{"加载延时", "CONNDELAY", Kind::Number},
      {"平均速率", "RATE", Kind::BitsPerSecond},
      {"峰值速率", "MAXRATE", Kind::BitsPerSecond},
      {"缓冲次数", "CACHEDCOUNT", Kind::Number},
      {"总流量", "TOTALTRAFFIC", Kind::Bytes},
      {"视频大小", "VIDEOSIZE", Kind::Bytes}},
     nullptr, false},
};

using TrueFigures = TrueFiguresRun;

} // namespace

TEST_P(TrueFigures, EveryScreenShowsItsStoredRow)
{
    if (!ns)
        return; // skipped or failed in SetUp
    const FigureCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(c.prepare(*this));
    // A skip inside prepare only returned from prepare, so it is asked for again before the run.
    if (IsSkipped())
        return;

    ViewController* screen = runToTheEnd(c.code);
    ASSERT_TRUE(screen) << "the run did not come to its end";
    const QList<QVariantMap> rows = stored(QString::fromLatin1(c.table));
    // Two rows would leave it open which one the screens show, and none would leave nothing to
    // compare.
    ASSERT_EQ(rows.size(), 1) << "one target, one stored row";
    const QVariantMap& row = rows.first();
    {
        SCOPED_TRACE("the live screen");
        c.checkScreen(*this, screen, row);
    }
    // Saved before the alerts are dismissed and the detail is pushed, so the picture shows the
    // live screen as it was checked.
    saveScreen(QStringLiteral("figures-%1").arg(QString::fromLatin1(c.name).toLower()));
    for (AlertView* alert : AlertView::visibleAlerts())
        alert->dismissWithClickedButtonIndex(0, false);

    SCOPED_TRACE("the report detail");
    const QList<QPair<QString, QString>> detail = detailRows(c.code);
    ASSERT_FALSE(detail.isEmpty()) << "the detail shows the run's target";
    // The value of the first row with that label. A missing label gives nullopt, which stays
    // distinct from a row that is shown empty.
    auto valueOf = [&](const QString& label) -> std::optional<QString> {
        for (const auto& [l, v] : detail)
            if (l == label)
                return v;
        return std::nullopt;
    };
    for (const DetailFigure& figure : c.detail) {
        const auto value = valueOf(QString::fromUtf8(figure.label));
        ASSERT_TRUE(value.has_value()) << figure.label;
        EXPECT_FIGURE(*value, row.value(QString::fromLatin1(figure.column)).toString(), figure.kind, figure.label);
    }
    // This row is compared only when the detail shows it; its absence is no failure.
    if (const auto uploaded = valueOf(QStringLiteral("报告上传"))) {
        EXPECT_EQ(*uploaded, row.value(QStringLiteral("upload")).toInt() != 0 ? "是" : "否");
    }
    if (c.stateLabel) {
        const QString state = row.value(QStringLiteral("STATE")).toString();
        // A stored "2" is a failure where the text must be "1" and a success where any number but
        // 0 counts. A text that is no number reads as 0 and so as a failure.
        const bool success = c.stateByText ? state == QLatin1String("1") : state.toInt() != 0;
        // A missing state row becomes an empty text, which equals neither word and fails.
        EXPECT_EQ(valueOf(QString::fromUtf8(c.stateLabel)).value_or(QString()), success ? "成功" : "失败");
    }
}

// Each case runs as a test of its own, named after it, as in "EveryScreenShowsItsStoredRow/Ping".
// GoogleTest needs these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(, TrueFigures, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<FigureCase>& info) { return std::string(info.param.name); });
