// The system lookup on a thread nobody waits for: answers come later and
// once, addresses are answered without a lookup, a name that cannot be
// asked fails at once, and a cancel (or the owner's end) drops the answer.
// Names come from the hosts file only: no name server is asked here.
#include "platform/net/HostLookup.h"

#include "TestSupport.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <memory>

using plenvix::test::spin;
using plenvix::test::waitFor;

namespace {

struct Answers {
    int count = 0;
    QList<QHostAddress> addresses;
    QString error;
    HostLookup::Done done()
    {
        return [this](const QList<QHostAddress>& a, const QString& e) {
            ++count;
            addresses = a;
            error = e;
        };
    }
};

} // namespace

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
