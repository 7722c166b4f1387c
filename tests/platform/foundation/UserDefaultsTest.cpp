/*
 * Checks UserDefaults against the one settings file that its shared object writes. The tests write
 * through that object, then call reload() to read the file again or open a separate QSettings on
 * the same path. Since object and file outlast each test, keys left behind by one could be met by
 * the next; fresh() clears the common ones, and tests that store other keys remove them
 * themselves. Change notifications come through the default NotificationCenter, on the thread that
 * made the change.
 */
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QSettings>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {
// Returns the shared object after removing the listed keys, so a value from an earlier test or run
// cannot decide the result. A test that stores a key not listed here has to remove it itself, as
// those with thread or registered keys do.
UserDefaults& fresh()
{
    UserDefaults& d = UserDefaults::standard();
    for (const char* key : {"T-Text", "T-Empty", "T-Chinese", "T-Bool", "T-Int", "T-Absent", "T-Removed"})
        d.removeObject(QString::fromLatin1(key));
    return d;
}
}

TEST(UserDefaults, TypedValuesRoundTripThroughTheFile)
{
    UserDefaults& d = fresh();
    d.setString(QStringLiteral("http://10.0.0.1:9901/hmu"), QStringLiteral("T-Text"));
    d.setString(QStringLiteral(""), QStringLiteral("T-Empty"));
    // An unquoted comma separates list items in the INI format of QSettings, so this text comes
    // back whole only if it is written quoted or escaped. It also checks that characters outside
    // Latin-1 survive the file.
    d.setString(QStringLiteral("广东省, 深圳市"), QStringLiteral("T-Chinese"));
    d.setBool(true, QStringLiteral("T-Bool"));
    // Larger than any 32-bit integer, whose unsigned limit is 4294967295, so a narrowing on the
    // way in or out would show.
    d.setInteger(5000000000LL, QStringLiteral("T-Int"));
    d.reload(); // read back from the file, not from memory

    EXPECT_EQ(d.stringForKey(QStringLiteral("T-Text")), QStringLiteral("http://10.0.0.1:9901/hmu"));
    EXPECT_TRUE(d.hasKey(QStringLiteral("T-Empty")));
    EXPECT_TRUE(d.stringForKey(QStringLiteral("T-Empty")).isEmpty());
    EXPECT_FALSE(d.stringForKey(QStringLiteral("T-Empty")).isNull()) << "a stored empty text is not an absent key";
    EXPECT_EQ(d.stringForKey(QStringLiteral("T-Chinese")), QStringLiteral("广东省, 深圳市"));
    EXPECT_TRUE(d.boolForKey(QStringLiteral("T-Bool")));
    EXPECT_EQ(d.integerForKey(QStringLiteral("T-Int")), 5000000000LL);

    // Replaces a stored true, so a false that was ignored instead of written would leave the old
    // answer.
    d.setBool(false, QStringLiteral("T-Bool"));
    EXPECT_FALSE(d.boolForKey(QStringLiteral("T-Bool")));
}

TEST(UserDefaults, AbsentKeysGiveNullFalseAndZero)
{
    UserDefaults& d = fresh();
    // Stored and then removed, this key must answer exactly like T-Absent, which was never set.
    d.setString(QStringLiteral("x"), QStringLiteral("T-Removed"));
    d.removeObject(QStringLiteral("T-Removed"));
    for (const char* key : {"T-Absent", "T-Removed"}) {
        const QString k = QString::fromLatin1(key);
        EXPECT_FALSE(d.hasKey(k));
        EXPECT_TRUE(d.stringForKey(k).isNull());
        EXPECT_FALSE(d.boolForKey(k));
        EXPECT_EQ(d.integerForKey(k), 0);
        EXPECT_FALSE(d.objectForKey(k).isValid());
    }
    // Setting an invalid value removes the key.
    d.setString(QStringLiteral("x"), QStringLiteral("T-Removed"));
    d.setObject(QVariant(), QStringLiteral("T-Removed"));
    EXPECT_FALSE(d.hasKey(QStringLiteral("T-Removed")));
}

