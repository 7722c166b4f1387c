// The rows of a table by the keyboard alone: Tab reaches the table where
// its keyboard row is read, Up and Down (Home, End, Page Up and Down) move
// the focus mark over the rows a tap acts on, scrolling to keep it in view,
// and Return or Space taps the row. A click makes its row the one the keys
// go on from; a list just shown answers the arrows with nothing focused;
// the mark follows the row through a reload. The page dots are reached by
// Tab and turn the page with the arrows.
#include "ScreenshotWhenAsked.h"
#include "ScreenTestSupport.h"
#include "UserInput.h"
#include "WaitFor.h"

#include "platform/ui/FocusMark.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/Screenshot.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/TextField.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

using plenvix::test::keyToFocus;
using plenvix::test::spin;
using plenvix::test::waitFor;

namespace tablekeys {

// A form's table: a row holding a field of its own, three rows that open
// something, an information row a tap does nothing on, then a long list.
class FormRows : public TableViewDataSource, public TableViewDelegate {
public:
    QList<IndexPath> taps;
    QPointer<TextField> field;

    int numberOfSectionsInTableView(TableView*) override { return 2; }
    int tableViewNumberOfRowsInSection(TableView*, int section) override { return section == 0 ? 5 : 30; }
    QString tableViewTitleForHeaderInSection(TableView*, int section) override
    {
        return section == 1 ? QStringLiteral("城市") : QString();
    }
    TableViewCell* tableViewCellForRowAtIndexPath(TableView*, const IndexPath& at) override
    {
        auto* cell = new TableViewCell(TableViewCell::Style::Value1);
        if (at.section == 0 && at.row == 0) {
            cell->setSelectionStyle(TableViewCell::SelectionStyle::None);
            field = new TextField(cell->contentView());
            field->setObjectName(QStringLiteral("numberField"));
            field->setGeometry(100, 6, 200, 32);
            cell->textLabel()->setText(QStringLiteral("号码"));
        } else if (at.section == 0 && at.row == 4) {
            cell->setSelectionStyle(TableViewCell::SelectionStyle::None);
            cell->textLabel()->setText(QStringLiteral("版本"));
            cell->detailTextLabel()->setText(QStringLiteral("1.0"));
        } else if (at.section == 0) {
            cell->textLabel()->setText(QStringLiteral("选项%1").arg(at.row));
            cell->setAccessoryType(TableViewCell::Accessory::DisclosureIndicator);
        } else {
            cell->textLabel()->setText(QStringLiteral("城市%1").arg(at.row));
        }
        return cell;
    }
    void tableViewDidSelectRowAtIndexPath(TableView* table, const IndexPath& at) override
    {
        taps.append(at);
        table->deselectRowAtIndexPath(at, true);
    }
};

// A screen with a button above the table and one below it.
struct FormScreen {
    FormScreen()
    {
        UIAnimation::setAnimationsEnabled(false);
        screen = std::make_shared<ViewController>();
        window.resize(320, 480);
        window.setRootViewController(screen);
        window.makeKeyAndVisible();
        QWidget* root = screen->view();
        top = new QPushButton(QStringLiteral("上面"), root);
        top->setGeometry(20, 10, 280, 36);
        table = new TableView(TableView::Style::Grouped, root);
        table->setGeometry(0, 56, 320, 330);
        table->setDataSource(&rows);
        table->setDelegate(&rows);
        table->reloadData();
        bottom = new QPushButton(QStringLiteral("下面"), root);
        bottom->setGeometry(20, 400, 280, 36);
        for (QWidget* w : {static_cast<QWidget*>(top), static_cast<QWidget*>(table), static_cast<QWidget*>(bottom)})
            w->show();
        spin(20);
        if (QWidget* focus = window.focusWidget())
            focus->clearFocus();
    }
    ~FormScreen() { UIAnimation::setAnimationsEnabled(true); }

    void key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { keyToFocus(&window, code, modifiers); }
    TableViewCell* cell(int section, int row) const { return table->cellForRowAtIndexPath({section, row}); }
    // The cell lies wholly within the part of the table in view.
    bool inView(const TableViewCell* shown) const
    {
        const QRect at(shown->mapTo(table->viewport(), QPoint(0, 0)), shown->size());
        return table->viewport()->rect().contains(at);
    }

    Window window;
    std::shared_ptr<ViewController> screen;
    FormRows rows;
    QPushButton* top = nullptr;
    TableView* table = nullptr;
    QPushButton* bottom = nullptr;
};

// A list pushed onto a navigation: three choices, the checkmark on the
// last; a tap moves the checkmark and reloads the list from inside its
// own handler.
class ChoiceList : public TableViewController {
public:
    QStringList options{QStringLiteral("一次"), QStringLiteral("几次"), QStringLiteral("频繁")};
    int current = 2;
    QList<int> taps;

