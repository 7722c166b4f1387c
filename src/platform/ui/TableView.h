// A scrolling table of sections and rows, filled by a data source and
// watched by a delegate, the way the screens' tables work: number of
// sections and rows, a cell per row (dequeued for reuse), header titles or
// header widgets, a section index at the right edge, row selection and
// deselection, and deleting a row (a right click, or editing mode, shows
// its delete button; the data source commits the deletion).
//
// It is a ScrollView: it scrolls like every scrolling view of the screens
// (wheel, keys, drag; the thin indicator; a bottom inset).
//
// reloadData() asks the data source again and rebuilds every row; tests
// read the rows through cellForRowAtIndexPath() and tap with
// tapRowAtIndexPath(), which does what a click does.
//
// The keyboard: a table whose rows can be tapped is a stop of the Tab chain
// (FocusMark), read where its keyboard row is drawn. While it has the focus,
// Up and Down move the keyboard row, the table scrolling to keep it in view,
// and the focus mark stands on that row; Home, End, Page Up and Page Down
// scroll as in every scroll view and take the row along (the first or last
// row in view); Return, Enter and Space tap it. While nothing has the focus
// (a screen just shown) an arrow that reaches the table gives it the focus
// and shows the row the keys are on. The rows the keys go to are those a tap acts on as the screen shows
// it: rows with a selection highlight or a disclosure indicator, but not a
// row whose own field takes the typing (Tab reaches the field). A tap by the
// pointer makes its row the keyboard row. The first row the keys reach is
// the selected one, else the one with the checkmark, else the first.
#pragma once

#include "platform/ui/ScrollView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/WeakDelegate.h"

#include <QHash>
#include <QList>
#include <QStringList>

class TableView;
class QVBoxLayout;

class TableViewDataSource {
public:
    enum class EditingStyle { None, Delete, Insert };
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(TableView* tableView) { return 1; }
    virtual int tableViewNumberOfRowsInSection(TableView* tableView, int section) = 0;
    virtual TableViewCell* tableViewCellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) = 0;
    virtual QString tableViewTitleForHeaderInSection(TableView* tableView, int section) { return {}; }
    virtual QString tableViewTitleForFooterInSection(TableView* tableView, int section) { return {}; }
    virtual QStringList sectionIndexTitlesForTableView(TableView* tableView) { return {}; }
    virtual int tableViewSectionForSectionIndexTitle(TableView* tableView, const QString& title, int index)
    {
        return index;
    }
    virtual bool tableViewCanEditRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) { return false; }
    virtual void tableViewCommitEditingStyle(TableView* tableView, EditingStyle style, const IndexPath& indexPath) {}
};

class TableViewDelegate {
public:
    virtual ~TableViewDelegate() = default;
    // A negative height means the table's own default.
    virtual int tableViewHeightForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) { return -1; }
    virtual int tableViewHeightForHeaderInSection(TableView* tableView, int section) { return -1; }
    // A widget for the section header (the table takes it); null for the
    // title, if any.
    virtual QWidget* tableViewViewForHeaderInSection(TableView* tableView, int section) { return nullptr; }
    virtual void tableViewDidSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) {}
    virtual void tableViewAccessoryButtonTappedForRowWithIndexPath(TableView* tableView, const IndexPath& indexPath) {}
    virtual QString tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(TableView* tableView,
                                                                               const IndexPath& indexPath)
    {
        return QStringLiteral("删除");
    }
};

class TableView : public ScrollView {
    Q_OBJECT
public:
    enum class Style { Plain, Grouped };

    explicit TableView(Style style = Style::Plain, QWidget* parent = nullptr);
    ~TableView() override;

    Style style() const { return m_style; }
    // Neither is kept alive (see WeakDelegate).
    void setDataSource(TableViewDataSource* dataSource) { m_dataSource = dataSource; }
    TableViewDataSource* dataSource() const { return m_dataSource.get(); }
    void setDelegate(TableViewDelegate* delegate) { m_delegate = delegate; }
    TableViewDelegate* delegate() const { return m_delegate.get(); }

