// The network-type label: what it shows for the technology name and the
// reachability, its refresh on the cell-information notification, and its
// clean-up.
#include "ui/measure/widgets/NQNetWorkTypeLabel.h"

#include "WaitFor.h"

#include "platform/foundation/NotificationCenter.h"
#include "radio/NQCellMonitor.h"

#include <gtest/gtest.h>

#include <QImage>
#include <memory>

namespace {
// Radio and reachability as the test sets them; restored afterwards.
class NetWorkTypeLabelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sources are set on the class, not on one label, so they must be in place before a
        // test creates its label.
        NQNetWorkTypeLabel::setTechnologyNameSource([this] {
            // Counts how often a label asks for the name, which lets the tests tell the moment of
            // reading from the moment of showing.
            ++reads;
            return name;
        });
        NQNetWorkTypeLabel::setReachabilitySource([this] { return reachability; });
    }
    void TearDown() override
    {
        // Both lambdas capture this fixture and are held outside it, so they have to be replaced
        // before the fixture is destroyed.
        NQNetWorkTypeLabel::setTechnologyNameSource({});
        NQNetWorkTypeLabel::setReachabilitySource({});
    }

    QString name;
    // Starts as mobile data because Wi-Fi would replace any technology name with "WIFI".
    NetworkReachability reachability = NetworkReachability::ReachableViaWWAN;
    int reads = 0;
};
} // namespace

TEST_F(NetWorkTypeLabelTest, ShowsTheTechnologyOrWifi)
{
    struct Case {
        const char* technology;
        NetworkReachability reach;
        const char* shown;
    } cases[] = {
        {"LTE", NetworkReachability::ReachableViaWWAN, "LTE"},
        {"UMTS", NetworkReachability::ReachableViaWWAN, "UMTS"},
        {"GSM", NetworkReachability::NotReachable, "GSM"},
        {"", NetworkReachability::ReachableViaWWAN, ""},
        {"LTE", NetworkReachability::ReachableViaWiFi, "WIFI"},
        {"", NetworkReachability::ReachableViaWiFi, "WIFI"},
    };
    for (const Case& c : cases) {
        name = QString::fromLatin1(c.technology);
        reachability = c.reach;
        NQNetWorkTypeLabel label;
        // The text differs from every expected one, the empty one included, so a change proves
        // that the label filled itself even where the result is "".
        label.setText(QStringLiteral("placeholder"));
        // Filled shortly after creation, without a notification.
        EXPECT_TRUE(plenvix::test::waitFor([&] { return label.text() != "placeholder"; }, 5000)) << c.technology;
        EXPECT_EQ(label.text(), c.shown);
    }
}

TEST_F(NetWorkTypeLabelTest, RefreshesOnCellInformationAndTheLastUpdateWins)
{
    name = QStringLiteral("GSM");
    NQNetWorkTypeLabel label;
    ASSERT_TRUE(plenvix::test::waitFor([&] { return label.text() == "GSM"; }, 5000));
    // Taken after the first text has appeared, so the reads of the initial fill are not counted
    // below.
    const int readsBefore = reads;

    // The name is read when the notification comes; shown 0.1 s later.
    name = QStringLiteral("UMTS");
    NotificationCenter::defaultCenter().postNotification(NQCellMonitor::CellInfoNotification, QVariantList());
    // No event loop runs between the post and this check, so the label must read the name before
    // postNotification returns.
    EXPECT_EQ(reads, readsBefore + 1);
    name = QStringLiteral("LTE");
    NotificationCenter::defaultCenter().postNotification(NQCellMonitor::CellInfoNotification, QVariantList());
    // Set after the second post: if the label read the name when showing it instead of when
    // notified, this text would appear.
    name = QStringLiteral("not read");
    EXPECT_TRUE(plenvix::test::waitFor([&] { return label.text() == "LTE"; }, 5000));
    // Waits well past the 0.1 s delay, so a late "UMTS" update would have had time to overwrite
    // "LTE".
    plenvix::test::spin(300);
    EXPECT_EQ(label.text(), "LTE");

    // Another notification name is not observed.
    NotificationCenter::defaultCenter().postNotification(NQCellMonitor::SignalLengthNotification, QStringLiteral("-80"));
    // Still two reads, one for each cell-information post; the signal-length post added none.
    EXPECT_EQ(reads, readsBefore + 2);
}

TEST_F(NetWorkTypeLabelTest, DestroyedWithAnUpdatePendingStopsObserving)
{
    // Other objects may be observing too, so the test compares with this count and not with fixed
    // numbers.
    const int observers = NotificationCenter::defaultCenter().observerCount();
    name = QStringLiteral("LTE");
    auto label = std::make_unique<NQNetWorkTypeLabel>();
    label->resize(60, 20);
    EXPECT_EQ(NotificationCenter::defaultCenter().observerCount(), observers + 1);
    // Lets the initial fill finish first, so that the update pending at destruction is the one
    // from the notification below.
    ASSERT_TRUE(plenvix::test::waitFor([&] { return label->text() == "LTE"; }, 5000));
    QImage image(label->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    label->render(&image);

    NotificationCenter::defaultCenter().postNotification(NQCellMonitor::CellInfoNotification, QVariantList());
    // Destroyed before the event loop runs again, while the delayed text update is still
    // outstanding.
    label.reset();
    EXPECT_EQ(NotificationCenter::defaultCenter().observerCount(), observers);
    const int readsAfter = reads;
    NotificationCenter::defaultCenter().postNotification(NQCellMonitor::CellInfoNotification, QVariantList());
    // Runs the loop past the time the pending update was due. The read count must not move, since
    // the post above found no label to notify.
    plenvix::test::spin(300);
    EXPECT_EQ(reads, readsAfter);
}
