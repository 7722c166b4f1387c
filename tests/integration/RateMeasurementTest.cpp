// The HTTP rate measurement against the stand-in on loopback: what each tick
// samples of a throttled body, a body done before the first tick, the tick
// limit ending an endless download, the failures (refused, cut off, timed
// out, an error status), the request heads on the wire, and
// the upload counted as it is sent.
#include "RateTestSupport.h"

#include "LoopbackHttpServer.h"

#include <algorithm>

using namespace ratetest;
using plenvix::server::ScriptedReply;
using Direction = NQRateMeasurement::Direction;

namespace {

NQRateMeasurement::Options download(const QUrl& url, int tickLimit = 20, int timeoutSeconds = 30)
{
    NQRateMeasurement::Options o;
    o.direction = Direction::Download;
    o.url = url;
    o.tickLimit = tickLimit;
    o.requestTimeoutSeconds = timeoutSeconds;
    return o;
}

NQRateMeasurement::Options upload(const QUrl& url, int size, int tickLimit = 20, int timeoutSeconds = 30)
{
    NQRateMeasurement::Options o = download(url, tickLimit, timeoutSeconds);
    o.direction = Direction::Upload;
    o.uploadSize = size;
    return o;
}

// Checks the samples against the bytes reported between the ticks: each
// tick's "speed" is what arrived since the tick before over the time that
// passed since then, and the peak is the fastest of them in bits per
// second, or the whole-transfer average when that is faster.
void expectTicksSampleTheBytesBetweenThem(const MeasurementRecorder& r, const NQRateMeasurement& m)
{
    double sinceTick = 0;
    double lastTotal = 0;
    qint64 largest = 0;
    int ticks = 0;
    const QList<double> windows = r.tickWindows();
    for (const QVariantMap& info : r.infos) {
        if (info.contains(QStringLiteral("totalDownloadSizeLabel"))) {
            const double total = info.value(QStringLiteral("totalDownloadSizeLabel")).toDouble();
            EXPECT_GT(total, lastTotal) << "the running total grows";
            sinceTick += total - lastTotal;
            lastTotal = total;
        } else if (info.contains(QStringLiteral("speed"))) {
            const double speed = info.value(QStringLiteral("speed")).toDouble();
            const double window = windows.value(ticks);
            ++ticks;
            // The recorder's clock reads a little after the meter's.
            EXPECT_NEAR(speed * window, sinceTick, sinceTick * 0.02 + 1) << "tick " << ticks;
            EXPECT_EQ(info.value(QStringLiteral("avgSpeed")).toDouble() > 0, lastTotal > 0) << "tick " << ticks;
            largest = std::max(largest, NQRateMeter::bitsPerSecond(speed));
            sinceTick = 0;
        }
    }
    EXPECT_EQ(m.meter().stopCnt(), ticks);
    EXPECT_EQ(m.meter().maxSpeed(), std::max(largest, m.meter().avgSpeed()));
    EXPECT_EQ(static_cast<double>(m.meter().recvDataSize()), lastTotal);
}

void expectAverageOfWholeTransfer(const MeasurementRecorder& r, const NQRateMeasurement& m)
{
    ASSERT_TRUE(r.end.has_value());
    const double bytes = static_cast<double>(m.meter().recvDataSize());
    EXPECT_DOUBLE_EQ(r.end->averageBytesPerSecond, bytes / r.end->elapsedSeconds);
    EXPECT_EQ(m.meter().avgSpeed(), NQRateMeter::bitsPerSecond(bytes / r.end->elapsedSeconds));
}

class RateMeasurementTest : public MeasurementRunTest {};

} // namespace

