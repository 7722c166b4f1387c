// The phone and network information screen over a NetworkManager stand-in
// on a private bus: the sections and rows on Wi-Fi, the outer address shown
// only when it looks like one, the refresh that stops once the address is
// known or when the screen goes out of sight, and the address row that
// opens the position map.
#include "../PhoneInformationSupport.h"
#include "UserInput.h"

#include "core/DeviceInfo.h"
#include "platform/foundation/AppInfo.h"
#include "radio/NQPositionProvider.h"
#include "ui/reports/NQSoftwareVersion.h"

#include <mutex>

using plenvix::test::spin;
using plenvix::test::waitFor;

namespace {
class PhoneInformation : public PhoneInformationFixture {
protected:
    // One refresh as a timer tick runs it, waited for until its reload.
    void tick(const QString& expectedOuter)
    {
        screen->needUpdateData();
        EXPECT_TRUE(waitFor([&] { return detail(1, QStringLiteral("外部IP")) == expectedOuter; }, 5000))
            << detail(1, QStringLiteral("外部IP")).toStdString();
    }
};
} // namespace

// On Wi-Fi the network section has four rows: "WIFI", the network name in
// lower case, the inner and the outer address; the other sections follow.
TEST_F(PhoneInformation, WiFiSectionsAndRows)
{
    QString error;
    ASSERT_TRUE(nm.joinWiFi(QStringLiteral("Plenvix-LAB 实验室"), QStringLiteral("AA:BB:CC:DD:EE:31"), &error))
        << error.toStdString();
    ASSERT_TRUE(nm.setGlobalState(70, &error)) << error.toStdString();
    showScreen();
    TableView* table = screen->tableView();
    ASSERT_EQ(table->numberOfSections(), 4);
    EXPECT_EQ(table->headerTitleForSection(0), QStringLiteral("坐标位置信息"));
    EXPECT_EQ(table->headerTitleForSection(1), QStringLiteral("无线环境信息"));
    EXPECT_EQ(table->headerTitleForSection(2), QStringLiteral("软件信息"));
    EXPECT_EQ(table->headerTitleForSection(3), QStringLiteral("手机信息"));

    // No position fix: the texts around the values stay.
    const Rows position = rows(0);
    ASSERT_EQ(position.size(), 2);
    EXPECT_TRUE(position[0].first.startsWith(QStringLiteral("经度:"))) << position[0].first.toStdString();
    EXPECT_TRUE(position[0].first.contains(QStringLiteral("  纬度:")));
    EXPECT_EQ(position[1].first, QStringLiteral("地址:"));
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->accessoryType(), TableViewCell::Accessory::DisclosureIndicator);

    EXPECT_TRUE(screen->isWifiLayout());
    const Rows network = rows(1);
    ASSERT_EQ(network.size(), 4);
    EXPECT_EQ(network[0], (QPair<QString, QString>{"网络类型", "WIFI"}));
    EXPECT_EQ(network[1], (QPair<QString, QString>{"SSID", "plenvix-lab 实验室"}));
    EXPECT_EQ(network[2].first, QStringLiteral("内部IP"));
    EXPECT_EQ(network[3], (QPair<QString, QString>{"外部IP", "..."}));

    EXPECT_EQ(rows(2), (Rows{{"软件版本", DeviceInfo::getBuildVer() + QStringLiteral(".BU.DE")}}));
    // The same text as the settings row of that name.
    NQSoftwareVersion settingsRow;
    settingsRow.initData();
    EXPECT_EQ(rows(2).value(0), (QPair<QString, QString>{settingsRow.cellText(), settingsRow.cellDetailText()}));
    EXPECT_EQ(rows(3), (Rows{{"手机型号", AppInfo::deviceModel()}, {"OS版本", AppInfo::osVersion()}}));
    for (int section = 0; section < 4; ++section)
        for (int row = 0; row < table->numberOfRowsInSection(section); ++row)
            if (section != 0 || row != 1) {
                EXPECT_EQ(table->cellForRowAtIndexPath({section, row})->selectionStyle(),
                          TableViewCell::SelectionStyle::None);
            }

    // Only the address row reacts to a tap: it opens the position map.
    EXPECT_TRUE(plenvix::test::clickRow(table, {1, 0}));
    spin(50);
    EXPECT_EQ(navigation->viewControllers().size(), 1);
    EXPECT_TRUE(plenvix::test::clickRow(table, {0, 1}));
    ASSERT_TRUE(waitFor([this] { return navigation->viewControllers().size() == 2; }, 2000));
    EXPECT_TRUE(dynamic_cast<NQMapPositionViewController*>(navigation->topViewController()));
}

