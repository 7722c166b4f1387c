// The lookup that nobody waits for: answers come through the event loop to
// a living context only; an abort or the context's end drops them; once the
// application ends no lookup starts and none under way is answered.
#include "WaitFor.h"

#include "platform/net/HostLookup.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <memory>
#include <optional>

using plenvix::test::spin;
using plenvix::test::waitFor;

namespace {

// Counts this process's live threads named HostLookup::kThreadName by reading the comm file of
// each one under /proc/self/task. The trim removes the newline that the kernel adds. A thread that
// ends between the listing and the open just fails to open and is not counted. Linux cuts comm to
// 15 characters, so a longer kThreadName would never match and the checks for zero threads would
// pass without meaning.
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
        // Even a literal address, which needs no lookup, is answered through the event loop, so a
        // caller can store the returned id before its callback runs.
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
        // The lookup stops being pending at once, while its thread may still be running; that is
        // why the thread's end is waited for separately below.
        EXPECT_EQ(HostLookup::pendingLookups(), 0);
        EXPECT_TRUE(waitFor([] { return lookupThreads() == 0; }, 20000)) << "the lookup's thread ends by itself";
        // Gives an answer that was already queued the chance to arrive; without it the zero below
        // would prove little.
        spin(50);
        EXPECT_EQ(answers, 0);
    }
}

TEST(HostLookup, NoLookupStartsOnceTheApplicationEnds)
{
    // The ending state is shared by the whole process. The guard resets it on every way out, a
    // failed ASSERT included, or lookups in later tests would be refused.
    const auto restore = qScopeGuard([] { HostLookup::applicationStarting(); });
    QObject context;
    int answers = 0;
    HostLookup::lookupHost(QStringLiteral("localhost"), &context, [&](const HostLookup::Result&) { ++answers; });
    HostLookup::applicationEnding();
    EXPECT_TRUE(HostLookup::isApplicationEnding());
    EXPECT_EQ(HostLookup::pendingLookups(), 0) << "the lookup under way is dropped";

    // The first lookup's thread has to be gone before the next call, so that the thread count
    // after that call speaks for the second lookup alone.
    ASSERT_TRUE(waitFor([] { return lookupThreads() == 0; }, 20000));

    std::optional<HostLookup::Result> late;
    HostLookup::lookupHost(QStringLiteral("localhost"), &context, [&](const HostLookup::Result& r) { late = r; });
    EXPECT_EQ(lookupThreads(), 0) << "no lookup thread once the application ends";
    ASSERT_TRUE(waitFor([&] { return late.has_value(); }, 2000)) << "the caller hears that it failed";
    EXPECT_TRUE(late->addresses.isEmpty());
    EXPECT_FALSE(late->error.isEmpty());
    spin(100);
    EXPECT_EQ(answers, 0);
}
