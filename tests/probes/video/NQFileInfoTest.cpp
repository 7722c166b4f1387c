// The stream-size probe against real loopback peers: a length, no length,
// error statuses, a refused port, a peer that never answers, and cancels.
// Every probe ends with exactly one answer, except a cancelled one.
#include "probes/video/NQFileInfo.h"

#include "TestSupport.h"
#include "WaitFor.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <functional>
#include <optional>

using plenvix::test::spin;
using plenvix::test::waitFor;

namespace {

// Answers every request with a fixed raw response head and then keeps the
// connection open (no body), so the probe alone decides to end it.
class RawHeadServer {
public:
    explicit RawHeadServer(QByteArray head)
        : m_head(std::move(head))
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    ++closedByClient;
                    socket->deleteLater();
                });
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_request += socket->readAll();
                    if (m_request.contains("\r\n\r\n") && !m_head.isEmpty()) {
                        lastRequest = m_request;
                        ++requests;
                        m_request.clear();
                        if (onRequest)
                            onRequest();
                        socket->write(m_head);
                    }
                });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/video.mp4").arg(m_server.serverPort()); }
    quint16 port() const { return m_server.serverPort(); }
    int requests = 0;
    int closedByClient = 0;
    QByteArray lastRequest;
    std::function<void()> onRequest; // runs before the head is written

private:
    QTcpServer m_server;
    QByteArray m_head;
    QByteArray m_request;
};

struct Probe {
    int answers = 0;
    std::optional<QString> length;
    QPointer<NQFileInfo> handle;

    void start(const QString& address, int timeoutMs = NQFileInfo::kTimeoutMs)
    {
        handle = NQFileInfo::getFileZiseWithURL(
            address,
            [this](const std::optional<QString>& answer) {
                ++answers;
                length = answer;
            },
            nullptr, timeoutMs);
    }
    bool waitAnswer(int ms = 10000)
    {
        const bool ok = waitFor([this] { return answers > 0; }, ms);
        spin(200); // a second answer would arrive here
        return ok;
    }
};

TEST(NQFileInfoTest, AnswersTheContentLengthWithoutLoadingTheBody)
{
    RawHeadServer server("HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: 1048576\r\n\r\n");
    Probe probe;
    probe.start(server.url());
    ASSERT_TRUE(probe.waitAnswer());
    EXPECT_EQ(probe.answers, 1);
    EXPECT_EQ(probe.length, std::optional<QString>(QStringLiteral("1048576")));
    // The probe closed the transfer itself: the server never sent a body.
    EXPECT_TRUE(waitFor([&] { return server.closedByClient == 1; }, 5000));
    EXPECT_TRUE(server.lastRequest.startsWith("GET /video.mp4 HTTP/1.1\r\n"));
    // The probe is gone once it has answered.
    EXPECT_TRUE(waitFor([&] { return probe.handle.isNull(); }, 2000));
}

TEST(NQFileInfoTest, ResponsesWithoutAUsableLengthAnswerNothing)
{
    const char* heads[] = {
        "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nTransfer-Encoding: chunked\r\n\r\n",
        "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\n",
        "HTTP/1.1 500 Oops\r\nContent-Length: 4\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 12ab\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n",
        "garbage that is no HTTP response\r\n\r\n",
    };
    for (const char* head : heads) {
        SCOPED_TRACE(head);
        RawHeadServer server(head);
        Probe probe;
        probe.start(server.url(), 5000);
        ASSERT_TRUE(probe.waitAnswer(8000));
        EXPECT_EQ(probe.answers, 1);
        EXPECT_FALSE(probe.length.has_value());
    }
}

