// The ping session against loopback: every echo answered, the report row and
// the result lines, packet sizes on the wire, rows that ask for no echo, a
// cancel, and three sessions run by a task.
#include "PingSessionSupport.h"

#include "WaitFor.h"
#include "IcmpEchoRecorder.h"

#include "engine/NQSessionManager.h"
#include "engine/NQTaskBaseClass.h"

#include <QHostAddress>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace pingtest;
using namespace plenvix::test;

namespace {

class SessionPing : public FreshDatabase {
protected:
    void SetUp() override
    {
        QString why;
        if (!canOpenIcmpSocket(&why))
            GTEST_SKIP() << why.toStdString();
        FreshDatabase::SetUp();
    }

    bool waitForEnd(SessionEvents& events, int boundMs = 20000)
    {
        return waitFor([&] { return events.has("finish") || events.has("cancel"); }, boundMs);
    }

    CountingSnapshots snapshots;
};

// A loopback address of this test process alone (the whole of 127/8 answers
// on loopback), so echo requests of parallel tests never mix with ours.
QString ownLoopbackAddress()
{
    const int pid = int(getpid());
    return QStringLiteral("127.77.%1.%2").arg((pid >> 8) & 0xff).arg(pid % 250 + 2);
}

// Sees every ICMP message that reaches this machine (a raw socket; root).
class IcmpCapture {
public:
    IcmpCapture() { m_fd = ::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP); }
    ~IcmpCapture()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }

    // The ICMP message sizes of the echo requests to `to` received so far.
    QList<int> echoRequestSizes(const QString& to)
    {
        const quint32 wanted = QHostAddress(to).toIPv4Address();
        QByteArray buffer(70000, '\0');
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), 0);
            if (n <= 0)
                break;
            if (n < 20)
                continue;
            const auto* ip = reinterpret_cast<const struct iphdr*>(buffer.constData());
            const int headerSize = ip->ihl * 4;
            if (n < headerSize + 8 || ntohl(ip->daddr) != wanted)
                continue;
            const auto type = quint8(buffer.at(headerSize));
            if (type == ICMP_ECHO)
                m_sizes << int(ntohs(ip->tot_len)) - headerSize;
        }
        return m_sizes;
    }

private:
    int m_fd = -1;
    QList<int> m_sizes;
};

} // namespace

