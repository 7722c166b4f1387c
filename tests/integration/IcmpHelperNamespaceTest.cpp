// Pinging as a normal user where the system refuses ICMP datagram sockets:
// in a namespace of the test's own whose ping_group_range admits no group,
// the echo component runs as user nobody (no capability of its own) and
// has its echoes sent by the helper, a copy of plenvix-icmp-helper given
// cap_net_raw. Without a usable helper it fails saying why.
//
// The helper itself, driven over its pipe the way a hostile local user
// could: it keeps no capability once its socket is open, answers nothing
// but checked echo requests, and tells its caller about no ICMP traffic but
// the replies to those requests.
#include "NetNamespace.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

using namespace plenvix::test;

namespace {

class IcmpHelperNamespace : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        if (!canUseNetworkNamespaces(&why))
            GTEST_SKIP() << why.toStdString();
        if (runCommand(QStringLiteral("sh"), {"-c", "command -v setcap && command -v setpriv"}, 10000) != 0)
            GTEST_SKIP() << "setcap or setpriv is missing";
        ASSERT_TRUE(ns.create(&why)) << why.toStdString();
        ASSERT_TRUE(ns.setPingGroupRange(1, 0, &why)) << why.toStdString();
        ASSERT_TRUE(dir.isValid());
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                              | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
        helper = dir.filePath(QStringLiteral("plenvix-icmp-helper"));
        ASSERT_TRUE(QFile::copy(plenvix::test::icmpHelperExecutable(), helper));
    }

    static QStringList asNobody() { return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=-all"}; }

    // plenvix-icmpecho in the namespace as user nobody, with the helper given.
    int pingAsNobody(const QString& helperPath, QString* output, const QString& host = QStringLiteral("127.0.0.1"))
    {
        QByteArray out;
        const int code = ns.run(asNobody()
                                    + QStringList{"env", "PLENVIX_ICMP_HELPER=" + helperPath,
                                                  plenvix::test::icmpEchoExecutable(), "-c", "2", "-i", "100", host},
                                30000, &out);
        *output = QString::fromUtf8(out);
        return code;
    }

    // The helper, started in the namespace as nobody, once it said it is
    // ready; null (with a failure) when it did not.
    QProcess* startedHelper()
    {
        EXPECT_EQ(runCommand(QStringLiteral("setcap"), {"cap_net_raw+ep", helper}, 10000), 0);
        QString why;
        QProcess* p = ns.start(asNobody() + QStringList{helper, "4"}, &why);
        EXPECT_TRUE(p) << why.toStdString();
        if (!p)
            return nullptr;
        const QByteArray first = nextLine(p);
        EXPECT_TRUE(first.startsWith("ready ")) << first.toStdString();
        return first.startsWith("ready ") ? p : nullptr;
    }

    // The helper's next answer line without its newline; empty when none
    // came within the time.
    static QByteArray nextLine(QProcess* p, int timeoutMs = 5000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!p->canReadLine()) {
            if (clock.elapsed() > timeoutMs || !p->waitForReadyRead(int(qMax<qint64>(1, timeoutMs - clock.elapsed()))))
                if (!p->canReadLine())
                    return {};
        }
        return p->readLine().trimmed();
    }

    static QMap<QString, QString> statusOf(qint64 pid)
    {
        QFile f(QStringLiteral("/proc/%1/status").arg(pid));
        QMap<QString, QString> fields;
        if (!f.open(QIODevice::ReadOnly))
            return fields;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const int colon = line.indexOf(':');
            if (colon > 0)
                fields.insert(QString::fromLatin1(line.left(colon)), QString::fromLatin1(line.mid(colon + 1)).trimmed());
        }
        return fields;
    }

    NetNamespace ns{QStringLiteral("icmphelper")};
    QTemporaryDir dir;
    QString helper;
};

} // namespace

TEST_F(IcmpHelperNamespace, NormalUserPingsThroughTheHelper)
{
    ASSERT_EQ(runCommand(QStringLiteral("setcap"), {"cap_net_raw+ep", helper}, 10000), 0);
    QString output;
    EXPECT_EQ(pingAsNobody(helper, &output), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("started 127.0.0.1 helper")) << output.toStdString();
    EXPECT_TRUE(output.contains("summary sent=2 received=2")) << output.toStdString();
    // 56 bytes of payload come back as a 64-byte echo reply.
    EXPECT_TRUE(output.contains("reply seq=0 size=64")) << output.toStdString();
}

