// The XML property-list reader: every value type, nesting, and the files it
// refuses whole (with a reason) instead of returning part of them.
#include "QtGTestPrinters.h"

#include "platform/foundation/PropertyList.h"

#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>
#include <gtest/gtest.h>

namespace {
// Wraps a fragment in a complete header and plist element, so a case has to spell out only its
// root value. The fragment goes in unchecked: an empty one gives a plist without a value, and two
// elements side by side give two roots.
QByteArray plist(const QByteArray& root)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n"
        + root + "\n</plist>\n";
}
} // namespace

TEST(PropertyList, ValuesOfEveryTypeInNestedContainers)
{
    const QVariant value = PropertyList::readData(plist(R"(<array>
  <dict>
    <key>ProvinceName</key><string>河北省 &amp; 天津</string>
    <key>PINYIN</key><string>hebei</string>
    <key>cities</key><array><dict><key>CityName</key><string>石家庄市</string></dict></array>
    <key>count</key><integer>-42</integer>
    <key>ratio</key><real>0.25</real>
    <key>on</key><true/>
    <key>off</key><false/>
    <key>when</key><date>2015-03-04T05:06:07Z</date>
    <key>bytes</key><data>
      aGVs
      bG8=
    </data>
    <key>empty</key><string></string>
  </dict>
  <array/>
</array>)"));
    // Checked before toList(), which turns a value of another type into an empty list and would
    // hide what was really read.
    ASSERT_EQ(value.typeId(), QMetaType::QVariantList);
    const QVariantList list = value.toList();
    ASSERT_EQ(list.size(), 2);
    const QVariantMap province = list[0].toMap();
    EXPECT_EQ(province.value("ProvinceName").toString(), QStringLiteral("河北省 & 天津"));
    EXPECT_EQ(province.value("PINYIN").toString(), QStringLiteral("hebei"));
    // value(0) gives an invalid QVariant when the list is empty, so a missing city fails this
    // comparison instead of reading out of bounds.
    EXPECT_EQ(province.value("cities").toList().value(0).toMap().value("CityName").toString(), QStringLiteral("石家庄市"));
    EXPECT_EQ(province.value("count").toLongLong(), -42);
    EXPECT_DOUBLE_EQ(province.value("ratio").toDouble(), 0.25);
    // The type is checked as well, since toBool() would also accept the text "true".
    EXPECT_EQ(province.value("on").typeId(), QMetaType::Bool);
    EXPECT_TRUE(province.value("on").toBool());
    EXPECT_FALSE(province.value("off").toBool());
    // The Z at the end of the date means UTC. Read as local time, it would be another instant
    // wherever the zone is not at UTC.
    EXPECT_EQ(province.value("when").toDateTime(), QDateTime(QDate(2015, 3, 4), QTime(5, 6, 7), Qt::UTC));
    // The base64 is split over two indented lines: "aGVs" gives "hel" and "bG8=" gives "lo", so
    // the white space around them must not count as data.
    EXPECT_EQ(province.value("bytes").toByteArray(), QByteArray("hello"));
    // An absent key would also give an empty toString(); the type shows that the empty element was
    // kept as a text.
    EXPECT_EQ(province.value("empty").typeId(), QMetaType::QString);
    EXPECT_TRUE(list[1].toList().isEmpty());
}

// A broken or foreign file gives no value at all, and says why.
TEST(PropertyList, RefusedDocumentsGiveNoValueAndAReason)
{
    QByteArray deep;
    // Counts from 0 up to and including MaxDepth + 1, which makes MaxDepth + 2 arrays, two more
    // than the constant.
    for (int i = 0; i <= PropertyList::MaxDepth + 1; ++i)
        deep += "<array>";
    // Closes as many arrays as were opened, so the XML is well formed and its depth is the only
    // reason left to refuse it.
    for (int i = 0; i <= PropertyList::MaxDepth + 1; ++i)
        deep += "</array>";
    const struct {
        const char* name;
        QByteArray document;
    } cases[] = {
        {"cut off", plist("<array><dict><key>a</key><string>b").left(120)},
        {"not a plist", "<?xml version=\"1.0\"?><html><body/></html>"},
        {"empty plist", plist("")},
        {"two roots", plist("<string>a</string><string>b</string>")},
        {"key without value", plist("<dict><key>a</key></dict>")},
        {"value without key", plist("<dict><string>a</string></dict>")},
        {"bad integer", plist("<integer>12a</integer>")},
        {"bad real", plist("<real>x</real>")},
        {"bad date", plist("<date>yesterday</date>")},
        {"bad data", plist("<data>!!!</data>")},
        {"unknown type", plist("<set><string>a</string></set>")},
        {"element in a string", plist("<string>a<b/></string>")},
        {"text in an array", plist("<array>loose</array>")},
        {"nested too deeply", plist(deep)},
        {"not XML", "just text"},
    };
    for (const auto& c : cases) {
        // Made anew for each case, so a reason left by the previous document cannot pass for this
        // one's.
        QString error;
        const QVariant value = PropertyList::readData(c.document, &error);
        EXPECT_FALSE(value.isValid()) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
    }
    QString error;
    EXPECT_FALSE(PropertyList::readFile(QStringLiteral("/nonexistent/Provinces.plist"), &error).isValid());
    // The reason has to name the path, so that whoever reads the message knows which file could
    // not be read.
    EXPECT_TRUE(error.contains(QStringLiteral("/nonexistent/Provinces.plist"))) << error;
}
