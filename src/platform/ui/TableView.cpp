#include "platform/ui/TableView.h"

#include "platform/ui/FocusMark.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// The section index at the right edge: one title per line, a click jumps.
class SectionIndexStrip : public QWidget {
public:
    SectionIndexStrip(QWidget* parent, std::function<void(int)> onTap)
        : QWidget(parent)
        , m_onTap(std::move(onTap))
    {
    }
    void setTitles(const QStringList& titles)
    {
        m_titles = titles;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_titles.isEmpty())
            return;
        QPainter painter(this);
        QFont font = painter.font();
        font.setPixelSize(11);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(QColor(0x00, 0x7a, 0xff));
        const qreal step = lineHeight();
        const qreal top = (height() - step * m_titles.size()) / 2.0;
        for (int i = 0; i < m_titles.size(); ++i)
            painter.drawText(QRectF(0, top + i * step, width(), step), Qt::AlignCenter, m_titles[i]);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (m_titles.isEmpty())
            return;
        const qreal step = lineHeight();
        const qreal top = (height() - step * m_titles.size()) / 2.0;
        const int index = int((event->position().y() - top) / step);
        if (index >= 0 && index < m_titles.size())
            m_onTap(index);
    }

private:
    qreal lineHeight() const { return qMin<qreal>(16.0, m_titles.isEmpty() ? 16.0 : qreal(height()) / m_titles.size()); }
    QStringList m_titles;
    std::function<void(int)> m_onTap;
};

// The scroll area sizes the rows' container to the viewport's width and the
// rows' height, and sets the scroll range, at once. This holds while the
// table is hidden too (a screen reloads before it comes back): sizing the
// container to its own size hint there left the rows laid out at that
// narrow width, and showing the table again did not lay them out anew, so
// a screen came back blank.
void relayoutRows(QScrollArea* table, QLayout* rows)
{
    rows->invalidate();
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(table, &request);
}

// A control of a row that takes what is typed (the registration's number
// field): Tab reaches it, so the row is no stop of the table's keys.
bool takesTyping(const QWidget* widget)
{
    return (widget->focusPolicy() & Qt::TabFocus) && FocusMark::isTextInput(widget);
}

} // namespace

TableView::TableView(Style style, QWidget* parent)
    : ScrollView(parent)
    , m_style(style)
    , m_container(new QWidget)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_container->setAutoFillBackground(true);
    QPalette palette = m_container->palette();
    palette.setColor(QPalette::Window, style == Style::Grouped ? QColor(0xef, 0xef, 0xf4) : QColor(Qt::white));
    m_container->setPalette(palette);
    m_layout = new QVBoxLayout(m_container);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addStretch(1);
    setWidget(m_container);
    m_index = new SectionIndexStrip(this, [this](int index) { tapSectionIndexTitle(index); });
    m_index->setObjectName(QStringLiteral("sectionIndex"));
    m_index->hide();
}

TableView::~TableView() = default;

void TableView::setTableHeaderView(QWidget* view)
{
    delete m_tableHeader;
    m_tableHeader = view;
    if (view) {
        view->setParent(m_container);
        m_layout->insertWidget(0, view);
        view->show();
    }
}

void TableView::setTableFooterView(QWidget* view)
{
    delete m_tableFooter;
    m_tableFooter = view;
    if (view) {
        view->setParent(m_container);
        m_layout->insertWidget(m_layout->count() - 1, view);
        view->show();
    }
}

void TableView::registerCellStyle(const QString& identifier, TableViewCell::Style style)
{
    m_registered.insert(identifier, style);
}

TableViewCell* TableView::dequeueReusableCellWithIdentifier(const QString& identifier)
{
    auto it = m_spare.find(identifier);
    if (it != m_spare.end() && !it->isEmpty()) {
        TableViewCell* cell = it->takeLast();
        cell->prepareForReuse();
        return cell;
    }
    const auto registered = m_registered.constFind(identifier);
    if (registered != m_registered.constEnd())
        return new TableViewCell(*registered, identifier);
    return nullptr;
}

void TableView::recycle(TableViewCell* cell)
{
    if (!cell)
        return;
    disconnect(cell, nullptr, this, nullptr);
    m_layout->removeWidget(cell);
    cell->hide();
    if (cell->reuseIdentifier().isEmpty())
        cell->deleteLater();
    else
        m_spare[cell->reuseIdentifier()].append(cell);
}

