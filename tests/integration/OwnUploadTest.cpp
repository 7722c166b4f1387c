// The rate test's upload on our own HTTP client (ZeroBodyHttpPost), against
// real peers on loopback: the request head byte for byte as the Qt client
// sends it, a large body handed over in large pieces of zeros from a
// thread of its own with little of it held unsent, a busy owner's thread
// that does not hold the body back, every way a peer can fail it (refused,
// a peer that stops reading, one that resets the connection, one that
// closes without a reply or answers with something that is not HTTP, an
// error status, a reply before the server has taken the body, a reply
// without end), and cancel mid-transfer.
#include "RateTestSupport.h"

#include "LoopbackHttpServer.h"
#include "RawPeer.h"

#include "platform/net/http/ZeroBodyHttpPost.h"
#include "probes/rate/NQZeroBodyDevice.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ratetest;
using Direction = NQRateMeasurement::Direction;

namespace {

NQRateMeasurement::Options upload(const QUrl& url, int size, int timeoutSeconds = 30, int tickLimit = 20)
{
    NQRateMeasurement::Options o;
    o.direction = Direction::Upload;
    o.url = url;
    o.uploadSize = size;
    o.tickLimit = tickLimit;
    o.requestTimeoutSeconds = timeoutSeconds;
    return o;
}

class OwnUploadTest : public MeasurementRunTest {};

// Whether a thread of this process has this name.
bool hasThreadNamed(const char* name)
{
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            return true;
    }
    return false;
}

} // namespace

TEST_F(OwnUploadTest, TheRequestHeadIsTheQtClientsByteForByte)
{
    // The Qt client's POST of the same request first, then ours: the same
    // bytes on the wire, and the head uploadRequestHead() names.
    plenvix::test::LoopbackHttpServer wire;
    ASSERT_TRUE(wire.isListening());
    wire.setHandler([](const auto&) { return plenvix::test::LoopbackHttpServer::Response{200, "ok", "text/plain"}; });
    for (const QString path : {QStringLiteral("/upload"), QStringLiteral("/up/load.php?size=1000&a=b")}) {
        for (const int size : {1000, 0}) {
            SCOPED_TRACE((path + QLatin1Char(' ') + QString::number(size)).toStdString());
            const QUrl url(wire.url(path));
            const qsizetype before = wire.requests().size();
            {
                QNetworkAccessManager manager;
                auto* body = new NQZeroBodyDevice(size);
                body->open(QIODevice::ReadOnly);
                QNetworkReply* reply = manager.post(NQHttpRateConnection::uploadRequest(url, 30, size), body);
                body->setParent(reply);
                ASSERT_TRUE(plenvix::test::waitFor([&] { return reply->isFinished(); }, 10000));
            }
            MeasurementRecorder r;
            NQRateMeasurement m(upload(url, size), &r);
            run(m, r);
            ASSERT_EQ(wire.requests().size(), before + 2);
            const QByteArray qtHead = wire.requests()[before].head;
            const QByteArray ownHead = wire.requests()[before + 1].head;
            EXPECT_EQ(ownHead, qtHead);
            EXPECT_EQ(NQHttpRateConnection::uploadRequestHead(url, size), qtHead);
        }
    }
}

