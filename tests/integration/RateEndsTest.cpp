// The ends of a rate measurement against raw peers on loopback:
//   - a download that ends, in any way, without a body byte is a failed test
//     with the reason the screen shows; one body byte keeps the normal end;
//   - the plain upload counts the body bytes the peer has taken, exactly:
//     the SYN, the FIN and the request head are no body;
//   - an upload's time ends with its last body byte acknowledged, whether
//     the server then answers late or never.
#include "FreshDatabase.h"
#include "QtGTestPrinters.h"
#include "RateSessionRun.h"
#include "RateTestSupport.h"
#include "RawPeer.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "config/NQHttpRateConfig.h"
#include "platform/net/http/ZeroBodyHttpPost.h"
#include "probes/rate/NQHttpRateConnection.h"
#include "probes/rate/NQRateMeasurement.h"
#include "probes/rate/NQSessionHttpRate.h"
#include "probes/rate/NQSpeedTestPingDelay.h"
#include "reports/NQReportHttpRate.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <thread>

#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace plenvix::test;
using ratetest::MeasurementRecorder;
using ratetest::RawPeer;

// Named, not anonymous: the folder's tests compile in batches.
namespace rateends {

// One download-rate session run as the task runs it, under a screen whose
// pre-test ping answered; its events and its stored row.
ratetest::SessionRun runDownload(const QUrl& url, int timeout)
{
    return ratetest::runRateSession(ratetest::rateRow(url.toString(), timeout, false, 0), false, (timeout + 10) * 1000,
                                    100);
}

// A peer that reads the request head, writes reply, then holds the
// connection open (hold) or closes it.
RawPeer::Handler answers(QByteArray reply, bool hold)
{
    return [reply, hold](int fd, const std::atomic<bool>& stop) {
        RawPeer::readHead(fd);
        RawPeer::sendText(fd, reply.constData());
        while (hold && !stop.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::close(fd);
    };
}

qint64 queuedToRead(int fd)
{
    int queued = 0;
    return ::ioctl(fd, FIONREAD, &queued) == 0 ? queued : -1;
}

} // namespace rateends

class RateEnds : public FreshDatabase {};

// Every end of a download that moved no body byte fails the test with a
// reason; one body byte is a measured transfer.
TEST_F(RateEnds, ADownloadThatEndsWithoutABodyByteFailsWithTheReason)
{
    const QString noData = QStringLiteral("服务器未返回数据");
    const struct {
        const char* name;
        QByteArray reply;
        bool hold;
        QString reason; // empty: a normal end
    } cases[] = {
        {"200, Content-Length 0", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true, noData},
        {"204 without a length", "HTTP/1.1 204 No Content\r\n\r\n", true, noData},
        {"200, chunked, no chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", true, noData},
        {"200, body until the close, closed at once", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", false, noData},
        {"200 head, then nothing until the time limit", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", true,
         noData},
        {"one body byte: measured", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx", true, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer peer(rateends::answers(c.reply, c.hold));
        ASSERT_TRUE(peer.listening());
        const ratetest::SessionRun run = rateends::runDownload(peer.url(QStringLiteral("/download/1000")), 2);
        ASSERT_FALSE(run.events.names.isEmpty());
        EXPECT_EQ(run.events.names.last(), "finish") << "the download's end event carries its row";
        EXPECT_EQ(run.events.reason, c.reason);
        ASSERT_TRUE(run.row);
        EXPECT_EQ(run.row->STATE(), c.reason.isEmpty() ? "1" : "0");
        if (!c.reason.isEmpty()) {
            EXPECT_EQ(run.row->DNAVGRATE(), "0");
            EXPECT_EQ(run.row->DNMAXRATE(), "0");
        }
    }
    EXPECT_EQ(NQRateMeasurement::noDataText(), noData);
    EXPECT_EQ(NQRateMeasurement::nothingMovedText(true, true), noData);
}

// The upload's count of sent body bytes is what the peer has taken: with
// the peer's receive buffer full, its kernel holds (or the peer has read)
// exactly the request head and the counted body bytes.
TEST_F(RateEnds, ThePlainUploadCountsExactlyTheBodyBytesThePeerTook)
{
    std::atomic<int> peerFd{-1};
    std::atomic<qint64> readPastHead{-1};
    // A small receive buffer, never read after the head: the upload stalls
    // at what the peer's kernel took.
    RawPeer peer(
        [&](int fd, const std::atomic<bool>& stop) {
            readPastHead.store(RawPeer::readHead(fd));
            peerFd.store(fd);
            while (!stop.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ::close(fd);
        },
        16 << 10);
    ASSERT_TRUE(peer.listening());
    struct Counter : NQHttpRateConnectionDelegate {
    } counter;
    const int size = 8 << 20;
    std::unique_ptr<NQHttpRateConnection> connection =
        NQHttpRateConnection::startUpload(peer.url(QStringLiteral("/upload")), 30, size, &counter);
    ASSERT_TRUE(connection->ownUpload());
    ASSERT_TRUE(waitFor([&] { return peerFd.load() >= 0; }, 10000));
    // Until the count stands still: the peer's window is closed.
    qint64 last = -1;
    int still = 0;
    QElapsedTimer sinceLook;
    sinceLook.start();
    ASSERT_TRUE(waitFor(
        [&] {
            if (sinceLook.elapsed() < 100)
                return false;
            sinceLook.restart();
            connection->poll();
            const qint64 now = connection->reportedSentBytes();
            still = now > 0 && now == last ? still + 1 : 0;
            last = now;
            return still >= 5;
        },
        15000));
    const qint64 taken = readPastHead.load() + rateends::queuedToRead(peerFd.load());
    EXPECT_EQ(connection->reportedSentBytes(), taken) << "the body bytes the peer took, no more, no less";
    EXPECT_LT(taken, size);
    connection->cancel();
}

// The kernel's count of acknowledged bytes without the SYN and the FIN: the
// data bytes written, once the peer took them, also after this side's close.
TEST_F(RateEnds, TheAcknowledgedDataBytesLeaveOutTheSynAndTheFin)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), length), 0);
    const int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(server, 0);
    EXPECT_EQ(ZeroBodyHttpPost::acknowledgedDataBytes(client), 0) << "connected, nothing written";
    const QByteArray data(12345, 'd');
    ASSERT_EQ(::send(client, data.constData(), data.size(), MSG_NOSIGNAL), data.size());
    EXPECT_TRUE(waitFor([&] { return ZeroBodyHttpPost::acknowledgedDataBytes(client) == data.size(); }, 5000))
        << ZeroBodyHttpPost::acknowledgedDataBytes(client);
    // This side closes; the peer's kernel acknowledges the FIN.
    ::shutdown(client, SHUT_WR);
    char buffer[65536];
    qint64 read = 0;
    while (read < data.size()) {
        const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0);
        read += n;
    }
    ASSERT_EQ(::recv(server, buffer, sizeof buffer, 0), 0) << "the FIN arrived";
    spin(50);
    EXPECT_EQ(ZeroBodyHttpPost::acknowledgedDataBytes(client), data.size()) << "after the FIN";
    ::close(server);
    ::close(client);
    ::close(listener);
}

