// The phone and network information screen on a cellular connection: the
// NetworkManager stand-in reports a cellular data connection and a fake
// ModemManager on the same private bus serves the modem, so the network
// section has three rows with the technology name the modem reports.
#include "../ui/PhoneInformationSupport.h"
#include "FakeModemManager.h"

#include "platform/telephony/ModemManagerSource.h"

using namespace plenvix::test;

namespace {
class PhoneInformationCellular : public PhoneInformationFixture {};
} // namespace

TEST_F(PhoneInformationCellular, CellularSectionShowsTheModemTechnology)
{
    QString why;
    if (!FakeModemManager::available(&why))
        GTEST_SKIP() << why.toStdString();
    FakeModemManager modem;
    ASSERT_TRUE(modem.start(nm.bus().address(), QStringLiteral("lte"), &why)) << why.toStdString();
    ASSERT_TRUE(nm.activateCellular(&why)) << why.toStdString();
    ASSERT_TRUE(nm.setGlobalState(70, &why)) << why.toStdString();
    ASSERT_EQ(NQInternetReachability::reachabilityForInternetConnection().currentReachabilityStatus(), 2);
    useSource(std::make_unique<ModemManagerSource>(nm.bus().address(), 200));
    ASSERT_TRUE(waitFor([this] { return parser->cellArray().has_value(); }, 10000));

    showScreen();
    EXPECT_FALSE(screen->isWifiLayout());
    const Rows network = rows(1);
    ASSERT_EQ(network.size(), 3);
    EXPECT_EQ(network[0], (QPair<QString, QString>{"网络类型", "LTE"}));
    EXPECT_EQ(network[1], (QPair<QString, QString>{"内部IP", NQAttachmentTableViewController::cellIPAddress()}));
    EXPECT_EQ(network[2], (QPair<QString, QString>{"外部IP", "..."}));
    screen.reset();
    modem.stop();
}