TEST_F(OwnUploadTest, ALargeBodyGoesOutInLargePiecesFromAThreadOfItsOwn)
{
    // The Qt client hands a body over in 16 KiB pieces, each passed between
    // its threads; ours writes large pieces of zeros at each wake-up of its
    // writer thread, keeping the socket's unsent bytes near their bound:
    // megabytes waiting unsent would be sent from the processors that take
    // the acknowledgements in, out of order with ours. The owner hears of
    // the progress on its own thread.
    const int size = 256 << 20;
    struct Seen {
        bool own = false;
        bool writer = false;
        bool onThisThread = true;
        qint64 handed = 0;
        qint64 calls = 0;
        qint64 wakeUps = 0;
        qint64 unsentBound = -1;
    } seen;
    MeasurementRecorder r;
    r.onInfo = [&](NQRateMeasurement* m, const QVariantMap&) {
        seen.onThisThread = seen.onThisThread && QThread::currentThread() == qApp->thread();
        const ZeroBodyHttpPost* post = m->connection() ? m->connection()->ownUpload() : nullptr;
        if (!post)
            return;
        seen.own = true;
        seen.writer = seen.writer || (post->hasWorker() && hasThreadNamed(ZeroBodyHttpPost::ThreadName));
        seen.handed = post->handedBytes();
        seen.calls = post->bodyCalls();
        seen.wakeUps = post->writeWakeUps();
        int unsentBound = 0;
        socklen_t length = sizeof unsentBound;
        if (post->socketDescriptor() >= 0
            && ::getsockopt(post->socketDescriptor(), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &unsentBound, &length) == 0)
            seen.unsentBound = unsentBound;
    };
    // Ticks every 50 ms: loopback takes the body in well under a second,
    // and the writer must be seen while it writes, not only after its join.
    NQRateMeasurement::Options options = upload(url(QStringLiteral("/upload")), size, 120, 2400);
    options.tickIntervalMs = 50;
    NQRateMeasurement m(options, &r);
    run(m, r, 120000);
    ASSERT_TRUE(r.end.has_value()) << r.failure.value_or(QString()).toStdString();
    EXPECT_EQ(m.meter().recvDataSize(), size);
    ASSERT_TRUE(seen.own) << "the upload went through our own client";
    EXPECT_TRUE(seen.writer) << "the body is written on a thread of its own";
    EXPECT_TRUE(seen.onThisThread);
    EXPECT_EQ(seen.handed, size);
    // 16 KiB pieces would take 16384 calls; each wake-up tops the socket up
    // by tens of kilobytes at least.
    EXPECT_LE(seen.calls, size / (32 << 10)) << seen.calls << " calls";
    EXPECT_LE(seen.wakeUps, seen.calls + 1) << "no wake-up without bytes to hand over";
    // What the kernel holds unsent is bounded (on loopback the link takes
    // everything at once, so only the socket's setting tells).
    EXPECT_EQ(seen.unsentBound, ZeroBodyHttpPost::UnsentBytesBound);
    ASSERT_TRUE(server->waitForRequests(1, 5000));
    EXPECT_EQ(server->requests().back().bodySize, static_cast<std::size_t>(size));
}

// The owner's thread (the window's) may be busy with work of its own: the
// body keeps going out meanwhile, and the first tick after the stall counts
// what the peer took during it, from the kernel's count of acknowledged
// bytes, never more than the body.
TEST_F(OwnUploadTest, ABusyOwnersThreadDoesNotHoldTheBodyBack)
{
    const int size = 2000000000;
    qint64 handedBefore = -1;
    qint64 handedAfter = -1;
    MeasurementRecorder r;
    r.onInfo = [&](NQRateMeasurement* m, const QVariantMap& info) {
        const ZeroBodyHttpPost* post = m->connection() ? m->connection()->ownUpload() : nullptr;
        if (!post || handedBefore >= 0 || !info.contains(QStringLiteral("totalDownloadSizeLabel")))
            return;
        // The first report of body bytes: this thread stalls here.
        handedBefore = post->handedBytes();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        handedAfter = post->handedBytes();
    };
    NQRateMeasurement::Options options = upload(url(QStringLiteral("/upload")), size, 30, 3);
    options.tickIntervalMs = 400;
    NQRateMeasurement m(options, &r);
    run(m, r, 60000);
    ASSERT_GE(handedBefore, 0) << "the upload went through our own client";
    // Blocked, an upload written on this thread hands nothing over; the
    // stand-in on loopback takes hundreds of megabytes in that time.
    EXPECT_GT(handedAfter - handedBefore, qint64(16) << 20)
        << handedBefore << " bytes handed before the stall, " << handedAfter << " after";
    const QList<QVariantMap> ticks = r.withKey(QStringLiteral("speed"));
    ASSERT_FALSE(ticks.isEmpty());
    qint64 reported = 0;
    for (const QVariantMap& i : r.withKey(QStringLiteral("totalDownloadSizeLabel")))
        reported = std::max<qint64>(reported, qint64(i.value(QStringLiteral("totalDownloadSizeLabel")).toDouble()));
    EXPECT_LE(reported, size);
    EXPECT_GE(reported, handedAfter - (qint64(8) << 20)) << "the count after the stall holds what left during it";
}