TEST_F(RateMeasurementTest, ThrottledBodyIsSampledAtEachTick)
{
    ScriptedReply throttled;
    throttled.chunks = 4;
    throttled.pauseMs = 1000;
    server->script("GET /download/", throttled);
    MeasurementRecorder r;
    NQRateMeasurement m(download(url(QStringLiteral("/download/4000"))), &r);
    run(m, r);

    ASSERT_TRUE(r.end.has_value()) << r.failure.value_or(QString()).toStdString();
    ASSERT_FALSE(r.infos.isEmpty());
    EXPECT_EQ(r.order.first(), "info:totalDataSize");
    EXPECT_EQ(r.infos.first().value(QStringLiteral("totalDataSize")), QVariant(4000.0f));
    EXPECT_EQ(r.order.last(), "end");
    for (const QVariantMap& info : r.withKey(QStringLiteral("progress"))) {
        EXPECT_EQ(info.value(QStringLiteral("progress")).typeId(), QMetaType::Float);
        EXPECT_FLOAT_EQ(info.value(QStringLiteral("progress")).toFloat(),
                        static_cast<float>(info.value(QStringLiteral("totalDownloadSizeLabel")).toDouble() / 4000));
    }
    EXPECT_EQ(r.withKey(QStringLiteral("progress")).last().value(QStringLiteral("progress")).toFloat(), 1.0f);
    EXPECT_GE(r.withKey(QStringLiteral("progress")).size(), 4) << "one report per piece at least";
    expectTicksSampleTheBytesBetweenThem(r, m);
    expectAverageOfWholeTransfer(r, m);
    EXPECT_EQ(m.meter().recvDataSize(), 4000);
}

TEST_F(RateMeasurementTest, BodyDoneBeforeTheFirstTickHasItsAverageAsItsPeak)
{
    NQRateMeasurement::Options o = download(url(QStringLiteral("/download/1000")));
    o.tickIntervalMs = 60000; // no tick can come before the end
    MeasurementRecorder r;
    NQRateMeasurement m(o, &r);
    run(m, r);

    ASSERT_TRUE(r.end.has_value()) << r.failure.value_or(QString()).toStdString();
    EXPECT_TRUE(r.withKey(QStringLiteral("speed")).isEmpty());
    EXPECT_GT(m.meter().avgSpeed(), 0) << "the average covers the whole body";
    EXPECT_EQ(m.meter().maxSpeed(), m.meter().avgSpeed()) << "the whole transfer is the one sampled interval";
    EXPECT_DOUBLE_EQ(r.end->peakBytesPerSecond, m.meter().avgSpeed() / 8.0);
    expectAverageOfWholeTransfer(r, m);
    EXPECT_EQ(m.meter().recvDataSize(), 1000);
}

// A download ends when its last byte arrived, not when a busy owner's
// thread heard of it: the owner is held for a second by the report of the
// whole body, and that second is no part of the measured time.
TEST_F(RateMeasurementTest, TheDownloadEndsAtItsLastByteNotWhenABusyOwnerHeardOfIt)
{
    const int size = 1 << 20;
    double stallEnded = -1;
    MeasurementRecorder r;
    r.holdOwnerAtTheWholeBody(&stallEnded);
    NQRateMeasurement::Options o = download(url(QStringLiteral("/download/%1").arg(size)));
    o.tickIntervalMs = 60000; // no tick comes between
    NQRateMeasurement m(o, &r);
    run(m, r);

    ASSERT_TRUE(r.end.has_value()) << r.failure.value_or(QString()).toStdString();
    ASSERT_GE(stallEnded, 0) << "the whole body was reported before the end";
    EXPECT_LT(r.end->elapsedSeconds, stallEnded - 0.5) << "the stall is no part of the transfer";
    EXPECT_EQ(m.meter().recvDataSize(), size);
    expectAverageOfWholeTransfer(r, m);
}

