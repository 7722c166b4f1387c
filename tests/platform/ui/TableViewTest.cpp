/*
 * Drives a table view through a small city list that serves as its data source and delegate at
 * once. The table asks the list for counts, titles and cells, and hands back taps and deletions;
 * the list changes its own data first and then tells the table to reload or drop rows. The tests
 * call the table directly where a user would tap, then read the result from its cells and from
 * what the list recorded. They also cover where the section index sits beside the scroll bar, and
 * how cells are reset and created for reuse.
 */
#include "ScreenTestSupport.h"
#include "WaitFor.h"

#include "platform/ui/TableViewController.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollBar>

using plenvix::test::waitFor;

namespace {

// A city list the way the screens build one: sections with header titles
// and an index, value-style rows, deletion by the user, and a tap that
// reloads the table from inside its own handler.
class CityListScreen : public TableViewController {
    Q_OBJECT
public:
    // The single source for counts, headers and cell texts. A test that changes it while the table
    // is shown must call reloadData() for the table to follow.
    QList<QPair<QString, QStringList>> sections{{"B", {"北京", "保定"}}, {"S", {"上海", "深圳", "沈阳"}}};
    QList<IndexPath> selected;
    // Counts cells built from scratch; if it stays the same across a reload, the reload was served
    // from reused cells.
    int made = 0;

    int numberOfSectionsInTableView(TableView*) override { return int(sections.size()); }
    int tableViewNumberOfRowsInSection(TableView*, int section) override { return int(sections[section].second.size()); }
    // A reused cell may have shown another row, so texts and accessory are set on both paths, not
    // just for a new cell.
    TableViewCell* tableViewCellForRowAtIndexPath(TableView* table, const IndexPath& at) override
    {
        TableViewCell* cell = table->dequeueReusableCellWithIdentifier("itemInfo");
        if (!cell) {
            cell = new TableViewCell(TableViewCell::Style::Value1, "itemInfo");
            ++made;
        }
        cell->textLabel()->setText(sections[at.section].second[at.row]);
        cell->detailTextLabel()->setText(QString::number(at.row));
        cell->setAccessoryType(TableViewCell::Accessory::DisclosureIndicator);
        return cell;
    }
    QString tableViewTitleForHeaderInSection(TableView*, int section) override { return sections[section].first; }
    // Fixed titles, to be kept in step with the order of sections: position 1 is "S", the second
    // section.
    QStringList sectionIndexTitlesForTableView(TableView*) override { return {"B", "S"}; }
    bool tableViewCanEditRowAtIndexPath(TableView*, const IndexPath& at) override { return at.section == 1; }
    void tableViewCommitEditingStyle(TableView* table, EditingStyle style, const IndexPath& at) override
    {
        if (style == EditingStyle::Delete) {
            // The row leaves the data before the table is told, so a row count asked for during
            // the deletion is already the new one.
            sections[at.section].second.removeAt(at.row);
            table->deleteRowsAtIndexPaths({at});
        }
    }
    void tableViewDidSelectRowAtIndexPath(TableView* table, const IndexPath& at) override
    {
        // The path is recorded and the row deselected before the reload, which may hand the tapped
        // cell to a different row.
        selected.append(at);
        table->deselectRowAtIndexPath(at, true);
        table->reloadData();
    }
};

} // namespace

// The steps build on each other: the deletion leaves two rows in section 1, and the later paths
// count from there.
TEST(TableView, RowsSectionsSelectionAndDeletion)
{
    auto screen = std::make_shared<CityListScreen>();
    Window window;
    window.setRootViewController(std::make_shared<NavigationController>(screen));
    window.makeKeyAndVisible();
    ASSERT_TRUE(waitFor([&] { return screen->isAppeared(); }));
    TableView* table = screen->tableView();

    ASSERT_EQ(table->numberOfSections(), 2);
    EXPECT_EQ(table->numberOfRowsInSection(1), 3);
    EXPECT_EQ(table->headerTitleForSection(1), "S");
    EXPECT_EQ(table->sectionIndexTitles(), (QStringList{"B", "S"}));
    TableViewCell* cell = table->cellForRowAtIndexPath({1, 2});
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->textLabel()->text(), "沈阳");
    EXPECT_EQ(cell->detailTextLabel()->text(), "2");
    EXPECT_EQ(cell->accessoryType(), TableViewCell::Accessory::DisclosureIndicator);
    // Sections run from 0 to 1, so section 2 yields null instead of a cell.
    EXPECT_EQ(table->cellForRowAtIndexPath({2, 0}), nullptr);

    // A tap whose handler reloads the table (the tapped cell is reused).
    const int madeBefore = screen->made;
    cell->tapped();
    // The tap must arrive once, with the path the cell was fetched by. From here on cells are
    // fetched afresh by path, as the reload may have moved the old pointer to another row.
    ASSERT_EQ(screen->selected, QList<IndexPath>{IndexPath(1, 2)});
    EXPECT_EQ(screen->made, madeBefore) << "a reload reuses the cells";
    EXPECT_FALSE(table->indexPathForSelectedRow().isValid());

    // Only editable rows can be deleted; the data source commits it.
    EXPECT_FALSE(table->showDeleteButtonAtIndexPath({0, 0}));
    // Section 0 is not editable, so the commit is refused and its data stays as it was.
    EXPECT_FALSE(table->commitDeleteAtIndexPath({0, 0}));
    EXPECT_TRUE(table->showDeleteButtonAtIndexPath({1, 0}));
    EXPECT_TRUE(table->cellForRowAtIndexPath({1, 0})->isDeleteButtonShown());
    EXPECT_TRUE(table->commitDeleteAtIndexPath({1, 0}));
    EXPECT_EQ(table->numberOfRowsInSection(1), 2);
    // With "上海" gone, "深圳" moves up from row 1 to row 0.
    EXPECT_EQ(table->cellForRowAtIndexPath({1, 0})->textLabel()->text(), "深圳");

    table->setEditing(true);
    // Editing mode shows the delete button without a request per row, yet still asks the data
    // source: section 1 has it, section 0 does not.
    EXPECT_TRUE(table->cellForRowAtIndexPath({1, 1})->isDeleteButtonShown());
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 1})->isDeleteButtonShown());
    table->setEditing(false);

    table->selectRowAtIndexPath({0, 1}, false);
    EXPECT_EQ(table->indexPathForSelectedRow(), IndexPath(0, 1));
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 1})->isSelected());
    table->tapSectionIndexTitle(1);
    table->tapSectionIndexTitle(7); // outside the index: nothing
}