// The writer sees the reply while the owner's thread is busy: the stored
// time ends at the reply, not when the owner heard of it.
TEST_F(OwnUploadTest, TheEndCountsToTheReplyNotToWhenABusyOwnerHeardOfIt)
{
    const int size = 1 << 20;
    RawPeer peer([size](int fd, const std::atomic<bool>& stop) {
        const qint64 early = RawPeer::readHead(fd);
        RawPeer::drain(fd, size - early, stop);
        RawPeer::sendText(fd, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
        RawPeer::drain(fd, -1, stop);
        ::close(fd);
    });
    ASSERT_TRUE(peer.listening());
    double stallEnded = -1;
    MeasurementRecorder r;
    // The peer has taken the whole body and answers now; this thread is
    // busy for a second.
    r.holdOwnerAtTheWholeBody(&stallEnded);
    NQRateMeasurement::Options options = upload(peer.url(QStringLiteral("/upload")), size, 30, 20);
    options.tickIntervalMs = 60000; // no tick comes between
    NQRateMeasurement m(options, &r);
    run(m, r, 30000);
    ASSERT_TRUE(r.end.has_value()) << r.failure.value_or(QString()).toStdString();
    ASSERT_GE(stallEnded, 0) << "the whole body was reported before the end";
    EXPECT_LT(r.end->elapsedSeconds, stallEnded) << "the stall is no part of the transfer";
    EXPECT_EQ(m.meter().recvDataSize(), size);
    EXPECT_DOUBLE_EQ(r.end->averageBytesPerSecond, size / r.end->elapsedSeconds);
}

TEST_F(OwnUploadTest, PeersThatFailTheUploadFailItWithAClearText)
{
    const int bigBody = 64 << 20; // more than the kernel's buffers on both ends hold
    struct Case {
        const char* label;
        RawPeer::Handler peer; // null: nothing listens
        int size;
        int timeoutSeconds;
        QString failure; // empty: any text
    };
    const Case cases[] = {
        {"refused", nullptr, 1000, 30, QStringLiteral("Connection refused")},
        {"a peer that stops reading: the time-out from the last progress",
         [](int fd, const std::atomic<bool>& stop) {
             while (!stop.load())
                 std::this_thread::sleep_for(std::chrono::milliseconds(20));
             ::close(fd);
         },
         bigBody, 1, NQHttpRateConnection::timedOutText()},
        {"a peer that resets the connection midway",
         [](int fd, const std::atomic<bool>& stop) {
             RawPeer::readHead(fd);
             RawPeer::drain(fd, 1 << 20, stop);
             const linger reset{1, 0};
             ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
             ::close(fd);
         },
         bigBody, 30, QString()},
        {"a peer that takes the body and closes without a reply",
         [](int fd, const std::atomic<bool>& stop) {
             const qint64 early = RawPeer::readHead(fd);
             RawPeer::drain(fd, 100000 - early, stop);
             ::shutdown(fd, SHUT_WR);
             RawPeer::drain(fd, -1, stop);
             ::close(fd);
         },
         100000, 30, CountingHttpGet::faultText(HttpReplyFraming::Fault::NoReply)},
        {"a reply that is not HTTP",
         [](int fd, const std::atomic<bool>& stop) {
             const qint64 early = RawPeer::readHead(fd);
             RawPeer::drain(fd, 100000 - early, stop);
             const char garbage[] = "SSH-2.0-peer\r\n\r\n";
             ::send(fd, garbage, sizeof garbage - 1, MSG_NOSIGNAL);
             ::shutdown(fd, SHUT_WR);
             RawPeer::drain(fd, -1, stop);
             ::close(fd);
         },
         100000, 30, CountingHttpGet::faultText(HttpReplyFraming::Fault::NotHttp)},
        {"a reply whose body never ends: bounded, not read for ever",
         [](int fd, const std::atomic<bool>& stop) {
             const qint64 early = RawPeer::readHead(fd);
             RawPeer::drain(fd, 100000 - early, stop);
             const char head[] = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
             ::send(fd, head, sizeof head - 1, MSG_NOSIGNAL);
             const std::string page(64 << 10, 'x');
             while (!stop.load() && ::send(fd, page.data(), page.size(), MSG_NOSIGNAL) > 0) {
             }
             ::close(fd);
         },
         100000, 30, QStringLiteral("The server's reply is longer than 1048576 bytes")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::unique_ptr<RawPeer> peer;
        QUrl address = refusedUrl(QStringLiteral("/upload"));
        if (c.peer) {
            peer = std::make_unique<RawPeer>(c.peer);
            ASSERT_TRUE(peer->listening());
            address = peer->url(QStringLiteral("/upload"));
        }
        MeasurementRecorder r;
        NQRateMeasurement m(upload(address, c.size, c.timeoutSeconds), &r);
        run(m, r, 30000);
        ASSERT_TRUE(r.failure.has_value()) << "ended normally";
        EXPECT_FALSE(r.failure->isEmpty());
        if (!c.failure.isEmpty()) {
            EXPECT_EQ(*r.failure, c.failure);
        }
        EXPECT_FALSE(m.isRunning());
        if (c.size == bigBody) {
            EXPECT_LT(m.meter().recvDataSize(), c.size) << "what the peer never took is not counted";
        }
    }
}

// An error status fails the upload whenever it comes, also right after
// the head of a body so small that the server's kernel acknowledges all of
// it before the reply is read. Any other reply before the server has taken
// the body fails it too, with a reason that says so, and counts only what
// the server took. A reply of 2xx or 3xx after the whole body ends the
// upload normally.
TEST_F(OwnUploadTest, AReplyBeforeTheWholeBodyWasTakenFailsTheUpload)
{
    const int bigBody = 64 << 20; // more than the kernel's buffers on both ends hold
    const int megabyte = 1000000;
    const int small = 64 << 10;   // fits the server's receive buffer
    // Answers right after the request head without reading the body, then
    // keeps the connection open unread (or closes it, as most servers do).
    auto answersEarly = [](const char* reply, bool close) -> RawPeer::Handler {
        return [reply, close](int fd, const std::atomic<bool>& stop) {
            RawPeer::readHead(fd);
            RawPeer::sendText(fd, reply);
            while (!close && !stop.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ::close(fd);
        };
    };
    // Takes the whole body first, then answers.
    auto answersAfterTheBody = [](const char* reply, qint64 body) -> RawPeer::Handler {
        return [reply, body](int fd, const std::atomic<bool>& stop) {
            const qint64 early = RawPeer::readHead(fd);
            RawPeer::drain(fd, body - early, stop);
            RawPeer::sendText(fd, reply);
            RawPeer::drain(fd, -1, stop);
            ::close(fd);
        };
    };
    const char* tooLarge = "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\n\r\n";
    const char* unavailable = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 5\r\n\r\nbusy\n";
    const char* notFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    const char* moved = "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/elsewhere\r\nContent-Length: 0\r\n\r\n";
    const char* ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    const int tinyBuffer = 4096; // a server that takes only this much unread
    struct Case {
        const char* label;
        RawPeer::Handler peer;
        int size;
        QString failure; // empty: a normal end
        int receiveBuffer = 0;
    };
    const QString refused413 = NQHttpRateConnection::uploadRefusedText(413);
    const Case cases[] = {
        {"413 right after the head, 64 KiB", answersEarly(tooLarge, false), small, refused413},
        {"413 right after the head, 1 MB", answersEarly(tooLarge, false), megabyte, refused413},
        {"413 right after the head, 64 MiB", answersEarly(tooLarge, false), bigBody, refused413},
        {"413 right after the head, connection closed", answersEarly(tooLarge, true), bigBody, QString()},
        {"503 right after the head", answersEarly(unavailable, false), bigBody, NQHttpRateConnection::uploadRefusedText(503)},
        {"404 right after the head, 64 KiB", answersEarly(notFound, false), small, NQHttpRateConnection::uploadRefusedText(404)},
        {"302 right after the head", answersEarly(moved, false), bigBody, NQHttpRateConnection::answeredEarlyText(302)},
        {"200 right after the head, 64 MiB", answersEarly(ok, false), bigBody, NQHttpRateConnection::answeredEarlyText(200)},
        {"200 right after the head, 1 MB, a server that cannot take it unread", answersEarly(ok, false), megabyte,
         NQHttpRateConnection::answeredEarlyText(200), tinyBuffer},
        {"200 right after the head, 64 KiB, a server that cannot take it unread", answersEarly(ok, false), small,
         NQHttpRateConnection::answeredEarlyText(200), tinyBuffer},
        {"413 after the whole body", answersAfterTheBody(tooLarge, bigBody), bigBody, refused413},
        {"413 after the whole 64 KiB", answersAfterTheBody(tooLarge, small), small, refused413},
        {"200 after the whole body", answersAfterTheBody(ok, 100000), 100000, QString()},
        {"302 after the whole body", answersAfterTheBody(moved, 100000), 100000, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RawPeer peer(c.peer, c.receiveBuffer);
        ASSERT_TRUE(peer.listening());
        MeasurementRecorder r;
        NQRateMeasurement m(upload(peer.url(QStringLiteral("/upload")), c.size, 10), &r);
        run(m, r, 30000);
        EXPECT_FALSE(m.isRunning());
        const bool closes = QByteArray(c.label).contains("closed");
        if (c.failure.isEmpty() && !closes) {
            ASSERT_TRUE(r.end.has_value()) << r.failure.value_or(QString()).toStdString();
            EXPECT_EQ(m.meter().recvDataSize(), c.size);
            EXPECT_GT(m.meter().avgSpeed(), 0);
            continue;
        }
        if (!r.failure) {
            ADD_FAILURE() << "ended normally with " << m.meter().recvDataSize() << " bytes";
            continue;
        }
        if (closes) {
            // The peer's close may reset the connection before its reply is
            // read; either way the upload failed.
            EXPECT_FALSE(r.failure->isEmpty());
        } else {
            EXPECT_EQ(*r.failure, c.failure);
        }
        if (c.size == bigBody && QByteArray(c.label).contains("right after")) {
            EXPECT_LT(m.meter().recvDataSize(), c.size) << "what the server never took is not counted";
        }
        EXPECT_EQ(m.meter().avgSpeed(), 0) << "a failure has no average";
    }
}

TEST_F(OwnUploadTest, CancelMidTransferClosesTheConnectionAndReportsNothingMore)
{
    // The stand-in takes the body at full speed; a raw peer tells when the
    // connection closed.
    for (const bool toStandIn : {true, false}) {
        SCOPED_TRACE(toStandIn ? "stand-in" : "raw peer");
        std::atomic<qint64> received{0};
        std::unique_ptr<RawPeer> peer;
        QUrl address = url(QStringLiteral("/upload"));
        if (!toStandIn) {
            peer = std::make_unique<RawPeer>([&received](int fd, const std::atomic<bool>& stop) {
                received.store(RawPeer::drain(fd, -1, stop));
                ::close(fd);
            });
            address = peer->url(QStringLiteral("/upload"));
        }
        MeasurementRecorder r;
        // Cancelled at the first tick after some of the body has left (the
        // writer thread may start late on a busy machine).
        r.onInfo = [sent = false](NQRateMeasurement* m, const QVariantMap& info) mutable {
            sent = sent || info.value(QStringLiteral("totalDownloadSizeLabel")).toDouble() > 0;
            if (sent && info.contains(QStringLiteral("speed")))
                m->cancel();
        };
        // Ticks every 100 ms: an unshaped loopback link takes the largest
        // body in about a second, so a cancel at the first tick of a second
        // could come after the end.
        NQRateMeasurement::Options options = upload(address, 2000000000);
        options.tickIntervalMs = 100;
        auto m = std::make_unique<NQRateMeasurement>(options, &r);
        m->start();
        ASSERT_TRUE(plenvix::test::waitFor([&] { return !m->isRunning(); }, 30000));
        EXPECT_EQ(r.order.last(), "info:avgSpeed");
        const int reports = r.order.size();
        plenvix::test::spin(300);
        EXPECT_EQ(r.order.size(), reports) << "nothing after cancel";
        EXPECT_FALSE(r.ended());
        if (peer) {
            // The peer sees the end of the connection, not a stalled one.
            EXPECT_TRUE(plenvix::test::waitFor([&] { return peer->handled(); }, 10000));
            EXPECT_GT(received.load(), 0);
            EXPECT_LT(received.load(), 2000000000);
        }
        m.reset(); // deleted once cancelled: harmless
        plenvix::test::spin(100);
    }
}