TEST_F(RateMeasurementTest, TheTickLimitEndsAnEndlessDownload)
{
    // A terabyte: only the ticks can end it. A limit of 1 or less ends at
    // the first tick.
    const struct {
        int limit;
        int ticks;
    } cases[] = {{2, 2}, {1, 1}, {0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        MeasurementRecorder r;
        NQRateMeasurement m(download(url(QStringLiteral("/download/1099511627776")), c.limit), &r);
        run(m, r);
        ASSERT_TRUE(r.end.has_value()) << r.failure.value_or(QString()).toStdString();
        EXPECT_EQ(r.withKey(QStringLiteral("speed")).size(), c.ticks);
        EXPECT_EQ(r.order.last(), "end");
        EXPECT_EQ(r.order[r.order.size() - 2], "info:avgSpeed") << "the last tick reports before the end";
        EXPECT_GT(m.meter().recvDataSize(), 0);
        EXPECT_LT(m.meter().recvDataSize(), qint64{1} << 40);
        expectTicksSampleTheBytesBetweenThem(r, m);
        expectAverageOfWholeTransfer(r, m);
    }
    // The stand-in is free again: the client went away.
    MeasurementRecorder r;
    NQRateMeasurement m(download(url(QStringLiteral("/download/10"))), &r);
    run(m, r);
    EXPECT_TRUE(r.end.has_value());
}

TEST_F(RateMeasurementTest, TransportFailuresAndAnErrorStatusFail)
{
    struct Case {
        const char* label;
        std::optional<ScriptedReply> rule;
        QUrl url;
        int timeoutSeconds;
        bool fails;
        qint64 received;
        QString failure = {}; // when it matters
    };
    ScriptedReply cut;
    cut.cutAfter = 1000;
    ScriptedReply late;
    late.delayMs = 20000;
    ScriptedReply notFound;
    notFound.httpStatus = 404;
    const Case cases[] = {
        {"refused port", std::nullopt, refusedUrl(QStringLiteral("/download/1000")), 30, true, 0},
        {"cut off midway", cut, url(QStringLiteral("/download/5000")), 30, true, 1000},
        {"no answer within the time-out", late, url(QStringLiteral("/download/5000")), 1, true, 0,
         NQRateMeasurement::nothingMovedText(true)},
        {"status 404: a failure, its body not counted", notFound, url(QStringLiteral("/download/5000")), 30, true, 0,
         NQHttpRateConnection::errorStatusText(404)},
        {"no address at all", std::nullopt, QUrl(), 30, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        server->clearScripts();
        if (c.rule)
            server->script("GET /download/", *c.rule);
        MeasurementRecorder r;
        NQRateMeasurement m(download(c.url, 20, c.timeoutSeconds), &r);
        run(m, r);
        EXPECT_EQ(r.failure.has_value(), c.fails);
        EXPECT_EQ(r.end.has_value(), !c.fails);
        if (r.failure) {
            EXPECT_FALSE(r.failure->isEmpty());
            if (!c.failure.isEmpty()) {
                EXPECT_EQ(*r.failure, c.failure);
            }
        }
        EXPECT_EQ(m.meter().recvDataSize(), c.received);
        if (c.fails) {
            EXPECT_EQ(m.meter().avgSpeed(), 0) << "a failure has no average";
        }
        EXPECT_FALSE(m.isRunning());
    }
}

TEST_F(RateMeasurementTest, RequestHeadsOnTheWire)
{
    // The heads byte for byte from a raw socket; the stand-in shows what
    // arrived as body.
    plenvix::test::LoopbackHttpServer wire;
    ASSERT_TRUE(wire.isListening());
    wire.setHandler([](const auto&) { return plenvix::test::LoopbackHttpServer::Response{200, "ok", "text/plain"}; });
    // The header lines besides those the HTTP client always sends.
    auto ownLines = [](const QByteArray& head) {
        const QList<QByteArray> clientFields = {"host", "connection", "accept-encoding", "accept-language",
                                                "user-agent"};
        QList<QByteArray> own;
        const QList<QByteArray> lines = head.split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            if (!line.isEmpty() && !clientFields.contains(line.left(line.indexOf(':')).toLower()))
                own << line;
        }
        std::sort(own.begin(), own.end());
        return own;
    };
    const struct {
        const char* label;
        NQRateMeasurement::Options options;
        QByteArray requestLine;
        QList<QByteArray> own;
    } cases[] = {
        {"download", download(QUrl(wire.url(QStringLiteral("/download/100?x=1")))), "GET /download/100?x=1 HTTP/1.1",
         {"Content-Type: multipart/form-data;boundary=?"}},
        {"upload", upload(QUrl(wire.url(QStringLiteral("/upload"))), 1000), "POST /upload HTTP/1.1",
         {"Content-Length: 1000", "Content-Type: application/x-www-form-urlencode"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const qsizetype before = wire.requests().size();
        MeasurementRecorder r;
        NQRateMeasurement m(c.options, &r);
        run(m, r);
        ASSERT_EQ(wire.requests().size(), before + 1);
        const QByteArray head = wire.requests().last().head;
        EXPECT_EQ(head.left(head.indexOf("\r\n")), c.requestLine);
        EXPECT_EQ(ownLines(head), c.own) << head.toStdString();
    }

    // What the stand-in received: no body for the download, the upload's
    // 1000 zero bytes.
    for (const auto& options : {download(url(QStringLiteral("/download/100"))), upload(url(QStringLiteral("/upload")), 1000)}) {
        server->clearRequests();
        MeasurementRecorder r;
        NQRateMeasurement m(options, &r);
        run(m, r);
        ASSERT_TRUE(server->waitForRequests(1, 5000));
        const auto request = server->requests().back();
        if (options.direction == Direction::Download) {
            EXPECT_EQ(request.bodySize, 0u);
        } else {
            EXPECT_EQ(request.header("Content-Length"), "1000");
            EXPECT_EQ(request.bodySize, 1000u);
            EXPECT_EQ(request.body, std::string(1000, '\0'));
        }
        EXPECT_EQ(request.header("Cookie"), "");
    }
}

TEST_F(RateMeasurementTest, UploadCountsWhatIsSentUntilTheAnswer)
{
    const int size = 3 << 20;
    MeasurementRecorder r;
    NQRateMeasurement m(upload(url(QStringLiteral("/upload")), size), &r);
    run(m, r);
    ASSERT_TRUE(r.end.has_value()) << r.failure.value_or(QString()).toStdString();
    EXPECT_EQ(m.meter().recvDataSize(), size);
    // Every byte and tick report names the body size.
    for (const QVariantMap& info : r.infos)
        EXPECT_EQ(info.value(QStringLiteral("totalDataSize")), QVariant(static_cast<float>(size)));
    const auto sent = r.withKey(QStringLiteral("progress"));
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent.last().value(QStringLiteral("progress")).toFloat(), 1.0f);
    expectTicksSampleTheBytesBetweenThem(r, m);
    expectAverageOfWholeTransfer(r, m);
    ASSERT_TRUE(server->waitForRequests(1, 5000));
    EXPECT_EQ(server->requests().back().bodySize, static_cast<std::size_t>(size));
}

TEST_F(RateMeasurementTest, UploadWithoutAnAnswerEndsAtTheTickLimit)
{
    // The body goes out before the first tick; the stand-in answers only
    // much later. The first tick samples the whole body, the later ones 0;
    // the end is the tick limit's, the time the body's own.
    ScriptedReply late;
    late.delayMs = 30000;
    server->script("POST /upload", late);
    MeasurementRecorder r;
    NQRateMeasurement m(upload(url(QStringLiteral("/upload")), 100000, 3), &r);
    run(m, r);
    ASSERT_TRUE(r.end.has_value()) << r.failure.value_or(QString()).toStdString();
    QList<double> speeds;
    for (const QVariantMap& tick : r.withKey(QStringLiteral("speed")))
        speeds << tick.value(QStringLiteral("speed")).toDouble();
    ASSERT_EQ(speeds.size(), 3);
    // The recorder's window is the time until this thread heard of the
    // tick, a little longer than the meter's on a crowded machine.
    EXPECT_NEAR(speeds[0] * r.tickWindows().value(0), 100000, 10000) << "the whole body in the first second";
    EXPECT_EQ(speeds[1], 0);
    EXPECT_EQ(speeds[2], 0);
    EXPECT_EQ(r.order.last(), "end");
    EXPECT_EQ(m.meter().recvDataSize(), 100000);
    EXPECT_LT(r.end->elapsedSeconds, r.tickWindows().value(0)) << "the wait for the answer is no transfer time";
    // The whole body is one more sampled interval, faster than the tick.
    EXPECT_EQ(m.meter().maxSpeed(), std::max(NQRateMeter::bitsPerSecond(speeds[0]), m.meter().avgSpeed()));
    expectAverageOfWholeTransfer(r, m);
}

TEST_F(RateMeasurementTest, CancelOrStopFromInsideAReport)
{
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancel" : "stop");
        MeasurementRecorder r;
        r.onInfo = [cancel](NQRateMeasurement* m, const QVariantMap& info) {
            if (info.contains(QStringLiteral("speed")))
                cancel ? m->cancel() : m->stop();
        };
        NQRateMeasurement m(download(url(QStringLiteral("/download/1099511627776"))), &r);
        m.start();
        ASSERT_TRUE(plenvix::test::waitFor([&] { return !m.isRunning(); }, 30000));
        plenvix::test::spin(500);
        EXPECT_EQ(r.withKey(QStringLiteral("speed")).size(), 1);
        EXPECT_EQ(r.end.has_value(), !cancel);
        EXPECT_FALSE(r.failure.has_value());
        EXPECT_EQ(r.order.last(), cancel ? "info:avgSpeed" : "end");
    }
}
