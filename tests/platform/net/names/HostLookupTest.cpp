// The lookup that nobody waits for: answers come through the event loop to
// a living context (or object) only, later and once; addresses are answered
// without a lookup and a name that cannot be asked fails at once; an abort,
// a cancel or the owner's end drops them; once the application ends no
// lookup starts and none under way is answered. Names come from the hosts
// file only: no name server is asked here.
#include "TestSupport.h"
#include "WaitFor.h"

#include "platform/net/names/HostLookup.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <memory>
#include <optional>

using plenvix::test::spin;
using plenvix::test::waitFor;

namespace {

int lookupThreads()
{
    int count = 0;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == HostLookup::kThreadName)
            ++count;
    }
    return count;
}

// Every lookup thread has returned from the resolver and is gone. A thread
// names itself only once it runs: on a busy machine a thread just started
// is not listed yet, so the running count (taken before the thread starts)
// says first that each one has named itself.
bool noLookupThreadLeft()
{
    return HostLookup::threadsRunning() == 0 && lookupThreads() == 0;
}

struct Answers {
    int count = 0;
    QList<QHostAddress> addresses;
    QString error;
    HostLookup::Answered done()
    {
        return [this](const QList<QHostAddress>& a, const QString& e) {
            ++count;
            addresses = a;
            error = e;
        };
    }
};

} // namespace

TEST(HostLookup, AnswersComeThroughTheEventLoop)
{
    const struct {
        const char* name;
        const char* address; // expected among the answers, when given
    } cases[] = {
        {"127.0.0.1", "127.0.0.1"}, // an address: no lookup at all
        {"::1", "::1"},
        {"localhost", nullptr},     // the hosts file (no name server is asked)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QObject context;
        std::optional<HostLookup::Result> answer;
        const int id = HostLookup::lookupHost(QString::fromLatin1(c.name), &context,
                                              [&](const HostLookup::Result& r) { answer = r; });
        EXPECT_GT(id, 0);
        EXPECT_FALSE(answer) << "never from inside the call";
        ASSERT_TRUE(waitFor([&] { return answer.has_value(); }, 20000));
        EXPECT_FALSE(answer->addresses.isEmpty());
        EXPECT_TRUE(answer->error.isEmpty()) << answer->error.toStdString();
        if (c.address)
            EXPECT_TRUE(answer->addresses.contains(QHostAddress(QString::fromLatin1(c.address))));
        EXPECT_EQ(HostLookup::pendingLookups(), 0);
    }
}

TEST(HostLookup, AnAbortOrTheContextsEndDropsTheAnswer)
{
    for (const bool abort : {true, false}) {
        SCOPED_TRACE(abort ? "aborted" : "context destroyed");
        auto context = std::make_unique<QObject>();
        int answers = 0;
        const int id = HostLookup::lookupHost(QStringLiteral("localhost"), context.get(),
                                              [&](const HostLookup::Result&) { ++answers; });
        if (abort)
            HostLookup::abortHostLookup(id);
        else
            context.reset();
        EXPECT_EQ(HostLookup::pendingLookups(), 0);
        EXPECT_TRUE(waitFor(noLookupThreadLeft, 20000)) << "the lookup's thread ends by itself";
        spin(50);
        EXPECT_EQ(answers, 0);
    }
}

TEST(HostLookup, NoLookupStartsOnceTheApplicationEnds)
{
    const auto restore = qScopeGuard([] { HostLookup::applicationStarting(); });
    QObject context;
    int answers = 0;
    HostLookup::lookupHost(QStringLiteral("localhost"), &context, [&](const HostLookup::Result&) { ++answers; });
    HostLookup::applicationEnding();
    EXPECT_TRUE(HostLookup::isApplicationEnding());
    EXPECT_EQ(HostLookup::pendingLookups(), 0) << "the lookup under way is dropped";

    ASSERT_TRUE(waitFor(noLookupThreadLeft, 20000));

    std::optional<HostLookup::Result> late;
    HostLookup::lookupHost(QStringLiteral("localhost"), &context, [&](const HostLookup::Result& r) { late = r; });
    EXPECT_EQ(lookupThreads(), 0) << "no lookup thread once the application ends";
    ASSERT_TRUE(waitFor([&] { return late.has_value(); }, 2000)) << "the caller hears that it failed";
    EXPECT_TRUE(late->addresses.isEmpty());
    EXPECT_FALSE(late->error.isEmpty());
    spin(100);
    EXPECT_EQ(answers, 0);
}

