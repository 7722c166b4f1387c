// The city picker offscreen: the province list of the application (sections
// and their index, in the file's order), the confirmation and its two
// kinds, what a confirmed choice stores and tells, the registration upload
// it starts when opened from the settings (against the test server
// stand-in) and not from the registration, and a missing or broken list.
#include "QtGTestPrinters.h"
#include "UserInput.h"
#include "../../integration/UploaderTestSupport.h"

#include "core/NQUtils.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/UIAnimation.h"
#include "platform/ui/Window.h"
#include "ui/reports/NQCityViewController.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>

using plenvix::test::spin;
using plenvix::test::waitFor;
using namespace uploadtest;

namespace {

// The opener: counts the picker's news.
class Opener : public ViewController, public NQCityViewControllerDelegate {
    Q_OBJECT
public:
    void NQCityChanges() override { ++changes; }
    int changes = 0;
};

class CityPickerTest : public StandInTest {
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        if (HasFatalFailure())
            return;
        UIAnimation::setAnimationsEnabled(false);
        dismissAlerts();
        for (const QString& key : {DefaultsKeys::PhoneLocationProv, DefaultsKeys::PhoneLocationCity})
            UserDefaults::standard().removeObject(key);
        opener = std::make_shared<Opener>();
        navigation = std::make_shared<NavigationController>(opener);
        window = std::make_unique<Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        ASSERT_TRUE(waitFor([this] { return opener->isAppeared(); }));
    }
    void TearDown() override
    {
        dismissAlerts();
        window.reset();
        navigation.reset();
        opener.reset();
        NQCityViewController::setProvincesPath(QString());
        NQCityViewController::setSystemVersionSource({});
        StandInTest::TearDown();
    }
    static void dismissAlerts()
    {
        for (AlertView* alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        waitFor([] { return AlertView::visibleAlerts().isEmpty(); }, 2000);
    }

    // Opens the picker the way its openers do.
    NQCityViewController* open(bool fromRegistration)
    {
        auto picker = std::make_shared<NQCityViewController>();
        picker->setTitle(QStringLiteral("归属地城市"));
        picker->setIsCommingRegister(fromRegistration);
        picker->setDelegate(opener.get());
        navigation->pushViewController(picker, true);
        EXPECT_TRUE(waitFor([&] { return picker->isAppeared(); }));
        return picker.get();
    }
    static AlertView* confirmation()
    {
        if (!waitFor([] { return AlertView::visibleAlerts().size() == 1; }))
            return nullptr;
        return AlertView::topAlert();
    }
    // The picker is gone and the opener shows again.
    bool closed() const { return navigation->viewControllers().size() == 1 && opener->isAppeared(); }

    std::shared_ptr<Opener> opener;
    std::shared_ptr<NavigationController> navigation;
    std::unique_ptr<Window> window;
};

} // namespace

// Section 0 is the stored home city; then one section per province, in the
// file's order. The index lists each initial once, in order of first
// appearance, and a title jumps to the first province with that initial.
TEST_F(CityPickerTest, ProvincesAndTheirIndexFollowTheFile)
{
    NQCityViewController* picker = open(false);
    TableView* table = picker->selfTableView();
    ASSERT_EQ(table->numberOfSections(), 32);
    EXPECT_EQ(table->headerTitleForSection(0), QStringLiteral("当前归属地"));
    ASSERT_EQ(table->numberOfRowsInSection(0), 1);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->textLabel()->text(), QStringLiteral("未知"));
    EXPECT_EQ(table->headerTitleForSection(1), QStringLiteral("北京市"));
    EXPECT_EQ(table->headerTitleForSection(31), QStringLiteral("新疆维吾尔自治区"));
    EXPECT_EQ(table->cellForRowAtIndexPath({3, 0})->textLabel()->text(), QStringLiteral("石家庄市"));
    EXPECT_EQ(picker->provIndexOriginal().size(), 32);
    EXPECT_EQ(table->sectionIndexTitles(),
              (QStringList{"当前", "B", "T", "H", "S", "N", "L", "J", "Z", "A", "F", "G", "C", "Y", "X", "Q"}));

    // Title -> section of the first province with it (山西 before 陕西,
    // 河北 before 黑龙江, 河南, 湖北, 湖南).
    const struct {
        const char* title;
        int section;
    } jumps[] = {{"H", 3}, {"S", 4}, {"J", 7}, {"X", 26}, {"Q", 29}, {"当前", 0}};
    for (const auto& jump : jumps) {
        const QString title = QString::fromUtf8(jump.title);
        EXPECT_TRUE(plenvix::test::clickSectionIndexTitle(table, int(table->sectionIndexTitles().indexOf(title))));
        const int top = table->headerViewForSection(jump.section)->y();
        EXPECT_EQ(table->verticalScrollBar()->value(), qMin(top, table->verticalScrollBar()->maximum())) << jump.title;
    }
}