TEST_F(IcmpHelperNamespace, WithoutAPrivilegedHelperTheFailureSaysWhy)
{
    // The same helper without the capability, and none at all.
    for (const QString& path : {helper, dir.filePath(QStringLiteral("missing"))}) {
        SCOPED_TRACE(path.toStdString());
        QString output;
        EXPECT_EQ(pingAsNobody(path, &output), 2) << output.toStdString();
        EXPECT_TRUE(output.contains("failed socket cannot open an ICMP datagram socket")) << output.toStdString();
        EXPECT_FALSE(output.contains("reply"));
    }
}

TEST_F(IcmpHelperNamespace, HelperKeepsNoCapabilityOnceItsSocketIsOpen)
{
    QProcess* p = startedHelper();
    ASSERT_TRUE(p);
    const auto status = statusOf(p->processId());
    ASSERT_TRUE(status.value("Name").startsWith("plenvix-icmp")) << status.value("Name").toStdString();
    EXPECT_EQ(status.value("Uid").section('\t', 0, 0), "65534");
    for (const char* set : {"CapEff", "CapPrm", "CapInh", "CapAmb"})
        EXPECT_EQ(status.value(set), "0000000000000000") << set;
    EXPECT_EQ(status.value("NoNewPrivs"), "1");
    // It holds its socket and the two ends it was given, nothing else of ours.
    EXPECT_LE(QDir(QStringLiteral("/proc/%1/fd").arg(p->processId())).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 4);

    // And it still pings with no capability left.
    p->write("echo 7 127.0.0.1 56 2000\n");
    const QByteArray reply = nextLine(p);
    EXPECT_TRUE(reply.startsWith("reply 7 127.0.0.1 ")) << reply.toStdString();
}

TEST_F(IcmpHelperNamespace, HelperRefusesAnythingButACheckedEcho)
{
    QProcess* p = startedHelper();
    ASSERT_TRUE(p);
    struct Case {
        QByteArray line;
        QByteArray answer;
    };
    const Case cases[] = {
        {"", "refused - not-an-echo"},
        {"send 1 127.0.0.1 56 1000", "refused - not-an-echo"},
        {"socket raw", "refused - not-an-echo"},
        {QByteArray::fromHex("4500001c000040004011"), "refused - not-an-echo"}, // an IP header
        {"echo 1 127.0.0.1 56 1000 ttl=1", "refused - not-an-echo"},
        {"echo 1 127.0.0.1 56", "refused - malformed"},
        {"echo  1 127.0.0.1 56 1000", "refused - not-an-echo"},
        {"echo 1 127.0.0.1 56 1000\r", "refused - not-an-echo"},
        {"echo 70000 127.0.0.1 56 1000", "refused - sequence"},
        {"echo -1 127.0.0.1 56 1000", "refused - sequence"},
        {"echo 2 localhost 56 1000", "refused 2 address"},
        {"echo 2 127.1 56 1000", "refused 2 address"},
        {"echo 2 ::1 56 1000", "refused 2 family"},
        {"echo 3 224.0.0.1 56 1000", "refused 3 not-unicast"},
        {"echo 3 255.255.255.255 56 1000", "refused 3 not-unicast"},
        {"echo 3 0.0.0.0 56 1000", "refused 3 not-unicast"},
        {"echo 4 127.0.0.1 65508 1000", "refused 4 size"},
        {"echo 4 127.0.0.1 -8 1000", "refused 4 size"},
        {"echo 4 127.0.0.1 99999999999999999999 1000", "refused 4 size"},
        {"echo 5 127.0.0.1 56 0", "refused 5 timeout"},
        {"echo 5 127.0.0.1 56 60001", "refused 5 timeout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        p->write(c.line + '\n');
        EXPECT_EQ(nextLine(p), c.answer);
    }

    // ICMP of others never reaches the caller: a ping of the host's own
    // while the helper waits, then the helper's next line is its own reply.
    QByteArray out;
    EXPECT_EQ(ns.run({"ping", "-n", "-c", "2", "-i", "0.2", "127.0.0.1"}, 10000, &out), 0) << out.toStdString();
    p->write("echo 9 127.0.0.1 0 2000\n");
    const QByteArray reply = nextLine(p);
    EXPECT_TRUE(reply.startsWith("reply 9 127.0.0.1 ")) << reply.toStdString();
    EXPECT_FALSE(p->canReadLine()) << p->readLine().toStdString();

    // A line longer than the protocol allows ends the helper.
    p->write(QByteArray(300, 'x'));
    EXPECT_EQ(nextLine(p), "refused - too-long");
    ASSERT_TRUE(p->waitForFinished(5000));
    EXPECT_EQ(p->exitCode(), 2);
}