    int rowHeight() const { return m_rowHeight; }
    void setRowHeight(int height) { m_rowHeight = height; }
    int sectionHeaderHeight() const { return m_headerHeight; }
    void setSectionHeaderHeight(int height) { m_headerHeight = height; }
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    // Widgets above the first and below the last section (the table takes them).
    void setTableHeaderView(QWidget* view);
    void setTableFooterView(QWidget* view);

    // A cell for reuse with that identifier: a spare one, else a new one of
    // the style registered for it, else null.
    TableViewCell* dequeueReusableCellWithIdentifier(const QString& identifier);
    void registerCellStyle(const QString& identifier, TableViewCell::Style style);

    void reloadData();
    void reloadRowsAtIndexPaths(const QList<IndexPath>& indexPaths);
    void reloadSections(const QList<int>& sections);
    // After the data source dropped the rows.
    void deleteRowsAtIndexPaths(const QList<IndexPath>& indexPaths);

    // As shown after the last reload.
    int numberOfSections() const { return int(m_sections.size()); }
    int numberOfRowsInSection(int section) const;
    TableViewCell* cellForRowAtIndexPath(const IndexPath& indexPath) const;
    IndexPath indexPathForCell(const TableViewCell* cell) const;
    QString headerTitleForSection(int section) const;
    QWidget* headerViewForSection(int section) const;
    QStringList sectionIndexTitles() const { return m_indexTitles; }

    IndexPath indexPathForSelectedRow() const { return m_selected; }
    void selectRowAtIndexPath(const IndexPath& indexPath, bool animated);
    void deselectRowAtIndexPath(const IndexPath& indexPath, bool animated);
    void scrollToRowAtIndexPath(const IndexPath& indexPath, bool animated);

    // The row the keys are on (invalid before the keys or a tap came), the
    // row they would start from, and whether any row takes them.
    IndexPath keyboardRow() const { return m_keyRow; }
    IndexPath keyboardEntryRow() const;
    bool hasKeyboardRows() const;
    bool isKeyboardRow(const IndexPath& indexPath) const;
    // The cell the keys are on, or would start from; null without one.
    TableViewCell* keyboardCell() const;

    bool isEditing() const { return m_editing; }
    void setEditing(bool editing, bool animated = false);

    // What the user does: a tap on a row, on its accessory button, on a
    // title of the section index; a delete of a row (reveal, then confirm).
    void tapRowAtIndexPath(const IndexPath& indexPath);
    void tapAccessoryButtonAtIndexPath(const IndexPath& indexPath);
    void tapSectionIndexTitle(int index);
    // Shows the delete button of an editable row; false when it cannot be edited.
    bool showDeleteButtonAtIndexPath(const IndexPath& indexPath);
    // A tap on the delete button: the data source commits the deletion.
    bool commitDeleteAtIndexPath(const IndexPath& indexPath);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    // The viewport narrows when the scroll bar appears: the index follows.
    bool viewportEvent(QEvent* event) override;

private:
    struct Section {
        QWidget* header = nullptr;
        QString headerTitle;
        QWidget* footer = nullptr;
        QList<TableViewCell*> cells;
    };

    void clearRows();
    void recycle(TableViewCell* cell);
    void placeIndex();
    bool canEdit(const IndexPath& indexPath);
    QWidget* makeTitleHeader(const QString& title, bool footer);
    // The keyboard rows in their order on screen.
    QList<IndexPath> keyboardRows() const;
    bool handleRowKey(QKeyEvent* event);
    void setKeyboardRow(const IndexPath& indexPath);
    // Scrolls the keyboard row (with its section's header when it is the
    // section's first row) into view, here and in any scroll view around.
    void revealKeyboardRow();

    Style m_style;
    WeakDelegate<TableViewDataSource> m_dataSource;
    WeakDelegate<TableViewDelegate> m_delegate;
    QWidget* m_container;
    QVBoxLayout* m_layout;
    QWidget* m_tableHeader = nullptr;
    QWidget* m_tableFooter = nullptr;
    QWidget* m_index = nullptr;
    QList<Section> m_sections;
    QStringList m_indexTitles;
    QHash<QString, QList<TableViewCell*>> m_spare;
    QHash<QString, TableViewCell::Style> m_registered;
    IndexPath m_selected;
    IndexPath m_keyRow;
    int m_rowHeight = 44;
    int m_headerHeight = 28;
    int m_tag = 0;
    bool m_editing = false;
};