// A city row asks first (newer systems: a confirmation with its own
// buttons; 8.0 and older: an alert with the picker as delegate, tag 100);
// "取消" stores nothing and keeps the picker; "确定" stores the choice,
// tells the opener and closes the picker. The current-city row asks nothing.
TEST_F(CityPickerTest, ConfirmationOfBothKindsStoresTheChoice)
{
    const struct {
        double version;
        bool newer;
    } systems[] = {{12.0, true}, {8.1, true}, {8.0, false}, {7.1, false}};
    for (const auto& system : systems) {
        NQCityViewController::setSystemVersionSource([v = system.version] { return v; });
        UserDefaults::standard().removeObject(DefaultsKeys::PhoneLocationCity);
        opener->changes = 0;
        NQCityViewController* picker = open(true);
        TableView* table = picker->selfTableView();

        EXPECT_TRUE(plenvix::test::clickRow(table, {0, 0}));
        spin(50);
        EXPECT_TRUE(AlertView::visibleAlerts().isEmpty()) << system.version;

        EXPECT_TRUE(plenvix::test::clickRow(table, {16, 1})); // 河南省, 开封市
        AlertView* alert = confirmation();
        ASSERT_NE(alert, nullptr) << system.version;
        EXPECT_EQ(alert->title(), QStringLiteral("设置归属地"));
        EXPECT_EQ(alert->message(), QStringLiteral("设置新的归属地为:河南省-开封市"));
        EXPECT_EQ(alert->buttonTitles(), (QStringList{QStringLiteral("取消"), QStringLiteral("确定")}));
        EXPECT_EQ(picker->alertController() == alert, system.newer) << system.version;
        EXPECT_EQ(alert->tag(), system.newer ? 0 : NQCityViewController::ConfirmTag) << system.version;
        EXPECT_EQ(alert->delegate() == picker, !system.newer) << system.version;
        EXPECT_TRUE(plenvix::test::clickAlertButton(alert, 0));
        spin(100);
        EXPECT_FALSE(closed()) << system.version;
        EXPECT_FALSE(UserDefaults::standard().hasKey(DefaultsKeys::PhoneLocationCity)) << system.version;
        EXPECT_EQ(opener->changes, 0);

        EXPECT_TRUE(plenvix::test::clickRow(table, {16, 1}));
        alert = confirmation();
        ASSERT_NE(alert, nullptr);
        EXPECT_TRUE(plenvix::test::clickAlertButton(alert, 1));
        EXPECT_EQ(NQUtils::getPhoneLocationProv(), QStringLiteral("河南省"));
        EXPECT_EQ(NQUtils::getPhoneLocationCity(), QStringLiteral("开封市"));
        EXPECT_FALSE(UserDefaults::standard().boolForKey(DefaultsKeys::PhoneLocationUpload));
        ASSERT_TRUE(waitFor([this] { return closed(); })) << system.version;
        EXPECT_EQ(opener->changes, 1) << system.version;
    }
}