// The outer address shows when it has four characters or more; the refresh
// goes on while it has seven or fewer and stops after the tick that brought
// a longer one.
TEST_F(PhoneInformation, OuterAddressRulesAndTheEndOfTheRefresh)
{
    QString error;
    ASSERT_TRUE(nm.setGlobalState(70, &error)) << error.toStdString();
    showScreen();
    EXPECT_TRUE(screen->isUpdating());
    EXPECT_EQ(screen->updateTimer()->interval(), 2000);
    EXPECT_EQ(detail(1, QStringLiteral("外部IP")), QStringLiteral("..."));

    struct Step {
        const char* address;
        const char* shown;
        bool stillUpdating;
    };
    const Step steps[] = {
        {"1.2", "...", true},           // three characters: not shown
        {"1.2.", "1.2.", true},         // four: shown
        {"1.2.3.4", "1.2.3.4", true},   // seven: shown, refresh goes on
        {"10.2.3.4", "10.2.3.4", false} // eight: known, refresh ends
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.address);
        parser->setOUTERIP(QString::fromLatin1(step.address));
        tick(QString::fromLatin1(step.shown));
        EXPECT_EQ(screen->isUpdating(), step.stillUpdating);
    }
    // Values stay as they were once the refresh ended.
    parser->setOUTERIP(QStringLiteral("203.0.113.77"));
    spin(2500);
    EXPECT_EQ(detail(1, QStringLiteral("外部IP")), QStringLiteral("10.2.3.4"));
}

// The real timer drives the refresh; a screen pushed over it (the map) stops
// it for good, and coming back does not start it again.
TEST_F(PhoneInformation, TimerRefreshesUntilTheScreenGoesOutOfSight)
{
    showScreen();
    parser->setOUTERIP(QStringLiteral("1.2.3.4"));
    ASSERT_TRUE(waitFor([this] { return detail(1, QStringLiteral("外部IP")) == QStringLiteral("1.2.3.4"); }, 5000));
    EXPECT_TRUE(screen->isUpdating());

    EXPECT_TRUE(plenvix::test::clickRow(screen->tableView(), {0, 1}));
    ASSERT_TRUE(waitFor([this] { return navigation->viewControllers().size() == 2; }, 2000));
    EXPECT_FALSE(screen->isUpdating());
    navigation->popViewControllerAnimated(false);
    ASSERT_TRUE(waitFor([this] { return screen->isAppeared(); }, 2000));
    EXPECT_FALSE(screen->isUpdating());
    parser->setOUTERIP(QStringLiteral("198.51.100.23"));
    spin(2500);
    EXPECT_EQ(detail(1, QStringLiteral("外部IP")), QStringLiteral("1.2.3.4"));
}

namespace {
// A tracker whose position the test moves.
struct MovablePosition : NQPositionProvider {
    NQPositionSnapshot positionSnapshot() const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return position;
    }
    void moveTo(double latitude, double longitude, const QString& street)
    {
        std::lock_guard<std::mutex> lock(mutex);
        position.hasFix = true;
        position.latitude = latitude;
        position.longitude = longitude;
        position.PROV = QStringLiteral("浙江省");
        position.CITY = QStringLiteral("杭州市");
        position.STREET = street;
    }
    mutable std::mutex mutex;
    NQPositionSnapshot position;
};
} // namespace

// A minute of refreshes while the outer address stays unknown (30 ticks,
// each reloading the table and so redrawing the position rows) stores at
// most one signal snapshot, and the rows still show the position at
// drawing time.
TEST_F(PhoneInformation, OpenMinuteWithoutOuterAddressStoresNoSnapshotPerRedraw)
{
    useSource(nullptr);
    auto tracker = std::make_unique<MovablePosition>();
    MovablePosition* place = tracker.get();
    parser->setPositionProvider(std::move(tracker));
    place->moveTo(30.25, 120.125, QStringLiteral("文三路"));
    NQSignalData snapshots;
    const int before = snapshots.rowCount();
    showScreen();
    EXPECT_EQ(rows(0), (Rows{{"经度:120.12500  纬度:30.25000", ""}, {"地址:浙江省杭州市文三路", ""}}));
    // Each tick moves the phone; its reload shows the new position.
    for (int i = 1; i <= 60000 / NQAttachmentTableViewController::UpdateIntervalMs; ++i) {
        SCOPED_TRACE(i);
        place->moveTo(30.25, 120.125 + i / 64.0, QStringLiteral("天目山路%1号").arg(i));
        const QString expected = QStringLiteral("经度:%1  纬度:30.25000").arg(120.125 + i / 64.0, 0, 'f', 5);
        screen->needUpdateData();
        ASSERT_TRUE(waitFor([&] { return rows(0).value(0).first == expected; }, 5000)) << rows(0).value(0).first.toStdString();
        EXPECT_EQ(rows(0).value(1).first, QStringLiteral("地址:浙江省杭州市天目山路%1号").arg(i));
        EXPECT_EQ(detail(1, QStringLiteral("外部IP")), QStringLiteral("..."));
    }
    EXPECT_TRUE(screen->isUpdating());
    EXPECT_LE(snapshots.rowCount() - before, 1);
}
