// The single-choice list offscreen: its rows and checkmark, the order of
// report and checkmark, a delegate that does not listen, the room left for
// the complaint form's date picker, and an empty list.
#include "QtGTestPrinters.h"
#include "UserInput.h"
#include "WaitFor.h"

#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/UIAnimation.h"
#include "platform/ui/Window.h"
#include "ui/reports/NQSelectionViewController.h"

#include <QLabel>
#include <gtest/gtest.h>

using plenvix::test::waitFor;

namespace {

// The opener: records each choice with the checkmark's row at that moment.
class Chooser : public ViewController, public NQSelectionViewControllerDelegate {
    Q_OBJECT
public:
    void NQSelectionViewControllerSelectedIndex(int index, const QString& type) override
    {
        reports.append({index, type, list ? list->currentSelect() : -2});
    }
    struct Report {
        int index;
        QString type;
        int checkmarkThen;
        bool operator==(const Report& o) const
        {
            return index == o.index && type == o.type && checkmarkThen == o.checkmarkThen;
        }
    };
    QList<Report> reports;
    NQSelectionViewController* list = nullptr;
};

class SelectionListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UIAnimation::setAnimationsEnabled(false);
        chooser = std::make_shared<Chooser>();
        navigation = std::make_shared<NavigationController>(chooser);
        window = std::make_unique<Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        ASSERT_TRUE(waitFor([this] { return chooser->isAppeared(); }));
    }

    // Opens the list the way its openers do (by property, as a screen that
    // knows only the identifier would).
    NQSelectionViewController* open(const QString& type, const QStringList& options, int current,
                                    bool withDelegate = true)
    {
        auto list = std::make_shared<NQSelectionViewController>();
        list->setProperty("type", type);
        list->setProperty("typeArray", options);
        list->setProperty("currentSelect", current);
        if (withDelegate)
            list->setProperty("delegate", QVariant::fromValue(static_cast<QObject*>(chooser.get())));
        chooser->list = list.get();
        navigation->pushViewController(list, true);
        EXPECT_TRUE(waitFor([&] { return list->isAppeared(); }));
        return list.get();
    }
    static QList<int> checkmarks(NQSelectionViewController* list)
    {
        QList<int> rows;
        TableView* table = list->selfTableView();
        for (int r = 0; r < table->numberOfRowsInSection(0); ++r)
            if (table->cellForRowAtIndexPath({0, r})->accessoryType() == TableViewCell::Accessory::Checkmark)
                rows << r;
        return rows;
    }

    std::shared_ptr<Chooser> chooser;
    std::shared_ptr<NavigationController> navigation;
    std::unique_ptr<Window> window;
};

} // namespace

// One row per option with the checkmark on the current one; a tap reports
// (while the old row still has the checkmark), then moves it; a tap on the
// checked row reports again. The list stays open and is titled by its kind.
TEST_F(SelectionListTest, TapReportsThenMovesTheCheckmark)
{
    NQSelectionViewController* list =
        open(QStringLiteral("上传模式"), {QStringLiteral("单个上传"), QStringLiteral("打包上传")}, 1);
    EXPECT_EQ(list->title(), QStringLiteral("上传模式"));
    EXPECT_EQ(list->delegate(), chooser.get());
    TableView* table = list->selfTableView();
    ASSERT_EQ(table->numberOfRowsInSection(0), 2);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->textLabel()->text(), QStringLiteral("单个上传"));
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->textLabel()->text(), QStringLiteral("打包上传"));
    EXPECT_EQ(checkmarks(list), QList<int>{1});

    EXPECT_TRUE(plenvix::test::clickRow(table, {0, 0}));
    EXPECT_TRUE(plenvix::test::clickRow(table, {0, 0}));
    const QString kind = QStringLiteral("上传模式");
    EXPECT_EQ(chooser->reports, (QList<Chooser::Report>{{0, kind, 1}, {0, kind, 0}}));
    EXPECT_EQ(list->currentSelect(), 0);
    EXPECT_EQ(checkmarks(list), QList<int>{0});
    EXPECT_EQ(navigation->topViewController(), list);
    EXPECT_FALSE(table->indexPathForSelectedRow().isValid());
}

// Without a listener the checkmark still moves.
TEST_F(SelectionListTest, ChoiceWithoutDelegateStillMovesTheCheckmark)
{
    NQSelectionViewController* list =
        open(QStringLiteral("问题类别"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, 0, false);
    EXPECT_TRUE(plenvix::test::clickRow(list->selfTableView(), {0, 2}));
    EXPECT_TRUE(chooser->reports.isEmpty());
    EXPECT_EQ(checkmarks(list), QList<int>{2});
}

// For "发生时间" a later option leaves 220 points free at the bottom (kept
// when the window changes size) and the first option gives the room back;
// any other kind never changes the table's frame.
TEST_F(SelectionListTest, TimeKindLeavesRoomForTheDatePicker)
{
    const QStringList times = {QStringLiteral("现在"), QStringLiteral("其他时间")};
    for (const QString& kind : {QStringLiteral("发生时间"), QStringLiteral("发生频率")}) {
        NQSelectionViewController* list = open(kind, times, 0);
        TableView* table = list->selfTableView();
        const QRect full = list->view()->rect();
        EXPECT_EQ(table->geometry(), full);
        const bool shrinks = kind == NQSelectionViewController::TimeType;

        EXPECT_TRUE(plenvix::test::clickRow(table, {0, 1}));
        EXPECT_EQ(table->geometry(), shrinks ? QRect(0, 0, full.width(), full.height() - 220) : full) << kind.toStdString();
        window->resize(window->width(), window->height() + 40);
        ASSERT_TRUE(waitFor([&] { return list->view()->height() == full.height() + 40; }));
        const QRect taller = list->view()->rect();
        EXPECT_EQ(table->geometry(), shrinks ? QRect(0, 0, taller.width(), taller.height() - 220) : taller);
        EXPECT_TRUE(plenvix::test::clickRow(table, {0, 0}));
        EXPECT_EQ(table->geometry(), taller);

        window->resize(window->width(), window->height() - 40);
        // The window takes its new size through the event loop: the next
        // list is measured only once the opener has its first size again.
        ASSERT_TRUE(waitFor([&] { return list->view()->height() == full.height(); }));
        navigation->popViewControllerAnimated(false);
        ASSERT_TRUE(waitFor([this] { return chooser->isAppeared(); }));
    }
}

TEST_F(SelectionListTest, EmptyListShowsNoRows)
{
    NQSelectionViewController* list = open(QStringLiteral("上传模式"), {}, 0);
    EXPECT_EQ(list->selfTableView()->numberOfRowsInSection(0), 0);
    EXPECT_TRUE(chooser->reports.isEmpty());
}

#include "NQSelectionViewControllerTest.moc"