    int tableViewNumberOfRowsInSection(TableView*, int) override { return int(options.size()); }
    TableViewCell* tableViewCellForRowAtIndexPath(TableView* table, const IndexPath& at) override
    {
        TableViewCell* cell = table->dequeueReusableCellWithIdentifier(QStringLiteral("Cell"));
        if (!cell)
            cell = new TableViewCell(TableViewCell::Style::Default, QStringLiteral("Cell"));
        cell->textLabel()->setText(options.value(at.row));
        cell->setAccessoryType(at.row == current ? TableViewCell::Accessory::Checkmark : TableViewCell::Accessory::None);
        return cell;
    }
    void tableViewDidSelectRowAtIndexPath(TableView* table, const IndexPath& at) override
    {
        table->deselectRowAtIndexPath(at, true);
        taps.append(at.row);
        current = at.row;
        table->reloadData();
    }
};

} // namespace tablekeys

using namespace tablekeys;

// Tab reaches the table after the field of its first row (the table is
// read where its keyboard row is), the mark stands on that row; the arrows
// move it over the rows a tap acts on, passing over the field's row and
// the information row, and the table scrolls to keep it in view; Return
// and Space tap the marked row; Tab goes on to the next control and
// Shift+Tab comes back to the same row.
TEST(TableKeys, TabReachesTheTableAndTheArrowsMoveTheMarkOverItsRows)
{
    FormScreen s;
    ASSERT_NE(s.rows.field, nullptr);
    EXPECT_EQ(FocusMark::tabChain(&s.window),
              (QList<QWidget*>{s.top, s.rows.field.data(), s.table, s.bottom}));
    s.key(Qt::Key_Tab);
    s.key(Qt::Key_Tab);
    ASSERT_EQ(s.window.focusWidget(), s.rows.field.data());
    s.key(Qt::Key_Tab);
    ASSERT_EQ(s.window.focusWidget(), s.table) << "the table is a stop of the Tab chain";
    EXPECT_EQ(FocusMark::markedWidget(), s.cell(0, 1)) << "the first row a tap acts on";
    saveScreenshotWhenAsked(&s.window, QStringLiteral("table-focus-mark.png"));

    const struct {
        int key;
        IndexPath marked;
    } moves[] = {
        {Qt::Key_Down, {0, 2}},
        {Qt::Key_Down, {0, 3}},
        {Qt::Key_Down, {1, 0}}, // past the information row
        {Qt::Key_Up, {0, 3}},
        {Qt::Key_End, {1, 29}},
        {Qt::Key_Down, {1, 29}}, // the end stays
        {Qt::Key_Home, {0, 1}},
        {Qt::Key_Up, {0, 1}}, // so does the start: the field's row is Tab's
    };
    for (const auto& move : moves) {
        s.key(move.key);
        SCOPED_TRACE(testing::Message() << "key " << std::hex << move.key << " to " << move.marked.section << ","
                                        << move.marked.row);
        EXPECT_EQ(s.window.focusWidget(), s.table);
        ASSERT_EQ(FocusMark::markedWidget(), s.cell(move.marked.section, move.marked.row));
        EXPECT_TRUE(s.inView(s.cell(move.marked.section, move.marked.row))) << "scrolled into view";
    }
    EXPECT_EQ(s.table->verticalScrollBar()->value(), 0) << "Home shows the top again";

    // Page Down moves about a screenful on (twice: past the foot of the
    // first screen), and the rows stay in view.
    s.key(Qt::Key_PageDown);
    auto* firstPage = static_cast<TableViewCell*>(FocusMark::markedWidget());
    ASSERT_NE(firstPage, nullptr);
    EXPECT_TRUE(s.inView(firstPage));
    const IndexPath firstAt = s.table->indexPathForCell(firstPage);
    EXPECT_EQ(firstAt.section, 1) << "past the whole first section";
    s.key(Qt::Key_PageDown);
    auto* paged = static_cast<TableViewCell*>(FocusMark::markedWidget());
    ASSERT_NE(paged, nullptr);
    const IndexPath pagedAt = s.table->indexPathForCell(paged);
    EXPECT_EQ(pagedAt.section, 1);
    EXPECT_GE(pagedAt.row, firstAt.row + 5) << "a screenful on";
    EXPECT_TRUE(s.inView(paged));
    EXPECT_GT(s.table->verticalScrollBar()->value(), 0);
    saveScreenshotWhenAsked(&s.window, QStringLiteral("table-focus-mark-scrolled.png"));

    EXPECT_TRUE(s.rows.taps.isEmpty()) << "moving taps nothing";
    s.key(Qt::Key_Return);
    s.key(Qt::Key_Down);
    s.key(Qt::Key_Space);
    s.key(Qt::Key_Enter, Qt::KeypadModifier);
    const IndexPath next(pagedAt.section, pagedAt.row + 1);
    EXPECT_EQ(s.rows.taps, (QList<IndexPath>{pagedAt, next, next}));

    s.key(Qt::Key_Tab);
    EXPECT_EQ(s.window.focusWidget(), s.bottom);
    EXPECT_EQ(FocusMark::markedWidget(), s.bottom);
    s.key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(s.window.focusWidget(), s.table);
    EXPECT_EQ(FocusMark::markedWidget(), s.cell(next.section, next.row)) << "back on the row it left";
    s.key(Qt::Key_Home);
    s.key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(s.window.focusWidget(), s.rows.field.data());
}

