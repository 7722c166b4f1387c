// The page fetch without a name server: the timing breakdown from libcurl's
// times, the separately timed lookup folded in, the User-Agent, the host
// that is looked up, and the fetches that fail before any lookup could
// happen (a refused port on loopback, an unparsable address, a stopped
// fetch object, a body file that cannot be opened). Fetches that succeed
// look the host up on the configured name server, so they run inside a
// test namespace: tests/integration/CurlPageNamespaceTest.cpp.
#include "probes/page/NQCurlClass.h"

#include "TestSupport.h"
#include "WaitFor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QThread>

#include "QtGTestPrinters.h"

#include <gtest/gtest.h>

using namespace plenvix::test;

namespace {

struct Receiver : NQCurlClassDelegate {
    QList<QVariantMap> results;
    QList<QThread*> threads; // where each result arrived
    void NQCurlClassFinishDic(NQCurlClass*, const QVariantMap& dic) override
    {
        results.append(dic);
        threads.append(QThread::currentThread());
    }
};

QVariantMap onlyFailed()
{
    return {{QStringLiteral("STATE"), QStringLiteral("0")}};
}

// A failed result without libcurl's reason, which a transfer that was tried
// adds under "info" (a fetch stopped or never tried has none).
QVariantMap withoutReason(QVariantMap result)
{
    result.remove(QStringLiteral("info"));
    return result;
}

// A loopback port that refuses connections.
quint16 refusedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

} // namespace

TEST(NQCurlClass, TimingBreakdownIsTheFlooredDifferences)
{
    struct Case {
        NQCurlClass::Timings t;
        QStringList expected; // DNS CONN SEND RECV PACKET PAGE
    } cases[] = {
        {{0.0304, 0.0811, 0.0900, 0.1502, 0.3009, 5120, 17015.6, "10.1.2.3"}, {"30", "50", "69", "150", "149", "299"}},
        {{0.0, 0.0002, 0.0003, 0.0009, 0.0011, 10, 9090.9, "127.0.0.1"}, {"0", "0", "0", "0", "0", "0"}},
        {{0.0015, 0.0042, 0.005, 0.0071, 0.0099, 0, 0, ""}, {"1", "2", "2", "2", "5", "7"}},
        {{1.5, 2.25, 2.5, 3.0, 13.0, 1, 0.5, "::1"}, {"1500", "750", "750", "10000", "3000", "13000"}},
    };
    for (const Case& c : cases) {
        const QVariantMap r = NQCurlClass::resultFromTimings(c.t);
        const QStringList got{r["DNSDELAY"].toString(),  r["CONNDELAY"].toString(),   r["SENDDELAY"].toString(),
                              r["RECVDELAY"].toString(), r["PACKETDELAY"].toString(), r["PAGEDELAY"].toString()};
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(r["DESIP"].toString(), c.t.primaryIp);
        EXPECT_EQ(r["STATE"].toString(), "1");
        EXPECT_EQ(r.size(), 10);
    }
    const QVariantMap first = NQCurlClass::resultFromTimings(cases[0].t);
    EXPECT_EQ(first["PAGESIZE"].toString(), "5120");
    EXPECT_EQ(first["RATE"].toString(), "17016");
}

TEST(NQCurlClass, SeparateLookupStandsInForTheNameLookup)
{
    QVariantMap r = NQCurlClass::resultFromTimings({0.0004, 0.0811, 0.09, 0.1502, 0.3009, 1, 1, "10.1.2.3"});
    ASSERT_EQ(r["DNSDELAY"].toString(), "0");
    NQCurlClass::addSeparateLookup(r, QStringLiteral("40"));
    EXPECT_EQ(r["DNSDELAY"].toString(), "40");
    EXPECT_EQ(r["CONNDELAY"].toString(), "80");
    EXPECT_EQ(r["SENDDELAY"].toString(), "69");
    EXPECT_EQ(r["RECVDELAY"].toString(), "150");
    EXPECT_EQ(r["PACKETDELAY"].toString(), "189") << "40 + 80 + 69";
    EXPECT_EQ(r["PAGEDELAY"].toString(), "339");

    QVariantMap failedLookup = NQCurlClass::resultFromTimings({0, 0.01, 0.02, 0.03, 0.04, 1, 1, ""});
    NQCurlClass::addSeparateLookup(failedLookup, QStringLiteral("0"));
    EXPECT_EQ(failedLookup["DNSDELAY"].toString(), "0");
    EXPECT_EQ(failedLookup["PAGEDELAY"].toString(), "40");
    EXPECT_EQ(failedLookup["STATE"].toString(), "1") << "a failed lookup leaves the fetch a success";
}

