// The recorded cell feed: line format, replay order and timing, unreadable
// lines, and the service that hands its updates on.
#include "QtGTestPrinters.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/telephony/CellMonitorKeys.h"
#include "platform/telephony/CellMonitorService.h"
#include "platform/telephony/RecordedFeedSource.h"
#include "platform/telephony/TelephonyNetworkInfo.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <functional>

using plenvix::test::waitFor;

namespace {

// Writes a feed file into the test home directory, replacing one of the same name, and returns its
// path. The QFile closes on return, which flushes the text before a feed source opens it.
QString writeFeed(const QString& name, const QByteArray& text)
{
    const QString path = plenvix::test::homeDir() + QLatin1Char('/') + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text);
    return path;
}

// One cell object to be spliced into a "cells" array. It holds both whole numbers and a fraction,
// so that the tests can tell how each kind is converted.
const QByteArray kServingLte =
    R"({"kCTCellMonitorCellType":"kCTCellMonitorCellTypeServing","kCTCellMonitorCellRadioAccessTechnology":"kCTCellMonitorRadioAccessTechnologyLTE","kCTCellMonitorRSRP":-95,"kCTCellMonitorRSRQ":-10.5,"kCTCellMonitorCellId":27439044})";

} // namespace

TEST(RecordedFeed, ParsesALine)
{
    // The time is given in seconds and kept in milliseconds: 1.5 becomes 1500.
    const auto e = RecordedFeedSource::parseLine(
        "{\"t\":1.5,\"cells\":[" + kServingLte + "],\"signal\":-92,"
        "\"carrier\":{\"name\":\"中国电信\",\"mcc\":\"460\",\"mnc\":\"11\"},\"rat\":\"CTRadioAccessTechnologyLTE\"}");
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->atMs, 1500);
    ASSERT_TRUE(e->reading.hasCells);
    ASSERT_EQ(e->reading.cells.size(), 1);
    const QVariantMap c = e->reading.cells.at(0).toMap();
    // JSON has a single number type, so the parser has to choose: -95 must become an int while
    // -10.5 keeps its fraction.
    EXPECT_EQ(c.value(CellKeys::RSRP).typeId(), QMetaType::Int) << "whole numbers come back as int";
    EXPECT_EQ(c.value(CellKeys::RSRP), -95);
    EXPECT_EQ(c.value(CellKeys::RSRQ), -10.5);
    EXPECT_EQ(e->reading.rawSignal, -92);
    ASSERT_TRUE(e->reading.carrier.has_value());
    EXPECT_EQ(e->reading.carrier->carrierName, QStringLiteral("中国电信"));
    EXPECT_EQ(e->reading.carrier->mobileNetworkCode, QStringLiteral("11"));
    EXPECT_EQ(e->reading.radioAccessTechnology, RadioTech::LTE);
}

TEST(RecordedFeed, LineVariantsAndRejects)
{
    // No cells, no carrier, no time: an update without cell information.
    auto e = RecordedFeedSource::parseLine("{}");
    ASSERT_TRUE(e.has_value());
    EXPECT_FALSE(e->reading.hasCells);
    EXPECT_FALSE(e->reading.carrier.has_value());
    // -1 marks a line without a time. It cannot be mistaken for a recorded one, since negative
    // times are rejected below.
    EXPECT_EQ(e->atMs, -1);
    // An explicit null counts the same as a missing key and does not make the line unreadable.
    e = RecordedFeedSource::parseLine("{\"cells\":null,\"carrier\":null}");
    ASSERT_TRUE(e.has_value());
    EXPECT_FALSE(e->reading.hasCells);
    e = RecordedFeedSource::parseLine("{\"cells\":[]}");
    ASSERT_TRUE(e.has_value());
    EXPECT_TRUE(e->reading.hasCells) << "an empty array is an array";

    // In order: no JSON, a top level that is no object, a negative time, a time that is text,
    // cells that are no array, a cell that is no object, and a time that is a valid number but far
    // too large to be held in 64-bit milliseconds.
    for (const QByteArray& bad : {QByteArray("not json"), QByteArray("[1,2]"), QByteArray("{\"t\":-1}"),
                                  QByteArray("{\"t\":\"soon\"}"), QByteArray("{\"cells\":{}}"),
                                  QByteArray("{\"cells\":[1]}"), QByteArray("{\"t\":1e300}")})
        EXPECT_FALSE(RecordedFeedSource::parseLine(bad).has_value()) << bad.constData();
}

TEST(RecordedFeed, ReplaysInOrderAtRecordedTimesAndSkipsBadLines)
{
    // Seven lines give four entries and one skipped line. The # comment and the blank line are
    // passed over without being counted; only "garbage" is. The last two entries test the timing
    // rules: one has no time, the other a time earlier than the line before it.
    const QString path = writeFeed(QStringLiteral("feed.jsonl"),
                                   "# a walk\n"
                                   "{\"t\":0,\"cells\":[],\"signal\":-80}\n"
                                   "\n"
                                   "garbage\n"
                                   "{\"t\":0.3,\"cells\":[" + kServingLte + "],\"signal\":-81}\n"
                                   "{\"cells\":[],\"signal\":-82}\n"
                                   "{\"t\":0.1,\"cells\":[],\"signal\":-83}\n");
    RecordedFeedSource feed(path);
    ASSERT_TRUE(feed.load());
    EXPECT_EQ(feed.entryCount(), 4);
    EXPECT_EQ(feed.skippedLines(), 1);

    QList<int> levels;
    QList<qint64> times;
    QElapsedTimer clock;
    QObject::connect(&feed, &CellFeedSource::reading, [&](const CellReading& r) {
        levels << r.rawSignal;
        times << clock.elapsed();
    });
    // Started before the feed, so a measured time cannot fall short of the feed's own and the
    // lower bound of 300 ms holds.
    clock.start();
    feed.start();
    EXPECT_TRUE(levels.isEmpty()) << "updates come from the event loop, not from start()";
    ASSERT_TRUE(waitFor([&] { return !levels.isEmpty(); }));
    EXPECT_EQ(levels.first(), -80) << "the line at t=0 plays first";
    ASSERT_TRUE(waitFor([&] { return feed.finished(); }));
    // File order wins over time: the line without a time follows -81, and the one at 0.1 s still
    // plays last although -81 was recorded at 0.3 s.
    EXPECT_EQ(levels, (QList<int>{-80, -81, -82, -83}));
    EXPECT_GE(times.at(1), 300) << "played no earlier than recorded";
    EXPECT_GE(times.at(3), times.at(1)) << "an earlier time plays right after the line before";
}