TEST(HostLookup, AnswersLaterAndOnce)
{
    const struct {
        const char* host;
        const char* expected; // an address among the answer, or null for a failure
    } cases[] = {
        {"localhost", "127.0.0.1"},
        {"192.0.2.7", "192.0.2.7"},
        {"[::1]", "::1"},
        {"", nullptr},
        {"a..b", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        HostLookup lookup;
        Answers answers;
        lookup.start(QString::fromLatin1(c.host), answers.done());
        EXPECT_EQ(answers.count, 0) << "never before start() returns";
        EXPECT_TRUE(lookup.isRunning());
        ASSERT_TRUE(waitFor([&] { return answers.count > 0; }, 10000));
        spin(100);
        EXPECT_EQ(answers.count, 1);
        EXPECT_FALSE(lookup.isRunning());
        if (c.expected) {
            EXPECT_TRUE(answers.addresses.contains(QHostAddress(QString::fromLatin1(c.expected))));
            EXPECT_TRUE(answers.error.isEmpty());
        } else {
            EXPECT_TRUE(answers.addresses.isEmpty());
            EXPECT_FALSE(answers.error.isEmpty());
        }
    }
}

TEST(HostLookup, RedirectTargets)
{
    const struct {
        const char* from;
        const char* location;
        const char* expected; // empty: not followed
    } cases[] = {
        {"http://a.test/x/v.mp4", "http://b.test:81/w.mp4", "http://b.test:81/w.mp4"},
        {"http://a.test/x/v.mp4", "/w.mp4", "http://a.test/w.mp4"},
        {"http://a.test/x/v.mp4", "w.mp4", "http://a.test/x/w.mp4"},
        {"http://a.test/v.mp4", "https://b.test/w.mp4", "https://b.test/w.mp4"},
        {"https://a.test/v.mp4", "http://b.test/w.mp4", ""},
        {"http://a.test/v.mp4", "ftp://b.test/w.mp4", ""},
        {"http://a.test/v.mp4", "", ""},
        {"http://a.test/v.mp4", "http:///w.mp4", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.location);
        EXPECT_EQ(HostLookup::redirectTarget(QUrl(QString::fromLatin1(c.from)), c.location).toString(),
                  QString::fromLatin1(c.expected));
    }
}

TEST(HostLookup, ACancelOrTheOwnersEndDropsTheAnswer)
{
    Answers cancelled;
    HostLookup lookup;
    lookup.start(QStringLiteral("localhost"), cancelled.done());
    lookup.cancel();
    EXPECT_FALSE(lookup.isRunning());

    Answers dropped;
    auto gone = std::make_unique<HostLookup>();
    gone->start(QStringLiteral("localhost"), dropped.done());
    gone.reset();

    // A second start drops the first lookup's answer.
    Answers first;
    Answers second;
    HostLookup again;
    again.start(QStringLiteral("localhost"), first.done());
    again.start(QStringLiteral("127.0.0.2"), second.done());

    ASSERT_TRUE(waitFor([&] { return second.count > 0; }, 10000));
    EXPECT_TRUE(waitFor([] { return HostLookup::threadsRunning() == 0; }, 10000)) << "the threads end by themselves";
    spin(100);
    EXPECT_EQ(cancelled.count, 0);
    EXPECT_EQ(dropped.count, 0);
    EXPECT_EQ(first.count, 0);
    EXPECT_EQ(second.count, 1);
    EXPECT_EQ(second.addresses, QList<QHostAddress>{QHostAddress(QStringLiteral("127.0.0.2"))});
}