void TableView::clearRows()
{
    // A row or header may be the sender of the tap that led here, so what
    // goes is deleted from the event loop.
    auto drop = [this](QWidget* widget) {
        if (!widget)
            return;
        m_layout->removeWidget(widget);
        widget->hide();
        widget->deleteLater();
    };
    for (Section& section : m_sections) {
        drop(section.header);
        drop(section.footer);
        for (TableViewCell* cell : section.cells)
            recycle(cell);
    }
    m_sections.clear();
}

QWidget* TableView::makeTitleHeader(const QString& title, bool footer)
{
    auto* label = new QLabel(m_style == Style::Grouped ? title : title, m_container);
    label->setContentsMargins(15, footer ? 4 : 8, 15, 4);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(m_style == Style::Grouped ? 13 : 14);
    font.setBold(m_style == Style::Plain);
    label->setFont(font);
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, m_style == Style::Grouped ? QColor(0xef, 0xef, 0xf4) : QColor(0xf7, 0xf7, 0xf7));
    palette.setColor(QPalette::WindowText, m_style == Style::Grouped ? QColor(0x6d, 0x6d, 0x72) : QColor(Qt::black));
    label->setPalette(palette);
    return label;
}

void TableView::reloadData()
{
    const int scroll = verticalScrollBar()->value();
    clearRows();
    m_selected = IndexPath();
    TableViewDataSource* source = m_dataSource.get();
    if (source) {
        const int sections = qMax(0, source->numberOfSectionsInTableView(this));
        int position = m_tableHeader ? 1 : 0;
        for (int s = 0; s < sections; ++s) {
            Section section;
            TableViewDelegate* delegate = m_delegate.get();
            QWidget* header = delegate ? delegate->tableViewViewForHeaderInSection(this, s) : nullptr;
            section.headerTitle = source->tableViewTitleForHeaderInSection(this, s);
            if (!header && !section.headerTitle.isEmpty())
                header = makeTitleHeader(section.headerTitle, false);
            if (header) {
                header->setParent(m_container);
                int height = delegate ? delegate->tableViewHeightForHeaderInSection(this, s) : -1;
                if (height < 0)
                    height = qMax(m_headerHeight, header->sizeHint().height());
                header->setFixedHeight(height);
                m_layout->insertWidget(position++, header);
                header->show();
                section.header = header;
            } else if (m_style == Style::Grouped) {
                header = new QWidget(m_container);
                header->setFixedHeight(20);
                m_layout->insertWidget(position++, header);
                section.header = header;
            }
            const int rows = qMax(0, source->tableViewNumberOfRowsInSection(this, s));
            for (int r = 0; r < rows; ++r) {
                const IndexPath indexPath(s, r);
                TableViewCell* cell = source->tableViewCellForRowAtIndexPath(this, indexPath);
                if (!cell)
                    cell = new TableViewCell;
                for (auto& spare : m_spare)
                    spare.removeAll(cell);
                cell->setParent(m_container);
                int height = delegate ? delegate->tableViewHeightForRowAtIndexPath(this, indexPath) : -1;
                cell->setFixedHeight(height < 0 ? m_rowHeight : height);
                m_layout->insertWidget(position++, cell);
                cell->show();
                connect(cell, &TableViewCell::tapped, this, [this, cell] {
                    if (cell->isDeleteButtonShown()) {
                        cell->setDeleteButtonShown(false, QString());
                        return;
                    }
                    tapRowAtIndexPath(indexPathForCell(cell));
                });
                connect(cell, &TableViewCell::accessoryTapped, this,
                        [this, cell] { tapAccessoryButtonAtIndexPath(indexPathForCell(cell)); });
                connect(cell, &TableViewCell::contextRequested, this,
                        [this, cell] { showDeleteButtonAtIndexPath(indexPathForCell(cell)); });
                connect(cell, &TableViewCell::deleteTapped, this,
                        [this, cell] { commitDeleteAtIndexPath(indexPathForCell(cell)); });
                section.cells.append(cell);
            }
            const QString footer = source->tableViewTitleForFooterInSection(this, s);
            if (!footer.isEmpty()) {
                section.footer = makeTitleHeader(footer, true);
                m_layout->insertWidget(position++, section.footer);
            }
            m_sections.append(section);
        }
        m_indexTitles = source->sectionIndexTitlesForTableView(this);
    } else {
        m_indexTitles.clear();
    }
    // Spare cells that no row took are not kept.
    for (auto& spare : m_spare) {
        for (TableViewCell* cell : spare)
            cell->deleteLater();
        spare.clear();
    }
    static_cast<SectionIndexStrip*>(m_index)->setTitles(m_indexTitles);
    m_index->setVisible(!m_indexTitles.isEmpty());
    placeIndex();
    if (m_editing)
        setEditing(true);
    relayoutRows(this, m_layout);
    verticalScrollBar()->setValue(scroll);
    // The keys stay on the row they were on (its cell may be another one
    // now), or on the nearest row they can take when it went.
    if (m_keyRow.isValid() && !isKeyboardRow(m_keyRow)) {
        const QList<IndexPath> rows = keyboardRows();
        IndexPath nearest;
        for (const IndexPath& row : rows) {
            nearest = row;
            if (row.section > m_keyRow.section || (row.section == m_keyRow.section && row.row >= m_keyRow.row))
                break;
        }
        m_keyRow = nearest;
    }
    FocusMark::partMoved(this, false);
}

