// A rate test whose server answers HTTP but no echo, run as the application
// runs (the ending child, in a namespace of its own whose kernel answers no
// echo): the pre-test ping has no answer, every session is refused with a
// failed row, and the screen ends failed in either direction; the run's row
// says the same (STATE 0, no pre-test delay). The application is then ended
// by SIGTERM and reports the title its screen showed.
#include "NeverFrozenChild.h"

#include "NamespacePeers.h"
#include "PeerNamespaceSetUp.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace plenvix::test;
using namespace neverfrozen;

TEST(EndingChildVerdict, ARateTestWhoseServerDropsEchoesEndsFailedInEitherDirection)
{
    const struct {
        const char* name;
        const char* code;
        const char* path;
    } cases[] = {
        {"download", "8", "/download/1000000"},
        {"upload", "9", "/upload"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<PeerNamespace> ns;
        openPeerNamespace(ns, QStringLiteral("verdict"), {.nameServers = {}, .pages = true, .enter = false});
        if (!ns)
            return;
        QString why;
        ASSERT_TRUE(ns->netns().setEchoIgnoreAll(true, &why)) << why.toStdString();

        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        EndingChild app;
        ASSERT_TRUE(app.start({QString::fromLatin1(c.code), ns->pageUrl(QString::fromLatin1(c.path))}, home.path(),
                              {QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), ns->name()}));
        QString title;
        endAndExit(app, {"SIGTERM once the test has ended", Ending::Signal, "finished", 0}, &title);
        if (::testing::Test::HasFatalFailure())
            return;
        EXPECT_EQ(app.detail(QStringLiteral("finished")).toStdString(), "测试失败");
        EXPECT_EQ(title.toStdString(), "测试失败");

        const QString db = home.path() + QStringLiteral("/Documents/data.sqlite");
        EXPECT_EQ(countIn(db, "select count(*) from Report_HttpRate"), 1);
        EXPECT_EQ(queryValue(db, "select STATE from Report_HttpRate").value_or(QStringLiteral("-")), QStringLiteral("0"));
        EXPECT_EQ(queryValue(db, "select PINGDELAY from Report_HttpRate").value_or(QStringLiteral("-")),
                  QStringLiteral("0"));
        expectNoOpenRows(db);
    }
}