TEST(NQFileInfoTest, FailuresAndTimeOutsAnswerNothingOnce)
{
    // Refused: nothing listens on the port.
    Probe refused;
    refused.start(QStringLiteral("http://127.0.0.1:%1/v.mp4").arg(plenvix::test::freeLoopbackPort()));
    ASSERT_TRUE(refused.waitAnswer());
    EXPECT_EQ(refused.answers, 1);
    EXPECT_FALSE(refused.length.has_value());

    // Unusable addresses.
    for (const char* address : {"", "not a url", "http://"}) {
        Probe bad;
        bad.start(QString::fromLatin1(address));
        ASSERT_TRUE(bad.waitAnswer());
        EXPECT_EQ(bad.answers, 1);
        EXPECT_FALSE(bad.length.has_value());
    }

    // A peer that accepts and never answers: the time-out ends the probe.
    RawHeadServer silent{QByteArray()};
    Probe late;
    late.start(silent.url(), 300);
    ASSERT_TRUE(late.waitAnswer(5000));
    EXPECT_EQ(late.answers, 1);
    EXPECT_FALSE(late.length.has_value());
}

TEST(NQFileInfoTest, CancelledOrContextGoneAnswersNothing)
{
    RawHeadServer silent{QByteArray()};
    Probe probe;
    probe.start(silent.url(), 300);
    ASSERT_FALSE(probe.handle.isNull());
    probe.handle->cancel();
    spin(600);
    EXPECT_EQ(probe.answers, 0);

    int answers = 0;
    auto context = std::make_unique<QObject>();
    NQFileInfo::getFileZiseWithURL(
        silent.url(), [&](const std::optional<QString>&) { ++answers; }, context.get(), 300);
    context.reset();
    spin(600);
    EXPECT_EQ(answers, 0);

    // Cancelled just before the peer writes its response: the response
    // still arrives, and nothing is answered.
    RawHeadServer server("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n");
    Probe raced;
    server.onRequest = [&] {
        if (raced.handle)
            raced.handle->cancel();
    };
    raced.start(server.url());
    ASSERT_TRUE(waitFor([&] { return !server.lastRequest.isEmpty(); }));
    spin(300);
    EXPECT_EQ(raced.answers, 0);
}

// The server is asked by its name: it is looked up (the hosts file's
// "localhost"), the request goes to its address with the name in "Host",
// and a redirect to another server by name is followed the same way; a
// redirect that never ends is followed a few times only.
TEST(NQFileInfoTest, AsksTheServerByItsNameAndFollowsRedirects)
{
    RawHeadServer stream("HTTP/1.1 200 OK\r\nContent-Length: 4096\r\n\r\n");
    RawHeadServer redirect(QStringLiteral("HTTP/1.1 302 Found\r\nLocation: http://localhost:%1/real.mp4\r\n"
                                          "Content-Length: 0\r\n\r\n")
                               .arg(stream.port())
                               .toLatin1());
    Probe probe;
    probe.start(QStringLiteral("http://localhost:%1/video.mp4").arg(redirect.port()));
    ASSERT_TRUE(probe.waitAnswer());
    EXPECT_EQ(probe.answers, 1);
    EXPECT_EQ(probe.length, std::optional<QString>(QStringLiteral("4096")));
    const auto hostLine = [](quint16 port) { return QStringLiteral("\r\nHost: localhost:%1\r\n").arg(port).toLatin1(); };
    EXPECT_TRUE(redirect.lastRequest.contains(hostLine(redirect.port()))) << redirect.lastRequest.toStdString();
    EXPECT_TRUE(stream.lastRequest.startsWith("GET /real.mp4 HTTP/1.1\r\n")) << stream.lastRequest.toStdString();
    EXPECT_TRUE(stream.lastRequest.contains(hostLine(stream.port()))) << stream.lastRequest.toStdString();

    RawHeadServer loop("HTTP/1.1 301 Moved\r\nLocation: /video.mp4\r\nContent-Length: 0\r\n\r\n");
    Probe looping;
    looping.start(loop.url());
    ASSERT_TRUE(looping.waitAnswer());
    EXPECT_EQ(looping.answers, 1);
    EXPECT_FALSE(looping.length.has_value());
    EXPECT_EQ(loop.requests, 1 + NQFileInfo::kMaxRedirects);
}

} // namespace
