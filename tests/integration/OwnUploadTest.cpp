// The rate test's upload on our own HTTP client (ZeroBodyHttpPost), against
// real peers on loopback: the request head byte for byte as the Qt client
// sends it, a large body handed over in large pieces from the sealed file of
// zeros on the owner's own event loop, and every way a peer can fail it
// (refused, a peer that stops reading, one that resets the connection, one
// that closes without a reply or answers with something that is not HTTP),
// and cancel mid-transfer.
#include "RateTestSupport.h"

#include "LoopbackHttpServer.h"

#include "platform/net/ZeroBodyHttpPost.h"
#include "probes/NQZeroBodyDevice.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>

#include <atomic>
#include <functional>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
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

// A TCP peer on 127.0.0.1 that takes one connection and handles it on a
// thread of its own with raw socket calls, so it can misbehave in ways an
// HTTP server never would. The handler owns the connection's descriptor.
class RawPeer {
public:
    using Handler = std::function<void(int fd, const std::atomic<bool>& stop)>;

    explicit RawPeer(Handler handler)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(m_listen, 4) != 0
            || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this, handler = std::move(handler)] {
            while (!m_stop.load()) {
                pollfd p{m_listen, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0)
                    continue;
                const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0)
                    continue;
                handler(fd, m_stop);
                m_handled.store(true);
                return;
            }
        });
    }
    ~RawPeer()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            ::close(m_listen);
    }
    bool listening() const { return m_port != 0; }
    QUrl url(const QString& path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)); }
    // The handler has returned.
    bool handled() const { return m_handled.load(); }

    // Reads until the end of the request head; the body bytes read past it.
    static qint64 readHead(int fd)
    {
        QByteArray got;
        char buffer[4096];
        while (!got.contains("\r\n\r\n")) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return -1;
            got.append(buffer, n);
        }
        return got.size() - (got.indexOf("\r\n\r\n") + 4);
    }
    // Reads and drops up to `bytes` more (all of it when < 0) until the
    // peer's end or stop; how many arrived.
    static qint64 drain(int fd, qint64 bytes, const std::atomic<bool>& stop)
    {
        static char buffer[1 << 16];
        qint64 total = 0;
        while (!stop.load() && (bytes < 0 || total < bytes)) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const size_t want = bytes < 0 ? sizeof buffer : size_t(std::min<qint64>(sizeof buffer, bytes - total));
            const ssize_t n = ::recv(fd, buffer, want, 0);
            if (n <= 0)
                break;
            total += n;
        }
        return total;
    }

private:
    int m_listen = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_handled{false};
};

class OwnUploadTest : public MeasurementRunTest {};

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

TEST_F(OwnUploadTest, ALargeBodyGoesOutInLargePiecesOnTheOwnersLoop)
{
    // The Qt client hands a body over in 16 KiB pieces, each passed between
    // its threads; ours hands the sealed file's pages to the socket, as many
    // as its buffer takes at each wake-up of this thread's event loop.
    const int size = 256 << 20;
    struct Seen {
        bool own = false;
        bool sealed = false;
        bool onThisThread = true;
        qint64 handed = 0;
        qint64 calls = 0;
        qint64 wakeUps = 0;
    } seen;
    MeasurementRecorder r;
    r.onInfo = [&](NQRateMeasurement* m, const QVariantMap&) {
        seen.onThisThread = seen.onThisThread && QThread::currentThread() == qApp->thread();
        const ZeroBodyHttpPost* post = m->connection() ? m->connection()->ownUpload() : nullptr;
        if (!post)
            return;
        seen.own = true;
        seen.sealed = post->sendsFromSealedFile();
        seen.handed = post->handedBytes();
        seen.calls = post->bodyCalls();
        seen.wakeUps = post->writeWakeUps();
    };
    NQRateMeasurement m(upload(url(QStringLiteral("/upload")), size), &r);
    run(m, r, 120000);
    ASSERT_TRUE(r.end.has_value()) << r.failure.value_or(QString()).toStdString();
    EXPECT_EQ(m.meter().recvDataSize(), size);
    ASSERT_TRUE(seen.own) << "the upload went through our own client";
    EXPECT_TRUE(seen.onThisThread);
    EXPECT_TRUE(seen.sealed) << "sent by sendfile() from the sealed file";
    EXPECT_EQ(seen.handed, size);
    // 16 KiB pieces would take 16384 calls; the socket's buffer on loopback
    // takes hundreds of kilobytes at a time.
    EXPECT_LE(seen.calls, size / (128 << 10)) << seen.calls << " calls";
    EXPECT_LE(seen.wakeUps, seen.calls) << "no wake-up without bytes to hand over, beyond the connect";
    ASSERT_TRUE(server->waitForRequests(1, 5000));
    EXPECT_EQ(server->requests().back().bodySize, static_cast<std::size_t>(size));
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
        r.onInfo = [](NQRateMeasurement* m, const QVariantMap& info) {
            if (info.contains(QStringLiteral("speed")))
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