// A server that reads the whole body at a pace of its own and then answers
// late or never: the upload's time is the body's, its average the rate the
// body went at.
TEST_F(RateEnds, AnUploadsTimeEndsWithItsLastBodyByteAcknowledged)
{
    using Clock = std::chrono::steady_clock;
    const int size = 6 << 20;
    constexpr int kAnswerDelayMs = 3000;
    const struct {
        const char* name;
        bool answers;
        int tickLimit; // after the body; before the late answer when it answers
    } cases[] = {
        {"answers 3 s after the body", true, 20},
        {"never answers: the tick limit", false, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<double> bodySeconds{-1}; // the peer's: from accepting to the last body byte read
        RawPeer peer(
            [&, answers = c.answers](int fd, const std::atomic<bool>& stop) {
                const Clock::time_point accepted = Clock::now();
                qint64 got = RawPeer::readHead(fd);
                // About 12 MB a second: 64 KiB every 5 ms.
                while (got < size && !stop.load()) {
                    got += RawPeer::drain(fd, std::min<qint64>(64 << 10, size - got), stop);
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                bodySeconds.store(std::chrono::duration<double>(Clock::now() - accepted).count());
                const Clock::time_point answerAt = Clock::now() + std::chrono::milliseconds(kAnswerDelayMs);
                while (!stop.load() && (!answers || Clock::now() < answerAt))
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (answers && !stop.load())
                    RawPeer::sendText(fd, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
                RawPeer::drain(fd, -1, stop);
                ::close(fd);
            },
            64 << 10);
        ASSERT_TRUE(peer.listening());
        NQRateMeasurement::Options options;
        options.direction = NQRateMeasurement::Direction::Upload;
        options.url = peer.url(QStringLiteral("/upload"));
        options.requestTimeoutSeconds = 30;
        options.tickLimit = c.tickLimit;
        options.uploadSize = size;
        MeasurementRecorder r;
        NQRateMeasurement m(options, &r);
        QElapsedTimer clock;
        clock.start();
        r.begin();
        m.start();
        ASSERT_TRUE(waitFor([&] { return r.ended(); }, 40000));
        const qint64 ranMs = clock.elapsed();
        ASSERT_TRUE(r.end.has_value()) << r.failure.value_or(QString()).toStdString();
        ASSERT_GT(bodySeconds.load(), 0);
        EXPECT_GE(ranMs, c.answers ? kAnswerDelayMs : c.tickLimit * 1000 - 100) << "it ended at the answer or the limit";
        EXPECT_EQ(m.meter().recvDataSize(), size);
        // The body's own rate, as the peer took it; the wait for the answer
        // is no part of it.
        const double bodyRate = size / bodySeconds.load();
        EXPECT_NEAR(r.end->averageBytesPerSecond, bodyRate, bodyRate * 0.15)
            << "over " << r.end->elapsedSeconds << " s; the body took " << bodySeconds.load() << " s";
        EXPECT_EQ(m.meter().avgSpeed(), NQRateMeter::bitsPerSecond(r.end->averageBytesPerSecond));
    }
}