TEST_F(SessionPing, LoopbackAnswersEveryEcho)
{
    // A scheme, a port and a path around the host: only the host is pinged,
    // the report keeps the address as configured.
    const QString dest = QStringLiteral("http://127.0.0.1:8080/index.html");
    auto row = pingRow(QStringLiteral("本机"), dest, QStringLiteral("3"), QStringLiteral("64"), 12, 4);
    SessionEvents events;
    auto session = startPing(row, events);
    EXPECT_EQ(session->pingHostUrl(), "127.0.0.1");
    ASSERT_TRUE(waitForEnd(events));

    EXPECT_EQ(events.names(), (QStringList{"start", "info", "info", "info", "finish"}));
    EXPECT_EQ(events.infos("start").first(), (QVariantMap{{"hostAddress", QStringLiteral("本机")}}));
    const QList<QVariantMap> infos = events.infos("info");
    for (int i = 0; i < infos.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(infos[i].value("successCnt").toInt(), i + 1);
        EXPECT_EQ(infos[i].value("failureCnt").toInt(), 0);
        EXPECT_EQ(infos[i].value("packageLost").toString(), "0");
        EXPECT_EQ(infos[i].value("loopTimes").toString(), QString("%1/3").arg(i + 1));
        EXPECT_EQ(infos[i].value("hostAddress").toString(), QStringLiteral("本机"));
        EXPECT_TRUE(QRegularExpression("^\\d+$").match(infos[i].value("pingInterval").toString()).hasMatch());
        EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d$").match(infos[i].value("avgDelay").toString()).hasMatch());
        EXPECT_FALSE(infos[i].contains("timeout"));
    }

    const QStringList lines = events.resultArray();
    ASSERT_EQ(lines.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QRegularExpression line(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d 本机\\(%1/3\\) 成功 时延:\\d+ ms$").arg(i + 1));
        EXPECT_TRUE(line.match(lines[i]).hasMatch()) << lines[i].toStdString();
    }

    const auto report = events.report();
    ASSERT_TRUE(report);
    EXPECT_GT(report->_id(), 0);
    EXPECT_EQ(report->DESNAME(), QStringLiteral("本机"));
    EXPECT_EQ(report->DESURL(), dest);
    EXPECT_EQ(report->PKGSIZE(), "64");
    EXPECT_EQ(report->TRYNUM(), "3");
    EXPECT_EQ(report->SUCNUM(), "3");
    EXPECT_EQ(report->DELAY(), infos.last().value("avgDelay").toString());
    EXPECT_EQ(report->taskId(), 7);
    EXPECT_EQ(report->sessionId(), 9);
    EXPECT_EQ(report->isSilence(), 1);
    EXPECT_EQ(report->taskTypeId(), 12);
    EXPECT_EQ(report->wsno(), 4);
    EXPECT_EQ(report->planId(), 0);
    EXPECT_EQ(report->upload(), 0);
    EXPECT_EQ(report->recTime(), session->startTime());
    EXPECT_EQ(report->beginSignalId(), 1);
    EXPECT_EQ(report->endSignalId(), 2);

    // The row as stored.
    NQReportPing stored;
    EXPECT_EQ(stored.rowCount(), 1);
    stored.moveToLast();
    EXPECT_EQ(stored.SUCNUM(), "3");
    EXPECT_EQ(stored.DESURL(), dest);
    EXPECT_EQ(stored.sessionId(), 9);
    EXPECT_TRUE(session->pingArray().empty());
}

// Addresses in another scheme than "http://", or with an IPv6 address in
// brackets, ping their host all the same: every echo answered, the stored row
// with the address as configured.
TEST_F(SessionPing, HttpsAndBracketedIpv6AddressesPingTheirHost)
{
    const struct {
        const char* dest;
        const char* host;
    } cases[] = {
        {"https://localhost/file.bin", "localhost"},
        {"https://127.0.0.1:8443/x", "127.0.0.1"},
        {"[::1]", "::1"},
        {"http://[::1]:9901/upload", "::1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dest);
        SessionEvents events;
        auto session = startPing(pingRow(QStringLiteral("目标"), c.dest, QStringLiteral("2"), QStringLiteral("64")), events);
        EXPECT_EQ(session->pingHostUrl(), c.host);
        ASSERT_TRUE(waitForEnd(events));
        EXPECT_EQ(events.names(), (QStringList{"start", "info", "info", "finish"}));
        const auto report = events.report();
        ASSERT_TRUE(report);
        EXPECT_EQ(report->SUCNUM(), "2");
        EXPECT_EQ(report->DESURL(), c.dest);
        EXPECT_EQ(events.infos("info").last().value("packageLost").toString(), "0");
        for (const QString& line : events.resultArray())
            EXPECT_TRUE(line.contains(QStringLiteral("成功"))) << line.toStdString();
    }
}

// The ICMP message is PackageSize bytes, header included; a size below the
// header gives an empty payload.
TEST_F(SessionPing, PacketSizesOnTheWire)
{
    IcmpCapture capture;
    if (!capture.isOpen())
        GTEST_SKIP() << "seeing echo requests on the wire needs a raw socket (root)";
    const QString target = ownLoopbackAddress();
    const struct {
        QString packageSize;
        int onTheWire;
    } cases[] = {{"64", 64}, {"1500", 1500}, {"9", 9}, {"8", 8}, {"3", 8}, {"-20", 8}, {"abc", 8}};
    int sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.packageSize.toStdString());
        SessionEvents events;
        auto session = startPing(pingRow("size", target, "1", c.packageSize), events);
        ASSERT_TRUE(waitForEnd(events));
        EXPECT_EQ(events.report()->SUCNUM(), "1");
        EXPECT_EQ(events.report()->PKGSIZE(), QString::number(session->pkgSize()));
        ASSERT_TRUE(waitFor([&] { return capture.echoRequestSizes(target).size() > sent; }, 2000));
        const QList<int> sizes = capture.echoRequestSizes(target);
        ASSERT_EQ(sizes.size(), sent + 1);
        EXPECT_EQ(sizes.last(), c.onTheWire);
        ++sent;
    }
}

