// The diagnosis results screen: one section per result block and one row per
// line, in the order of the list it was handed; the very list is kept, so a
// block added before the table loads is shown.
#include "WaitFor.h"
#include "UserInput.h"

#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"
#include "ui/reports/NQAnalyzerDisplayTableViewController.h"

#include <gtest/gtest.h>

#include <QLabel>

using plenvix::test::waitFor;

namespace {

using Sections = QList<QStringList>;

// What the table shows, section by section.
Sections shownSections(TableView* table)
{
    Sections shown;
    for (int s = 0; s < table->numberOfSections(); ++s) {
        QStringList lines;
        for (int r = 0; r < table->numberOfRowsInSection(s); ++r) {
            TableViewCell* cell = table->cellForRowAtIndexPath({s, r});
            // A row without a cell leaves a marker instead of being skipped, so the later lines
            // keep their positions and the comparison with the expected list fails at that row.
            lines << (cell ? cell->textLabel()->text() : QStringLiteral("<no cell>"));
        }
        shown << lines;
    }
    return shown;
}

// Holds one screen on display for the length of a test scope. Members are destroyed in reverse
// order, so the window goes first, while this struct still holds its own reference to the screen.
struct ShownScreen {
    std::shared_ptr<NQAnalyzerDisplayTableViewController> screen =
        std::make_shared<NQAnalyzerDisplayTableViewController>();
    Window window;

    explicit ShownScreen(const std::shared_ptr<Sections>& list)
    {
        // The list is set before the window is shown, because the table takes its sections from it
        // when it loads.
        screen->setDataAnalyzerArray(list);
        window.setRootViewController(std::make_shared<NavigationController>(screen));
        window.makeKeyAndVisible();
    }
};

struct DisplayCase {
    const char* name;
    Sections sections;
};

} // namespace

TEST(NQAnalyzerDisplayTableViewController, ShowsEachBlockAsASectionInOrder)
{
    const Sections fourBlocks = {
        {"网络测速测试诊断", "目标:测速服务器", "当前网络:WIFI"},
        {"Ping测试诊断", "目标:127.0.0.1", "平均时延:0.1ms", "丢包率:0%"},
        {"DNS测试诊断", "解析地址:127.0.0.1"},
        {"路由路径测试诊断", "1 127.0.0.1 1ms"},
    };
    const QList<DisplayCase> cases = {
        {"empty list", {}},
        {"a session without result lines shows its heading only", {{"网络测速测试诊断", "目标:a", "当前网络:4G"}, {"DNS测试诊断"}}},
        {"own block then ping, DNS and traceroute in finishing order", fourBlocks},
    };
    for (const DisplayCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The screen gets its own copy of the case's list, so the expectation below compares
        // against data the screen cannot reach.
        ShownScreen shown(std::make_shared<Sections>(c.sections));
        ASSERT_TRUE(waitFor([&] { return shown.screen->isAppeared(); }));
        EXPECT_EQ(shownSections(shown.screen->tableView()), c.sections);
        // This is also asked for the empty list, where section 0 does not exist; an empty title is
        // expected there too.
        EXPECT_EQ(shown.screen->tableView()->headerTitleForSection(0), QString()) << "no header titles";
    }
}

TEST(NQAnalyzerDisplayTableViewController, KeepsTheVeryListItIsGiven)
{
    auto list = std::make_shared<Sections>(Sections{{"视频浏览测试诊断", "目标地址:a"}});
    auto screen = std::make_shared<NQAnalyzerDisplayTableViewController>();
    screen->setDataAnalyzerArray(list);
    // Comparing the pointers tells a shared list from an equal copy, which a comparison of the
    // contents would not.
    EXPECT_EQ(screen->dataAnalyzerArray().get(), list.get());

    // Blocks that the diagnosis adds before the table loads are shown.
    list->append(QStringList{"Ping测试诊断", "丢包率:100%"});
    Window window;
    window.setRootViewController(std::make_shared<NavigationController>(screen));
    window.makeKeyAndVisible();
    ASSERT_TRUE(waitFor([&] { return screen->isAppeared(); }));
    EXPECT_EQ(shownSections(screen->tableView()), *list);

    // It does not reload by itself; a tap on a row does nothing.
    list->append(QStringList{"DNS测试诊断"});
    // Section 1, row 1 is the "丢包率:100%" line of the block appended before loading. The list now
    // holds three blocks while the table still counts two, and the single controller on the stack
    // shows that the tap pushed nothing.
    EXPECT_TRUE(plenvix::test::clickRow(screen->tableView(), {1, 1}));
    EXPECT_EQ(screen->tableView()->numberOfSections(), 2);
    EXPECT_EQ(screen->navigationController()->viewControllers().size(), 1);
}

TEST(NQAnalyzerDisplayTableViewController, LongLinesGetTallerRows)
{
    auto list = std::make_shared<Sections>(
        Sections{{"路由路径测试诊断", "1", QString(200, QLatin1Char('x'))}});
    ShownScreen shown(list);
    ASSERT_TRUE(waitFor([&] { return shown.screen->isAppeared(); }));
    TableView* table = shown.screen->tableView();
    // Row 1 holds the single character "1" and keeps the table's default height; row 2 holds 200
    // characters without a space, so it has to grow even though there is no word boundary to wrap
    // at.
    const int shortRow = shown.screen->tableViewHeightForRowAtIndexPath(table, {0, 1});
    const int longRow = shown.screen->tableViewHeightForRowAtIndexPath(table, {0, 2});
    EXPECT_EQ(shortRow, table->rowHeight());
    EXPECT_GT(longRow, shortRow);
}