void TableView::reloadRowsAtIndexPaths(const QList<IndexPath>&)
{
    reloadData();
}

void TableView::reloadSections(const QList<int>&)
{
    reloadData();
}

void TableView::deleteRowsAtIndexPaths(const QList<IndexPath>&)
{
    reloadData();
}

int TableView::numberOfRowsInSection(int section) const
{
    if (section < 0 || section >= m_sections.size())
        return 0;
    return int(m_sections[section].cells.size());
}

TableViewCell* TableView::cellForRowAtIndexPath(const IndexPath& indexPath) const
{
    if (indexPath.section < 0 || indexPath.section >= m_sections.size())
        return nullptr;
    return m_sections[indexPath.section].cells.value(indexPath.row, nullptr);
}

IndexPath TableView::indexPathForCell(const TableViewCell* cell) const
{
    for (int s = 0; s < m_sections.size(); ++s) {
        const int row = int(m_sections[s].cells.indexOf(const_cast<TableViewCell*>(cell)));
        if (row >= 0)
            return IndexPath(s, row);
    }
    return IndexPath();
}

QString TableView::headerTitleForSection(int section) const
{
    if (section < 0 || section >= m_sections.size())
        return {};
    return m_sections[section].headerTitle;
}

QWidget* TableView::headerViewForSection(int section) const
{
    if (section < 0 || section >= m_sections.size())
        return nullptr;
    return m_sections[section].header;
}

void TableView::selectRowAtIndexPath(const IndexPath& indexPath, bool animated)
{
    if (TableViewCell* old = cellForRowAtIndexPath(m_selected))
        old->setSelected(false, animated);
    TableViewCell* cell = cellForRowAtIndexPath(indexPath);
    m_selected = cell ? indexPath : IndexPath();
    if (cell)
        cell->setSelected(true, animated);
}

void TableView::deselectRowAtIndexPath(const IndexPath& indexPath, bool animated)
{
    if (TableViewCell* cell = cellForRowAtIndexPath(indexPath))
        cell->setSelected(false, animated);
    if (m_selected == indexPath)
        m_selected = IndexPath();
}

void TableView::scrollToRowAtIndexPath(const IndexPath& indexPath, bool)
{
    if (TableViewCell* cell = cellForRowAtIndexPath(indexPath))
        ensureWidgetVisible(cell, 0, 0);
}

void TableView::setEditing(bool editing, bool)
{
    m_editing = editing;
    for (int s = 0; s < m_sections.size(); ++s) {
        for (int r = 0; r < m_sections[s].cells.size(); ++r) {
            const IndexPath indexPath(s, r);
            const bool show = editing && canEdit(indexPath);
            TableViewDelegate* delegate = m_delegate.get();
            m_sections[s].cells[r]->setDeleteButtonShown(
                show, delegate ? delegate->tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(this, indexPath)
                               : QStringLiteral("删除"));
        }
    }
}

bool TableView::canEdit(const IndexPath& indexPath)
{
    TableViewDataSource* source = m_dataSource.get();
    return source && cellForRowAtIndexPath(indexPath) && source->tableViewCanEditRowAtIndexPath(this, indexPath);
}

void TableView::tapRowAtIndexPath(const IndexPath& indexPath)
{
    TableViewCell* cell = cellForRowAtIndexPath(indexPath);
    if (!cell)
        return;
    // The keys go on from the row tapped last.
    if (isKeyboardRow(indexPath)) {
        m_keyRow = indexPath;
        FocusMark::partMoved(this, false);
    }
    if (cell->selectionStyle() != TableViewCell::SelectionStyle::None)
        selectRowAtIndexPath(indexPath, false);
    else
        m_selected = indexPath;
    if (TableViewDelegate* delegate = m_delegate.get())
        delegate->tableViewDidSelectRowAtIndexPath(this, indexPath);
}