TEST(UserDefaults, BooleansWrittenByOlderWritersAsText)
{
    // Plays the part of another writer on the same file, storing booleans as plain text that
    // setBool() did not produce.
    QSettings other(AppPaths::settingsFile(), QSettings::IniFormat);
    struct Case { const char* stored; bool expected; };
    // "YES" and "yes" both count as true, so case does not matter, and a stored empty text counts
    // as false.
    const Case cases[] = {{"YES", true}, {"yes", true}, {"true", true}, {"1", true}, {"NO", false},
                          {"false", false}, {"0", false}, {"", false}};
    UserDefaults& d = UserDefaults::standard();
    for (const Case& c : cases) {
        other.setValue(QStringLiteral("T-Bool"), QString::fromLatin1(c.stored));
        // Puts the text into the file before the reload, which would otherwise have nothing new to
        // read.
        other.sync();
        d.reload();
        EXPECT_EQ(d.boolForKey(QStringLiteral("T-Bool")), c.expected) << c.stored;
    }
}

TEST(UserDefaults, EveryWriteIsOnDiskAtOnce)
{
    UserDefaults& d = fresh();
    d.setString(QStringLiteral("13800138000"), QStringLiteral("T-Text"));
    d.setBool(true, QStringLiteral("T-Bool"));
    {
        // Opened without a synchronize() on the defaults first: the setters alone must have made
        // the values available here.
        QSettings other(AppPaths::settingsFile(), QSettings::IniFormat);
        EXPECT_EQ(other.value(QStringLiteral("T-Text")).toString(), QStringLiteral("13800138000"));
        EXPECT_TRUE(other.value(QStringLiteral("T-Bool")).toBool());
    }
    d.removeObject(QStringLiteral("T-Text"));
    // A new object, opened after the removal, so it cannot answer with what the one in the block
    // above had loaded.
    QSettings other(AppPaths::settingsFile(), QSettings::IniFormat);
    EXPECT_FALSE(other.contains(QStringLiteral("T-Text")));
}

// Setting what is already stored, also as read back from the file (where
// numbers and booleans come back as text), neither writes the file nor
// tells the observers; a change does both.
TEST(UserDefaults, SettingTheStoredValueAgainWritesAndPostsNothing)
{
    UserDefaults& d = fresh();
    d.setString(QStringLiteral("203.0.113.7"), QStringLiteral("T-Text"));
    d.setBool(true, QStringLiteral("T-Bool"));
    d.setInteger(42, QStringLiteral("T-Int"));
    d.reload();
    QStringList posted;
    QObject observer;
    // Added after the first values were set, so the list collects only what the calls below post.
    // Observer and writer share this thread, so the posts arrive before each setter returns and no
    // event loop is needed.
    NotificationCenter::defaultCenter().addObserver(&observer, UserDefaults::DidChangeNotification,
                                                    [&](const Notification& n) {
                                                        posted << n.userInfo.value(QStringLiteral("key")).toString();
                                                    });
    const QByteArray file = QFile::encodeName(AppPaths::settingsFile());
    // The struct keyword is required, because stat is also the name of the function called next.
    struct stat before {};
    ASSERT_EQ(::stat(file.constData(), &before), 0);
    for (int round = 0; round < 3; ++round) {
        d.setString(QStringLiteral("203.0.113.7"), QStringLiteral("T-Text"));
        d.setBool(true, QStringLiteral("T-Bool"));
        d.setInteger(42, QStringLiteral("T-Int"));
        // Removing a key that is not there changes nothing either, so it must be just as silent.
        d.removeObject(QStringLiteral("T-Absent"));
    }
    struct stat after {};
    ASSERT_EQ(::stat(file.constData(), &after), 0);
    // Two ways of writing are watched: a file replaced by a new one gets another inode, and one
    // rewritten in place gets another modification time, compared here by its nanoseconds.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_TRUE(posted.isEmpty()) << posted.join(' ').toStdString();

    d.setInteger(43, QStringLiteral("T-Int"));
    d.setBool(false, QStringLiteral("T-Bool"));
    // One entry for each real change, in the order the setters were called; the twelve calls in
    // the loop added none.
    EXPECT_EQ(posted, (QStringList{QStringLiteral("T-Int"), QStringLiteral("T-Bool")}));
    d.reload();
    EXPECT_EQ(d.integerForKey(QStringLiteral("T-Int")), 43);
    EXPECT_FALSE(d.boolForKey(QStringLiteral("T-Bool")));
    // The default center outlives this test, while the handler refers to the local list, so the
    // observer is taken off before that list goes.
    NotificationCenter::defaultCenter().removeObserver(&observer);
}