TEST(RecordedFeed, MissingFileSaysWhy)
{
    RecordedFeedSource feed(plenvix::test::homeDir() + QStringLiteral("/nope.jsonl"));
    EXPECT_FALSE(feed.load());
    EXPECT_FALSE(feed.error().isEmpty());
    // A failed load leaves the source without entries, so it may still be started and counts as
    // finished straight away.
    feed.start(); // nothing to play, nothing breaks
    EXPECT_TRUE(feed.finished());
    QCoreApplication::processEvents();
}

TEST(RecordedFeed, ServiceKeepsTheLastArrayAndTheTelephonyInfo)
{
    // The telephony info is a shared instance, so whatever an earlier test left in it is cleared
    // first.
    TelephonyNetworkInfo::sharedInstance().clear();
    const QString path = writeFeed(QStringLiteral("svc.jsonl"),
                                   "{\"t\":0,\"cells\":[" + kServingLte + "],\"signal\":-90,"
                                   "\"carrier\":{\"name\":\"X\",\"mcc\":\"460\",\"mnc\":\"03\"},\"rat\":\"CTRadioAccessTechnologyLTE\"}\n"
                                   "{\"t\":0.05}\n");
    // The variable only has to be set while the service is constructed, because the source is
    // chosen there. It is removed right after, so that it cannot reach other tests, and the
    // service keeps its recorded feed.
    qputenv("PLENVIX_CELL_FEED", path.toUtf8());
    CellMonitorService service;
    qunsetenv("PLENVIX_CELL_FEED");
    EXPECT_EQ(service.sourceName(), QStringLiteral("recorded feed"));

    QList<std::optional<QVariantList>> copies;
    QList<int> strengths;
    // The values are read inside the signal handler, which requires the service to have stored the
    // new reading before it emits. Reading them after the wait would show the second update only.
    QObject::connect(&service, &CellMonitorService::cellMonitorUpdate, [&] {
        copies << service.copyCellInfo();
        strengths << service.signalStrength();
    });
    service.start();
    ASSERT_TRUE(waitFor([&] { return copies.size() == 2; }));
    ASSERT_TRUE(copies.at(0).has_value());
    EXPECT_EQ(copies.at(0)->size(), 1);
    EXPECT_EQ(strengths.at(0), -90);
    // An update without cells replaces the stored array with nothing; the earlier array is not
    // carried over.
    EXPECT_FALSE(copies.at(1).has_value()) << "the second update carries no cells";
    // The second line has no SIM and no service.
    EXPECT_FALSE(TelephonyNetworkInfo::sharedInstance().subscriberCellularProvider().has_value());
    EXPECT_TRUE(TelephonyNetworkInfo::sharedInstance().currentRadioAccessTechnology().isNull());
}

TEST(RecordedFeed, SettingSelectsTheFeedWhenTheEnvironmentDoesNot)
{
    const QString path = writeFeed(QStringLiteral("setting.jsonl"), "{\"t\":0,\"cells\":[]}\n");
    // The value comes first and the key second.
    UserDefaults::standard().setString(path, CellMonitorService::FeedSettingKey);
    auto source = CellMonitorService::createConfiguredSource();
    // Removed before the checks, so a failed ASSERT cannot leave the setting behind for other
    // tests. The source already created keeps its path.
    UserDefaults::standard().removeObject(CellMonitorService::FeedSettingKey);
    auto* feed = dynamic_cast<RecordedFeedSource*>(source.get());
    ASSERT_NE(feed, nullptr);
    EXPECT_EQ(feed->path(), path);
    // With neither the setting nor the environment variable present, the choice falls to
    // ModemManager.
    EXPECT_EQ(CellMonitorService::createConfiguredSource()->name(), QStringLiteral("ModemManager"));
}

TEST(RecordedFeed, ServiceWithoutSourceIsAPhoneWithoutCellularData)
{
    // A null source is a valid state: start and stop can both be called, the cell array is absent
    // rather than empty, and the signal reads 0.
    CellMonitorService service(nullptr);
    service.start();
    EXPECT_FALSE(service.copyCellInfo().has_value());
    EXPECT_EQ(service.signalStrength(), 0);
    EXPECT_TRUE(service.sourceName().isEmpty());
    service.stop();
}

TEST(RecordedFeed, DemoFeedOfTheRepositoryLoads)
{
    // Reads the demo file from the source tree, so the count below has to follow when a line is
    // added to or removed from that file.
    RecordedFeedSource feed(plenvix::test::sourcePath(QStringLiteral("scripts/peers/cell-feed-demo.jsonl")));
    ASSERT_TRUE(feed.load()) << feed.error();
    EXPECT_EQ(feed.entryCount(), 4);
    EXPECT_EQ(feed.skippedLines(), 0);
}