void TableView::tapAccessoryButtonAtIndexPath(const IndexPath& indexPath)
{
    if (!cellForRowAtIndexPath(indexPath))
        return;
    if (TableViewDelegate* delegate = m_delegate.get())
        delegate->tableViewAccessoryButtonTappedForRowWithIndexPath(this, indexPath);
}

void TableView::tapSectionIndexTitle(int index)
{
    TableViewDataSource* source = m_dataSource.get();
    if (!source || index < 0 || index >= m_indexTitles.size())
        return;
    const int section = source->tableViewSectionForSectionIndexTitle(this, m_indexTitles[index], index);
    if (section < 0 || section >= m_sections.size())
        return;
    QWidget* target = m_sections[section].header;
    if (!target && !m_sections[section].cells.isEmpty())
        target = m_sections[section].cells.first();
    if (target) {
        relayoutRows(this, m_layout);
        verticalScrollBar()->setValue(target->y());
    }
}

bool TableView::showDeleteButtonAtIndexPath(const IndexPath& indexPath)
{
    if (!canEdit(indexPath))
        return false;
    TableViewDelegate* delegate = m_delegate.get();
    cellForRowAtIndexPath(indexPath)->setDeleteButtonShown(
        true, delegate ? delegate->tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(this, indexPath)
                       : QStringLiteral("删除"));
    return true;
}

bool TableView::commitDeleteAtIndexPath(const IndexPath& indexPath)
{
    if (!canEdit(indexPath))
        return false;
    if (TableViewCell* cell = cellForRowAtIndexPath(indexPath))
        cell->setDeleteButtonShown(false, QString());
    if (TableViewDataSource* source = m_dataSource.get())
        source->tableViewCommitEditingStyle(this, TableViewDataSource::EditingStyle::Delete, indexPath);
    return true;
}

bool TableView::isKeyboardRow(const IndexPath& indexPath) const
{
    TableViewCell* cell = cellForRowAtIndexPath(indexPath);
    if (!cell || cell->isHidden())
        return false;
    for (const QWidget* child : cell->findChildren<QWidget*>()) {
        if (!child->isHidden() && child->isVisibleTo(cell) && takesTyping(child))
            return false;
    }
    const TableViewCell::Accessory accessory = cell->accessoryType();
    return cell->selectionStyle() != TableViewCell::SelectionStyle::None
        || accessory == TableViewCell::Accessory::DisclosureIndicator
        || accessory == TableViewCell::Accessory::DetailDisclosureButton;
}

QList<IndexPath> TableView::keyboardRows() const
{
    QList<IndexPath> rows;
    for (int s = 0; s < m_sections.size(); ++s) {
        for (int r = 0; r < m_sections[s].cells.size(); ++r) {
            if (isKeyboardRow(IndexPath(s, r)))
                rows.append(IndexPath(s, r));
        }
    }
    return rows;
}

bool TableView::hasKeyboardRows() const
{
    for (int s = 0; s < m_sections.size(); ++s) {
        for (int r = 0; r < m_sections[s].cells.size(); ++r) {
            if (isKeyboardRow(IndexPath(s, r)))
                return true;
        }
    }
    return false;
}

IndexPath TableView::keyboardEntryRow() const
{
    if (isKeyboardRow(m_keyRow))
        return m_keyRow;
    if (isKeyboardRow(m_selected))
        return m_selected;
    const QList<IndexPath> rows = keyboardRows();
    for (const IndexPath& row : rows) {
        if (cellForRowAtIndexPath(row)->accessoryType() == TableViewCell::Accessory::Checkmark)
            return row;
    }
    return rows.value(0);
}

TableViewCell* TableView::keyboardCell() const
{
    return cellForRowAtIndexPath(keyboardEntryRow());
}

void TableView::setKeyboardRow(const IndexPath& indexPath)
{
    if (!isKeyboardRow(indexPath))
        return;
    m_keyRow = indexPath;
    revealKeyboardRow();
    FocusMark::partMoved(this, true);
}