// A click taps its row, gives the table the focus as a press does, and
// marks nothing; the keys then go on from that row.
TEST(TableKeys, TheKeysGoOnFromTheRowClicked)
{
    FormScreen s;
    QWidget* hit = plenvix::test::clickOn(s.cell(0, 2));
    ASSERT_TRUE(hit == s.cell(0, 2) || s.cell(0, 2)->isAncestorOf(hit));
    EXPECT_EQ(s.rows.taps, (QList<IndexPath>{{0, 2}}));
    EXPECT_EQ(FocusMark::markedWidget(), nullptr) << "a click shows no mark";
    s.key(Qt::Key_Down);
    EXPECT_EQ(s.window.focusWidget(), s.table);
    EXPECT_EQ(FocusMark::markedWidget(), s.cell(0, 3)) << "the row after the one clicked";
    s.key(Qt::Key_Return);
    EXPECT_EQ(s.rows.taps, (QList<IndexPath>{{0, 2}, {0, 3}}));
}

// A list just pushed, with nothing focused: the first arrow gives the list
// the keys with the mark on the current choice (the checkmark), the next
// ones move it, and Return chooses; the list reloads from inside the tap
// and the mark stays on the chosen row. A list too short to scroll answers
// the arrows all the same.
TEST(TableKeys, AListJustShownAnswersTheArrowsFromItsCurrentChoice)
{
    UIAnimation::setAnimationsEnabled(false);
    Window window;
    window.resize(320, 480);
    auto root = std::make_shared<ViewController>();
    auto navigation = std::make_shared<NavigationController>(root);
    window.setRootViewController(navigation);
    window.makeKeyAndVisible();
    ASSERT_TRUE(waitFor([&root] { return root->isAppeared(); }));
    auto list = std::make_shared<ChoiceList>();
    navigation->pushViewController(list, false);
    ASSERT_TRUE(waitFor([&list] { return list->isAppeared(); }));
    if (QWidget* focus = window.focusWidget())
        focus->clearFocus();
    TableView* table = list->tableView();
    ASSERT_EQ(table->verticalScrollBar()->maximum(), 0) << "a list that does not scroll";

    keyToFocus(&window, Qt::Key_Down);
    EXPECT_EQ(window.focusWidget(), table);
    EXPECT_EQ(FocusMark::markedWidget(), table->cellForRowAtIndexPath({0, 2})) << "on the checkmark";
    keyToFocus(&window, Qt::Key_Up);
    EXPECT_EQ(FocusMark::markedWidget(), table->cellForRowAtIndexPath({0, 1}));
    EXPECT_TRUE(list->taps.isEmpty());
    keyToFocus(&window, Qt::Key_Return);
    EXPECT_EQ(list->taps, QList<int>{1});
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->accessoryType(), TableViewCell::Accessory::Checkmark);
    spin(10);
    EXPECT_EQ(window.focusWidget(), table);
    EXPECT_EQ(FocusMark::markedWidget(), table->cellForRowAtIndexPath({0, 1})) << "the mark follows the reload";
    keyToFocus(&window, Qt::Key_Up);
    keyToFocus(&window, Qt::Key_Space);
    EXPECT_EQ(list->taps, (QList<int>{1, 0}));
    UIAnimation::setAnimationsEnabled(true);
}

// The page dots: Tab reaches them, Right and Left turn the page.
TEST(TableKeys, ThePageDotsAreReachedByTabAndTurnThePage)
{
    Window window;
    window.resize(320, 480);
    auto screen = std::make_shared<ViewController>();
    window.setRootViewController(screen);
    window.makeKeyAndVisible();
    auto* dots = new PageControl(screen->view());
    dots->setNumberOfPages(2);
    dots->setGeometry(0, 440, 320, 37);
    dots->show();
    int changes = 0;
    QObject::connect(dots, &PageControl::valueChanged, [&changes] { ++changes; });
    ASSERT_TRUE(waitFor([&window] { return window.isActiveWindow(); }));
    // The window gave its only control the focus as it came up: none yet.
    if (QWidget* focus = window.focusWidget())
        focus->clearFocus();
    EXPECT_TRUE(FocusMark::tabChain(&window).contains(dots));
    keyToFocus(&window, Qt::Key_Tab);
    ASSERT_EQ(window.focusWidget(), dots);
    EXPECT_EQ(FocusMark::markedWidget(), dots);
    keyToFocus(&window, Qt::Key_Right);
    EXPECT_EQ(dots->currentPage(), 1);
    keyToFocus(&window, Qt::Key_Right);
    EXPECT_EQ(dots->currentPage(), 1) << "no page past the last";
    keyToFocus(&window, Qt::Key_Left);
    EXPECT_EQ(dots->currentPage(), 0);
    EXPECT_EQ(changes, 2);
}