// With more rows than fit, the scroll bar shows and the section index
// stays left of it, over the rows, whole; it follows the bar when the
// window grows enough for the bar to go.
TEST(TableView, SectionIndexStaysLeftOfTheScrollBar)
{
    auto screen = std::make_shared<CityListScreen>();
    // Makes 3 + 40 = 43 rows in the second section, before the window first shows the table.
    for (int i = 0; i < 40; ++i)
        screen->sections[1].second << QStringLiteral("城市%1").arg(i);
    Window window;
    window.setRootViewController(std::make_shared<NavigationController>(screen));
    window.makeKeyAndVisible();
    ASSERT_TRUE(waitFor([&] { return screen->isAppeared(); }));
    TableView* table = screen->tableView();
    auto* index = table->findChild<QWidget*>(QStringLiteral("sectionIndex"));
    ASSERT_NE(index, nullptr);
    ASSERT_TRUE(waitFor([&] { return table->verticalScrollBar()->isVisible(); }));
    const QRect rows = table->viewport()->geometry();
    EXPECT_EQ(index->geometry().right(), rows.right());
    EXPECT_TRUE(rows.contains(index->geometry()));

    // Down to 2 + 1 = 3 rows, few enough for the scroll bar to go.
    screen->sections[1].second = QStringList{QStringLiteral("上海")};
    table->reloadData();
    ASSERT_TRUE(waitFor([&] { return !table->verticalScrollBar()->isVisible(); }));
    // The index is moved some time after the bar hides, so its new place is waited for too.
    ASSERT_TRUE(waitFor([&] { return index->geometry().right() == table->viewport()->geometry().right(); }));
    // QRect::right() is left + width - 1, so the last column of a table w wide is w - 1.
    EXPECT_EQ(index->geometry().right(), table->width() - 1);
}

// Cell styles place the detail text; the default style has none.
TEST(TableView, CellStyles)
{
    TableViewCell plain(TableViewCell::Style::Default, "a");
    EXPECT_EQ(plain.detailTextLabel(), nullptr);
    for (auto style : {TableViewCell::Style::Value1, TableViewCell::Style::Value2, TableViewCell::Style::Subtitle}) {
        TableViewCell cell(style, "b");
        ASSERT_NE(cell.detailTextLabel(), nullptr);
        cell.detailTextLabel()->setText("x");
        cell.setAccessoryType(TableViewCell::Accessory::Checkmark);
        // Both the detail text and the checkmark set above must be gone, or they would show up on
        // the next row to use the cell.
        cell.prepareForReuse();
        EXPECT_TRUE(cell.detailTextLabel()->text().isEmpty());
        EXPECT_EQ(cell.accessoryType(), TableViewCell::Accessory::None);
    }
    TableView table;
    table.registerCellStyle("CELL", TableViewCell::Style::Subtitle);
    // Nothing has been queued for reuse here, so the table builds the cell from the registered
    // style; the test owns it and frees it.
    std::unique_ptr<TableViewCell> made(table.dequeueReusableCellWithIdentifier("CELL"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->style(), TableViewCell::Style::Subtitle);
    // Null for an unregistered identifier is what the city list relies on to know that it must
    // build the cell itself.
    EXPECT_EQ(table.dequeueReusableCellWithIdentifier("unknown"), nullptr);
}

#include "TableViewTest.moc"