void TableView::revealKeyboardRow()
{
    TableViewCell* cell = cellForRowAtIndexPath(m_keyRow);
    if (!cell)
        return;
    relayoutRows(this, m_layout);
    // A section's first row brings its title along.
    QWidget* header = m_keyRow.row == 0 ? headerViewForSection(m_keyRow.section) : nullptr;
    if (header && header->isVisible() && cell->y() + cell->height() - header->y() <= viewport()->height())
        ensureWidgetVisible(header, 0, 0);
    ensureWidgetVisible(cell, 0, 0);
    // A table inside a scrolling screen (the registration's form): the
    // screen scrolls to the row too.
    for (ScrollView* outer = ScrollView::enclosing(this); outer; outer = ScrollView::enclosing(outer)) {
        if (outer->widget() && outer->widget()->isAncestorOf(cell))
            outer->ensureWidgetVisible(cell, 0, 4);
    }
}

bool TableView::handleRowKey(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers != Qt::NoModifier)
        return false;
    const int key = event->key();
    const bool arrow = key == Qt::Key_Up || key == Qt::Key_Down;
    const bool tap = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
    const bool page = key == Qt::Key_Home || key == Qt::Key_End || key == Qt::Key_PageUp || key == Qt::Key_PageDown;
    if (!arrow && !tap && !page)
        return false;
    // A control inside a row (a field) has the keys: what it leaves over
    // scrolls, as before.
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus != this && isAncestorOf(focus))
        return false;
    const QList<IndexPath> rows = keyboardRows();
    if (rows.isEmpty())
        return false;
    if (!hasFocus()) {
        // The keys reached the table while nothing had the focus (a screen
        // just shown): an arrow gives it the focus, and this first one
        // shows the row the keys are on. The others scroll, as before.
        if (!arrow)
            return false;
        event->accept();
        m_keyRow = keyboardEntryRow();
        setFocus(Qt::OtherFocusReason);
        setKeyboardRow(m_keyRow);
        return true;
    }
    event->accept();
    if (page) {
        // The page moves as in every scrolling view; the keyboard row goes
        // to the first (Home, Page Up) or last (End, Page Down) row wholly
        // in view afterwards.
        ScrollView::keyPressEvent(event);
        relayoutRows(this, m_layout);
        const QRect shown = viewport()->rect();
        IndexPath first, last;
        for (const IndexPath& row : rows) {
            const TableViewCell* cell = cellForRowAtIndexPath(row);
            const QRect at(cell->mapTo(viewport(), QPoint(0, 0)), cell->size());
            if (!shown.contains(at))
                continue;
            if (!first.isValid())
                first = row;
            last = row;
        }
        const IndexPath to = (key == Qt::Key_Home || key == Qt::Key_PageUp) ? first : last;
        if (to.isValid()) {
            m_keyRow = to;
            FocusMark::partMoved(this, true);
        }
        return true;
    }
    const qsizetype at = rows.indexOf(m_keyRow);
    if (at < 0) {
        setKeyboardRow(keyboardEntryRow());
        return true;
    }
    if (tap) {
        if (event->isAutoRepeat())
            return true;
        // The mark stays shown (a tap by the pointer hides nothing either).
        FocusMark::partMoved(this, true);
        TableViewCell* cell = cellForRowAtIndexPath(m_keyRow);
        if (cell && cell->isDeleteButtonShown())
            cell->setDeleteButtonShown(false, QString());
        else
            tapRowAtIndexPath(m_keyRow);
        return true;
    }
    const qsizetype to = key == Qt::Key_Up ? qMax<qsizetype>(0, at - 1) : qMin<qsizetype>(rows.size() - 1, at + 1);
    setKeyboardRow(rows[to]);
    return true;
}

void TableView::keyPressEvent(QKeyEvent* event)
{
    if (handleRowKey(event))
        return;
    ScrollView::keyPressEvent(event);
}

void TableView::focusInEvent(QFocusEvent* event)
{
    ScrollView::focusInEvent(event);
    // Reached by the keys: the row they start on comes into view. A click
    // makes its own row the keyboard row.
    if (event->reason() != Qt::MouseFocusReason && hasKeyboardRows()) {
        m_keyRow = keyboardEntryRow();
        revealKeyboardRow();
        FocusMark::partMoved(this, false);
    }
}

void TableView::placeIndex()
{
    // At the right edge of the rows, left of the scroll bar when it shows.
    if (!m_index)
        return;
    const QRect area = viewport()->geometry();
    m_index->setGeometry(area.x() + area.width() - 22, area.y(), 22, area.height());
    m_index->raise();
}

bool TableView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Resize)
        placeIndex();
    return ScrollView::viewportEvent(event);
}

void TableView::resizeEvent(QResizeEvent* event)
{
    ScrollView::resizeEvent(event);
    placeIndex();
}