TEST(NQCurlClass, UserAgentWithAndWithoutComment)
{
    const QString prefix = QStringLiteral(
        "Mozilla/5.0 (iPhone; U; CPU like Mac OS X; en) AppleWebKit/420+ (KHTML, like Gecko) Version/3.0 "
        "Mobile/1C28 Safari/419.3 plenvix/1.0 (");
    EXPECT_EQ(NQCurlClass::userAgentFor(QStringLiteral("tester 7")), prefix + "tester 7)");
    EXPECT_EQ(NQCurlClass::userAgentFor(QString()), prefix + NQCurlClass::DefaultComment + ")");
    EXPECT_EQ(NQCurlClass::userAgentFor(QStringLiteral("")), prefix + NQCurlClass::DefaultComment + ")");

    const QString token = QString::fromLatin1(NQCurlClass::DefaultComment);
    ASSERT_EQ(token.size(), 16);
    for (int i = 0; i < token.size(); ++i)
        EXPECT_TRUE(i % 2 == 0 ? token[i].isUpper() : token[i].isDigit()) << "letters and digits in turn";
}

TEST(NQCurlClass, FailuresBeforeAnyLookupGiveOnlyTheFailedState)
{
    const quint16 port = refusedPort();
    Receiver receiver;
    {
        NQCurlClass refused;
        refused.setDelegate(&receiver);
        refused.httpCurlWithURLString(QStringLiteral("http://127.0.0.1:%1/page").arg(port));
    }
    {
        NQCurlClass stopped;
        stopped.setDelegate(&receiver);
        stopped.stop();
        stopped.stop(); // harmless twice
        stopped.httpCurlWithURLString(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    }
    ASSERT_EQ(receiver.results.size(), 2);
    for (const QVariantMap& r : receiver.results)
        EXPECT_EQ(withoutReason(r), onlyFailed());
    EXPECT_FALSE(receiver.results[0].value(QStringLiteral("info")).toString().isEmpty()) << "the refusal says why";
    EXPECT_FALSE(receiver.results[1].contains(QStringLiteral("info"))) << "a stopped fetch tried nothing";

    NQCurlClass quiet; // no delegate: the fetch still runs and ends
    quiet.httpCurl(QStringLiteral("http://127.0.0.1:%1/").arg(port));
}

// An address that cannot be fetched is no failed transfer: the failure says
// that the fetch was not tried, and why.
TEST(NQCurlClass, AddressesThatCannotBeFetchedAreNotTried)
{
    for (const QString& address : {QStringLiteral("http://exa mple.com/%zz"), QString(), QStringLiteral("  "),
                                   QStringLiteral("http://")}) {
        SCOPED_TRACE(address.toStdString());
        EXPECT_FALSE(NQCurlClass::isUsableAddress(address));
        Receiver receiver;
        NQCurlClass curl;
        curl.setDelegate(&receiver);
        curl.httpCurlWithURLString(address);
        ASSERT_EQ(receiver.results.size(), 1);
        const QVariantMap r = receiver.results.front();
        EXPECT_EQ(r.value("STATE").toString(), "0");
        EXPECT_EQ(r.value("cannotRun").toString(), QStringLiteral("测试目标没有可用的地址"));
    }
    // An address without a scheme is libcurl's to read, as HTTP.
    EXPECT_TRUE(NQCurlClass::isUsableAddress(QStringLiteral("www.example.cn/index.html")));
}

TEST(NQCurlClass, RefusedFetchStoresTheDefaultCommentAndEmptiesTheBody)
{
    QFile old(NQCurlClass::bodyFilePath());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("the previous page");
    old.close();

    NQCurlClass curl;
    EXPECT_TRUE(curl.UAcomment().isEmpty());
    curl.httpCurl(QStringLiteral("http://127.0.0.1:%1/").arg(refusedPort()));
    EXPECT_EQ(curl.UAcomment(), QString::fromLatin1(NQCurlClass::DefaultComment));
    EXPECT_EQ(QFileInfo(NQCurlClass::bodyFilePath()).size(), 0) << "emptied at the start of every fetch";
}

TEST(NQCurlClass, BodyFileThatCannotBeOpenedIsNotTried)
{
    QFile::remove(NQCurlClass::bodyFilePath());
    ASSERT_TRUE(QDir().mkpath(NQCurlClass::bodyFilePath())) << "a folder where the file should be";
    Receiver receiver;
    NQCurlClass curl;
    curl.setDelegate(&receiver);
    curl.httpCurl(QStringLiteral("http://127.0.0.1:%1/").arg(refusedPort()));
    ASSERT_EQ(receiver.results.size(), 1);
    const QVariantMap r = receiver.results.front();
    EXPECT_EQ(r.value("STATE").toString(), "0");
    EXPECT_EQ(r.value("cannotRun").toString(), QStringLiteral("无法写入页面文件"));
    EXPECT_TRUE(r.value("info").toString().startsWith(NQCurlClass::bodyFilePath()))
        << r.value("info").toString().toStdString();
    // The system's reason, in the interface's words.
    EXPECT_TRUE(r.value("info").toString().endsWith(QStringLiteral(": 路径是一个文件夹")))
        << r.value("info").toString().toStdString();
    QDir(NQCurlClass::bodyFilePath()).removeRecursively();
}

// The fetch in the background: the call returns at once, the result comes
// later on the main thread; a stop (or the object going) ends a transfer
// that waits on a silent server at once, and its result reaches nobody.
TEST(NQCurlClass, BackgroundFetchAnswersLaterAndStopsAtOnce)
{
    QTcpServer silent; // takes connections, never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const QString silentUrl = QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort());

    Receiver receiver;
    {
        NQCurlClass refused;
        refused.setDelegate(&receiver);
        refused.httpCurlInBackground(QStringLiteral("http://127.0.0.1:%1/").arg(refusedPort()));
        EXPECT_TRUE(receiver.results.isEmpty()) << "not before the call returned";
        ASSERT_TRUE(waitFor([&] { return !receiver.results.isEmpty(); }, 5000));
        EXPECT_EQ(withoutReason(receiver.results.front()), onlyFailed());
        EXPECT_FALSE(receiver.results.front().value(QStringLiteral("info")).toString().isEmpty());
        EXPECT_EQ(receiver.threads.front(), QCoreApplication::instance()->thread());
        EXPECT_FALSE(refused.isFetching());
        EXPECT_EQ(refused.UAcomment(), QString::fromLatin1(NQCurlClass::DefaultComment));
    }
    receiver.results.clear();

    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "stopped");
        auto curl = std::make_unique<NQCurlClass>();
        curl->setDelegate(&receiver);
        QElapsedTimer clock;
        clock.start();
        curl->httpCurlInBackground(silentUrl);
        EXPECT_LT(clock.elapsed(), 100) << "the call does not wait for the transfer";
        spin(1200); // past libcurl's own 1 s wait
        EXPECT_TRUE(curl->isFetching());
        clock.restart();
        if (destroy)
            curl.reset();
        else
            curl->stop();
        EXPECT_LT(clock.elapsed(), 200) << "the transfer ends and its thread is joined at once";
        spin(200);
        EXPECT_TRUE(receiver.results.isEmpty()) << "a stopped fetch answers nobody";
        if (curl) {
            curl->httpCurlInBackground(silentUrl);
            ASSERT_TRUE(waitFor([&] { return !receiver.results.isEmpty(); }, 5000));
            EXPECT_EQ(receiver.results.front(), onlyFailed()) << "no fetch after stop(), so no reason";
            receiver.results.clear();
        }
    }
}

TEST(NQCurlClass, SendBufferIsCopiedInBoundedSteps)
{
    NQCurlClass curl;
    curl.setDataToSend("abcdefg");
    char out[8] = {};
    EXPECT_EQ(curl.copyUpToThisManyBytes(3, out), 3);
    EXPECT_EQ(QByteArray(out, 3), "abc");
    EXPECT_EQ(curl.copyUpToThisManyBytes(100, out), 4);
    EXPECT_EQ(QByteArray(out, 4), "defg");
    EXPECT_EQ(curl.copyUpToThisManyBytes(5, out), 0);
    EXPECT_EQ(curl.copyUpToThisManyBytes(-1, out), 0);
    curl.rewind();
    EXPECT_EQ(curl.copyUpToThisManyBytes(2, out), 2);
    EXPECT_EQ(QByteArray(out, 2), "ab");

    curl.receivedData("12");
    curl.receivedData("34");
    EXPECT_EQ(curl.dataReceived(), "1234");
}