// Loop 0, negative or not a number: no echo; the report and the finish
// event follow with nothing counted.
TEST_F(SessionPing, RowsThatAskForNoEchoStillReport)
{
    for (const QString loop : {"0", "-3", "many", ""}) {
        SCOPED_TRACE(loop.toStdString());
        SessionEvents events;
        auto session = startPing(pingRow("none", "127.0.0.1", loop, "64"), events);
        ASSERT_TRUE(waitForEnd(events));
        EXPECT_EQ(events.names(), (QStringList{"start", "finish"}));
        EXPECT_TRUE(events.resultArray().isEmpty());
        EXPECT_TRUE(events.infos("finish").first().contains("resultArray"));
        EXPECT_EQ(events.report()->SUCNUM(), "0");
        EXPECT_EQ(events.report()->DELAY(), "0.0");
        EXPECT_EQ(events.report()->TRYNUM(), loop);
    }
}

// A cancel sends the cancel event at once; no further echo starts and no
// report row is written. An echo that ended just before still reported.
TEST_F(SessionPing, CancelStopsTheEchoesAndWritesNoReport)
{
    {
        SessionEvents events;
        auto session = startPing(pingRow("c", "127.0.0.1", "5", "64"), events);
        session->cancelSession(); // before the first echo
        EXPECT_EQ(events.names(), (QStringList{"start", "cancel"}));
        EXPECT_TRUE(events.infos("cancel").first().isEmpty());
        spin(400);
        EXPECT_EQ(events.names(), (QStringList{"start", "cancel"}));
        EXPECT_TRUE(session->pingArray().empty());
    }
    {
        SessionEvents events;
        auto session = startPing(pingRow("c", "127.0.0.1", "5", "64"), events);
        events.onEvent = [&](const SessionEvents::Event& e) {
            if (e.name == "info")
                session->cancelSession(); // from inside the first echo's report
        };
        ASSERT_TRUE(waitFor([&] { return events.has("cancel"); }, 10000));
        events.onEvent = nullptr;
        spin(500);
        EXPECT_EQ(events.names(), (QStringList{"start", "info", "cancel"}));
        EXPECT_TRUE(session->pingArray().empty());
    }
    EXPECT_EQ(NQReportPing().rowCount(), 0);
}

namespace {

// A task whose rows run as ping sessions.
class PingRowsTask : public NQTaskBaseClass {
public:
    explicit PingRowsTask(NQConfigRows rows) { setSessionArray(rows); }
    void initSession() override { sessionManager()->setSessionClass(NQSessionClass::create<NQSessionPing>()); }
};

struct FinishedSessions : NQTaskClassDelegate {
    QList<QVariantMap> finished;
    bool done = false;
    void onTaskSessionFinish(const QVariantMap& info) override { finished << info; }
    void onTaskFinish(const QVariantMap&) override { done = true; }
};

} // namespace

// Three rows of a task: three session rows, and three report rows that
// carry their ids and the task's.
TEST_F(SessionPing, ATaskOfThreeRowsLinksEveryReportToItsSession)
{
    NQConfigRows rows;
    for (int i = 1; i <= 3; ++i)
        rows << pingRow(QStringLiteral("t%1").arg(i), QStringLiteral("127.0.0.1"), "1", "32", 30 + i);
    auto task = NQTaskBaseClass::create<PingRowsTask>(rows);
    FinishedSessions receiver;
    task->setTaskId(55);
    task->setTaskDelegate(&receiver);
    task->runTask();
    ASSERT_TRUE(waitFor([&] { return receiver.done; }, 20000));

    const QList<QVariantMap> sessions = NQSessionManager().getArray();
    ASSERT_EQ(sessions.size(), 3);
    ASSERT_EQ(receiver.finished.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const auto report = receiver.finished[i].value("report").value<std::shared_ptr<NQReportPing>>();
        ASSERT_TRUE(report);
        EXPECT_EQ(report->sessionId(), sessions[i].value("_id").toInt());
        EXPECT_EQ(report->taskId(), 55);
        EXPECT_EQ(report->taskTypeId(), 31 + i);
        EXPECT_EQ(report->DESNAME(), QStringLiteral("t%1").arg(i + 1));
        EXPECT_EQ(report->SUCNUM(), "1");
    }
    EXPECT_EQ(NQReportPing().rowCount(), 3);
}
