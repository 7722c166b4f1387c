// Pinging as a normal user where the system refuses ICMP datagram sockets:
// in a namespace of the test's own whose ping_group_range admits no group,
// the echo component runs as user nobody (no capability of its own) and
// gets its raw socket from the helper, a copy of plenvix-icmp-helper given
// cap_net_raw. Without a usable helper it fails saying why.
#include "NetNamespace.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace plenvix::test;

namespace {

class IcmpHelperNamespace : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        if (!canUseNetworkNamespaces(&why))
            GTEST_SKIP() << why.toStdString();
        if (QProcess::execute(QStringLiteral("sh"), {"-c", "command -v setcap && command -v setpriv"}) != 0)
            GTEST_SKIP() << "setcap or setpriv is missing";
        ASSERT_TRUE(ns.create(&why)) << why.toStdString();
        ASSERT_TRUE(ns.setPingGroupRange(1, 0, &why)) << why.toStdString();
        ASSERT_TRUE(dir.isValid());
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                              | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
        helper = dir.filePath(QStringLiteral("plenvix-icmp-helper"));
        ASSERT_TRUE(QFile::copy(plenvix::test::icmpHelperExecutable(), helper));
    }

    // plenvix-icmpecho in the namespace as user nobody, with the helper given.
    int pingAsNobody(const QString& helperPath, QString* output)
    {
        QByteArray out;
        const int code = ns.run({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=-all",
                                 "env", "PLENVIX_ICMP_HELPER=" + helperPath, plenvix::test::icmpEchoExecutable(),
                                 "-c", "2", "-i", "100", "127.0.0.1"},
                                30000, &out);
        *output = QString::fromUtf8(out);
        return code;
    }

    NetNamespace ns{QStringLiteral("icmphelper")};
    QTemporaryDir dir;
    QString helper;
};

} // namespace

TEST_F(IcmpHelperNamespace, NormalUserPingsThroughTheHelper)
{
    ASSERT_EQ(QProcess::execute(QStringLiteral("setcap"), {"cap_net_raw+ep", helper}), 0);
    QString output;
    EXPECT_EQ(pingAsNobody(helper, &output), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("started 127.0.0.1 raw")) << output.toStdString();
    EXPECT_TRUE(output.contains("summary sent=2 received=2")) << output.toStdString();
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