TEST(UserDefaults, ConcurrentWritersAndReadersLoseNothing)
{
    UserDefaults& d = fresh();
    constexpr int kThreads = 8;
    constexpr int kKeys = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&d, t] {
            // Each thread writes keys of its own, so it must read back its own value at once,
            // whatever the others do. With 8 threads and 25 keys each, 200 values end up in the
            // file.
            for (int i = 0; i < kKeys; ++i) {
                const QString key = QStringLiteral("T-Thread-%1-%2").arg(t).arg(i);
                // Unique to its key, because i stays below 1000: thread 3 stores 3007 under its
                // key 7. A value that landed under another key would be noticed.
                d.setInteger(t * 1000 + i, key);
                EXPECT_EQ(d.integerForKey(key), t * 1000 + i);
                // The result does not matter; the call adds reads of a key that all the threads
                // share.
                d.boolForKey(QStringLiteral("T-Bool"));
            }
        });
    for (auto& th : threads)
        th.join();
    // Drops what is held in memory, so the loop below finds a write that was lost on its way to
    // the file.
    d.reload();
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kKeys; ++i) {
            const QString key = QStringLiteral("T-Thread-%1-%2").arg(t).arg(i);
            EXPECT_EQ(d.integerForKey(key), t * 1000 + i) << key.toStdString();
            // fresh() does not know these keys, so they are removed here.
            d.removeObject(key);
        }
}

TEST(UserDefaults, RegisteredDefaultsAnswerUntilAValueIsStoredAndAreNeverWritten)
{
    UserDefaults& d = fresh();
    d.registerDefaults({{QStringLiteral("T-Registered"), QStringLiteral("Mozilla/5.0 (test)")},
                        {QStringLiteral("T-RegisteredFlag"), true}});
    EXPECT_EQ(d.stringForKey(QStringLiteral("T-Registered")), QStringLiteral("Mozilla/5.0 (test)"));
    EXPECT_EQ(d.objectForKey(QStringLiteral("T-Registered")).toString(), QStringLiteral("Mozilla/5.0 (test)"));
    EXPECT_TRUE(d.boolForKey(QStringLiteral("T-RegisteredFlag")));
    // hasKey() speaks only of stored values, so a caller can still tell a registered answer from
    // one that was set.
    EXPECT_FALSE(d.hasKey(QStringLiteral("T-Registered"))) << "nothing stored";
    d.synchronize();
    // Looked up after synchronize(), the point at which a default mistaken for a stored value
    // would have reached the file.
    EXPECT_FALSE(QSettings(AppPaths::settingsFile(), QSettings::IniFormat).contains(QStringLiteral("T-Registered")));

    // A stored value wins; once it is removed the registered one answers again.
    d.setString(QStringLiteral("stored"), QStringLiteral("T-Registered"));
    EXPECT_EQ(d.stringForKey(QStringLiteral("T-Registered")), QStringLiteral("stored"));
    d.removeObject(QStringLiteral("T-Registered"));
    EXPECT_EQ(d.stringForKey(QStringLiteral("T-Registered")), QStringLiteral("Mozilla/5.0 (test)"));
    d.registerDefaults({{QStringLiteral("T-Registered"), QStringLiteral("again")}});
    // The stored value was removed above, so the answer comes from the registered defaults.
    EXPECT_EQ(d.stringForKey(QStringLiteral("T-Registered")), QStringLiteral("again")) << "a later registration replaces";
}
