// The resolvers' HTTP client against a loopback server: complete bodies,
// error statuses, the body cap, the time-out and cancels; one answer each.
#include "platform/net/http/HttpRequestOperation.h"

#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include <gtest/gtest.h>
#include <memory>

using plenvix::test::LoopbackHttpServer;
using plenvix::test::spin;
using plenvix::test::waitFor;

namespace {

// Serves one 1000-byte body for each path and lets the path choose how it is delivered, so a test
// picks its scenario by URL alone. The operation is a member rather than a local so that a
// callback or a test can destroy it midway, and the answer count tells a single answer from none
// or a repeated one.
class HttpRequestOperationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.setHandler([](const LoopbackHttpServer::Request& request) {
            LoopbackHttpServer::Response response;
            const QString path = request.url.path();
            response.body = QByteArray(1000, 'x');
            if (path == QLatin1String("/pieces"))
                response.pieces = 5;
            else if (path == QLatin1String("/missing"))
                response.status = 404;
            else if (path == QLatin1String("/never"))
                response.neverAnswer = true;
            // A path that matches no branch, such as "/ok", gets the plain response with the full
            // body.
            return response;
        });
    }
    HttpRequestOperation::Result run(const QString& path, qint64 cap = HttpRequestOperation::kDefaultMaxBodyBytes,
                                     int timeoutMs = 5000)
    {
        // Counted afresh for each run, so a test can call run() several times and expect 1 after
        // each.
        answers = 0;
        op = std::make_unique<HttpRequestOperation>(QNetworkRequest(QUrl(server.url(path))));
        op->setMaxBodyBytes(cap);
        op->setTimeoutMs(timeoutMs);
        HttpRequestOperation::Result out;
        op->start([&, this](const HttpRequestOperation::Result& r) {
            ++answers;
            out = r;
        });
        waitFor([this] { return answers > 0; }, 10000);
        // The wait above returns at the first answer; these further 150 ms give a wrongly repeated
        // one time to be counted.
        spin(150);
        return out;
    }
    // Declared before the operation, so it is destroyed after it and outlives the client.
    LoopbackHttpServer server;
    std::unique_ptr<HttpRequestOperation> op;
    int answers = 0;
};

TEST_F(HttpRequestOperationTest, AnswersOnceWithTheWholeBodyOrTheFailure)
{
    auto whole = run(QStringLiteral("/pieces"));
    EXPECT_EQ(answers, 1);
    EXPECT_TRUE(whole.ok);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, QByteArray(1000, 'x'));

    auto missing = run(QStringLiteral("/missing"));
    EXPECT_EQ(answers, 1);
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.status, 404);
    EXPECT_TRUE(missing.body.isEmpty());

    // One byte under the 1000-byte body: the result is a failure with an empty body, not 999
    // bytes.
    auto capped = run(QStringLiteral("/pieces"), 999);
    EXPECT_EQ(answers, 1);
    EXPECT_FALSE(capped.ok);
    EXPECT_TRUE(capped.body.isEmpty());

    // The 200 ms limit is far below the 10 s wait in run(), so the answer comes from the
    // operation's own time-out.
    auto late = run(QStringLiteral("/never"), HttpRequestOperation::kDefaultMaxBodyBytes, 200);
    EXPECT_EQ(answers, 1);
    EXPECT_FALSE(late.ok);
    EXPECT_TRUE(late.timedOut);
}

// A server named by a name (the hosts file's "localhost") is asked at its
// address with the name and port in "Host", as a request by name would be.
TEST_F(HttpRequestOperationTest, AsksAServerByItsName)
{
    QUrl byName(server.url(QStringLiteral("/pieces")));
    byName.setHost(QStringLiteral("localhost"));
    op = std::make_unique<HttpRequestOperation>(QNetworkRequest(byName));
    HttpRequestOperation::Result out;
    op->start([&, this](const HttpRequestOperation::Result& r) {
        ++answers;
        out = r;
    });
    ASSERT_TRUE(waitFor([this] { return answers > 0; }, 10000));
    EXPECT_TRUE(out.ok) << out.error.toStdString();
    EXPECT_EQ(out.body, QByteArray(1000, 'x'));
    ASSERT_FALSE(server.requests().isEmpty());
    // The line breaks on both sides make this match a whole header line, port included.
    const QByteArray host = QStringLiteral("\r\nHost: localhost:%1\r\n").arg(byName.port()).toLatin1();
    EXPECT_TRUE(server.requests().last().head.contains(host)) << server.requests().last().head.toStdString();
}

TEST_F(HttpRequestOperationTest, CancelOrDestructionAnswersNothing)
{
    op = std::make_unique<HttpRequestOperation>(QNetworkRequest(QUrl(server.url(QStringLiteral("/never")))));
    // Shorter than the 400 ms spin below, so a time-out that outlived the cancel would be counted.
    op->setTimeoutMs(100);
    op->start([this](const HttpRequestOperation::Result&) { ++answers; });
    op->cancel();
    spin(400);
    EXPECT_EQ(answers, 0);

    // Waiting for the count to grow past this ensures the operation is destroyed after the server
    // has its request.
    const qsizetype before = server.requests().size();
    op->start([this](const HttpRequestOperation::Result&) { ++answers; });
    ASSERT_TRUE(waitFor([&] { return server.requests().size() > before; }));
    op.reset();
    spin(400);
    EXPECT_EQ(answers, 0);

    // The answer may drop the operation.
    op = std::make_unique<HttpRequestOperation>(QNetworkRequest(QUrl(server.url(QStringLiteral("/ok")))));
    // Counts first, because the reset destroys the operation that is making this call.
    op->start([this](const HttpRequestOperation::Result&) {
        ++answers;
        op.reset();
    });
    ASSERT_TRUE(waitFor([this] { return answers > 0; }));
    spin(100);
    EXPECT_EQ(answers, 1);
}

} // namespace