// The confirmation answers the keys as the keyboard delivers them (to what
// has the focus): Escape is its 取消, Return its 确定. Once it is gone the
// keys reach the list again: End scrolls it to its end, Home back.
TEST_F(CityPickerTest, EscapeCancelsAndReturnConfirmsTheChoice)
{
    NQCityViewController::setSystemVersionSource([] { return 12.0; });
    NQCityViewController* picker = open(true);
    TableView* table = picker->selfTableView();
    const auto press = [this](Qt::Key key) {
        QWidget* target = window->focusWidget() ? window->focusWidget() : window.get();
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(target, &up);
    };
    EXPECT_TRUE(plenvix::test::clickRow(table, {16, 1}));
    ASSERT_NE(confirmation(), nullptr);
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitFor([] { return AlertView::visibleAlerts().isEmpty(); }));
    spin(100);
    EXPECT_FALSE(closed());
    EXPECT_FALSE(UserDefaults::standard().hasKey(DefaultsKeys::PhoneLocationCity));
    QScrollBar* bar = table->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    press(Qt::Key_End);
    EXPECT_EQ(bar->value(), bar->maximum()) << "End after the alert";
    press(Qt::Key_Home);
    EXPECT_EQ(bar->value(), 0);

    EXPECT_TRUE(plenvix::test::clickRow(table, {16, 1}));
    ASSERT_NE(confirmation(), nullptr);
    press(Qt::Key_Return);
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
    EXPECT_EQ(NQUtils::getPhoneLocationCity(), QStringLiteral("开封市"));
    EXPECT_TRUE(waitFor([this] { return closed(); }));
}

// From the settings a confirmed choice starts a registration upload (both
// record files reach the stand-in, the second with the new location), also
// when the same city is confirmed again; from the registration it does not.
TEST_F(CityPickerTest, OnlyTheSettingsChoiceStartsARegistrationUpload)
{
    auto choose = [this](bool fromRegistration) {
        NQCityViewController* picker = open(fromRegistration);
        EXPECT_TRUE(plenvix::test::clickRow(picker->selfTableView(), {11, 0})); // 浙江省, 杭州市
        AlertView* alert = confirmation();
        ASSERT_NE(alert, nullptr);
        EXPECT_TRUE(plenvix::test::clickAlertButton(alert, 1));
        ASSERT_TRUE(waitFor([this] { return closed(); }));
        ASSERT_TRUE(uploader().waitForIdle(30000));
        spin(100);
    };
    ASSERT_NO_FATAL_FAILURE(choose(true));
    EXPECT_TRUE(uploads().empty());

    ASSERT_NO_FATAL_FAILURE(choose(false));
    ASSERT_EQ(uploads().size(), 2u);
    const auto rcity = server->store().linesWithTag("RCITY");
    ASSERT_EQ(rcity.size(), 1u);
    EXPECT_NE(rcity.front().text.find(NQUtils::getHexString(QStringLiteral("杭州市")).toStdString()), std::string::npos);

    ASSERT_NO_FATAL_FAILURE(choose(false));
    EXPECT_EQ(uploads().size(), 4u);
    EXPECT_EQ(opener->changes, 3);
}

// Without a readable province list only the current city is offered.
TEST_F(CityPickerTest, MissingOrBrokenListLeavesTheCurrentCityOnly)
{
    NQUtils::setPhoneLocationProv(QStringLiteral("浙江省"), QStringLiteral("宁波市"), true, false);
    const QString broken = plenvix::test::homeDir() + QStringLiteral("/broken.plist");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<?xml version=\"1.0\"?><plist><array><dict><key>ProvinceName</key><string>浙江");
    file.close();
    for (const QString& path : {plenvix::test::homeDir() + QStringLiteral("/none.plist"), broken}) {
        NQCityViewController::setProvincesPath(path);
        NQCityViewController* picker = open(false);
        TableView* table = picker->selfTableView();
        EXPECT_EQ(table->numberOfSections(), 1) << path.toStdString();
        EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->textLabel()->text(), QStringLiteral("宁波市"));
        EXPECT_EQ(table->sectionIndexTitles(), QStringList{QStringLiteral("当前")});
        navigation->popViewControllerAnimated(false);
        ASSERT_TRUE(waitFor([this] { return closed(); }));
    }
}

#include "NQCityViewControllerTest.moc"
