/*
 * Implements an editable field with a drop-down list that lives in the container m_supView rather
 * than in the control, so it can extend below the control. defaultSettings() builds the parts from
 * the current frame and container. tapAction() opens or closes the list by animating its height,
 * and the open flag and arrow change only when that animation has ended. Closing detaches the list
 * from the container and the next opening attaches it again. Choosing a row fills the field, runs
 * the same closing path and then tells the delegate.
 */
#include "ui/measure/widgets/NQComboBoxView.h"

#include "platform/foundation/ReceiverTimer.h"
#include "platform/ui/TextField.h"
#include "platform/ui/UIAnimation.h"
#include "platform/ui/Window.h"
#include "ui/measure/widgets/NQImageNamed.h"

#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTransform>

namespace {

// The arrow image, turned by half a turn for each opening and closing.
QPixmap turned(const QPixmap& pixmap, int halfTurns)
{
    // Only odd or even matters: 3 half turns look like 1, and 4 give the image back unchanged.
    if (pixmap.isNull() || halfTurns % 2 == 0)
        return pixmap;
    QPixmap out = pixmap.transformed(QTransform().rotate(180));
    // Carries the pixel ratio over so that the turned arrow keeps the logical size of the source.
    out.setDevicePixelRatio(pixmap.devicePixelRatio());
    return out;
}

// The thin line under each entry of the list.
class SeparatorLine : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(219, 217, 216));
    }
};

} // namespace

NQComboBoxView::NQComboBoxView(const QRect& frame, QWidget* parent)
    : QWidget(parent)
{
    setGeometry(frame);
}

// A closed list has been detached and has no parent, so nothing else would delete it.
NQComboBoxView::~NQComboBoxView()
{
    // The list lives in the host's container; it goes with the control.
    if (m_listTable)
        m_listTable->deleteLater();
}

void NQComboBoxView::defaultSettings()
{
    const int w = width();
    const int h = height();

    m_button = new QPushButton(this);
    m_button->setObjectName(QStringLiteral("comboButton"));
    m_button->setGeometry(0, 0, w, h);
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid black; background: transparent; }"));
    connect(m_button, &QPushButton::clicked, this, &NQComboBoxView::tapAction);

    m_destField = new TextField(m_button);
    m_destField->setObjectName(QStringLiteral("DestField"));
    // With a width of 200 the field covers 2 to 175 and the arrow 178 to 198, so the two never
    // overlap.
    m_destField->setGeometry(2, 0, w - 20 - 5 - 2, h);
    m_destField->setFrame(false);
    m_destField->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_destField->setPlaceholder(Placeholder);
    m_destField->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: #555555; border: none; }"));
    QFont font = m_destField->font();
    font.setPixelSize(15);
    m_destField->setFont(font);
    m_destField->setInputMethodHints(Qt::ImhUrlCharactersOnly);

    m_arrow = new QLabel(m_button);
    m_arrow->setObjectName(QStringLiteral("arrow"));
    m_arrow->setGeometry(w - 20 - 2, (h - 20) / 2, 20, 20);
    m_arrow->setScaledContents(true);
    // A tap on the arrow goes through to the button.
    m_arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_arrow->setPixmap(NQImageNamed::imageNamed(m_arrowImgName));

    m_isOpen = false;

    m_listTable = new TableView(TableView::Style::Plain);
    m_listTable->setObjectName(QStringLiteral("listTable"));
    m_listTable->setDataSource(this);
    m_listTable->setDelegate(this);
    m_listTable->setRowHeight(h);
    m_listTable->setFrameShape(QFrame::NoFrame);
    m_listTable->setStyleSheet(QStringLiteral("TableView { border: 1px solid black; background: white; }"));
    if (m_supView) {
        m_listTable->setParent(m_supView);
        // The list starts at zero height right under the control. x() and y() are relative to the
        // control's parent, so this position fits when the control is a direct child of the
        // container.
        m_listTable->setGeometry(x(), y() + h, w, 0);
        m_listTable->show();
    }
    setSupViewHeight(ClosedContainerHeight);
    m_listTable->reloadData();
    fillFieldFromList();
}

void NQComboBoxView::fillFieldFromList()
{
    // With no entry at the index the field keeps what it holds.
    if (m_destField && m_defaultIndex >= 0 && m_defaultIndex < m_titlesList.size())
        m_destField->setText(m_titlesList.at(m_defaultIndex));
}

// This also writes the default entry back into the field, replacing typed or chosen text when that
// entry exists.
void NQComboBoxView::reloadData()
{
    if (m_listTable)
        m_listTable->reloadData();
    fillFieldFromList();
}

// Changes the height only and rounds it to whole pixels. Without a container it does nothing.
void NQComboBoxView::setSupViewHeight(qreal height)
{
    if (!m_supView)
        return;
    const QRect g = m_supView->geometry();
    m_supView->setGeometry(g.x(), g.y(), g.width(), qRound(height));
}

// The image is loaded afresh and turned by the total count, so repeated turns do not build on an
// already transformed picture.
void NQComboBoxView::turnArrow()
{
    ++m_arrowTurns;
    if (m_arrow)
        m_arrow->setPixmap(turned(NQImageNamed::imageNamed(m_arrowImgName), m_arrowTurns));
}

// Cuts the list off at the screen's lower edge. With a height of 200, a top of 400 and a screen of
// 568, the excess is 32 and the result 168. A table height of zero or less selects the default.
// The result is negative when the top lies below the screen, so the caller has to clamp it.
qreal NQComboBoxView::openListHeight(float tableHeight, qreal listTop, qreal screenHeight)
{
    qreal height = tableHeight > 0 ? tableHeight : DefaultListHeight;
    if (screenHeight < listTop + height)
        height -= listTop + height - screenHeight;
    return height;
}

// The design height stands in while there is no key window.
qreal NQComboBoxView::screenHeight()
{
    if (Window* window = Window::keyWindow())
        return window->height();
    return Window::DesignHeight;
}

// With animations switched off, done runs before this returns; otherwise it runs when the
// animation finishes. The animation belongs to the widget, so destroying the widget midway means
// done is not called. A null widget returns without calling it either.
void NQComboBoxView::animateFrame(QWidget* widget, const QRect& to, std::function<void()> done)
{
    if (!widget)
        return;
    if (!UIAnimation::areAnimationsEnabled()) {
        widget->setGeometry(to);
        if (done)
            done();
        return;
    }
    auto* animation = new QPropertyAnimation(widget, "geometry", widget);
    animation->setDuration(AnimationMs);
    animation->setStartValue(widget->geometry());
    animation->setEndValue(to);
    QObject::connect(animation, &QPropertyAnimation::finished, widget, [done] {
        if (done)
            done();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void NQComboBoxView::tapAction()
{
    // Other boxes in the container are closed first, whether this one is about to open or close.
    closeOtherCombox();
    if (!m_listTable)
        return;
    QPointer<NQComboBoxView> self(this);
    if (!m_isOpen) {
        // An empty list has no row 0 to scroll to.
        if (!m_titlesList.isEmpty())
            m_listTable->scrollToRowAtIndexPath(IndexPath(0, 0), true);
        // The container grows before the list does, because a child widget is clipped to its
        // parent and the opening list would be cut off.
        setSupViewHeight(OpenContainerHeight);
        if (m_supView)
            m_listTable->setParent(m_supView);
        // Changing a widget's parent hides it, so a list that was detached on closing must be
        // shown again. Raising it puts it above the other controls in the container.
        m_listTable->show();
        m_listTable->raise();
        const QRect g = m_listTable->geometry();
        const qreal height = openListHeight(m_tableHeight, g.y(), screenHeight());
        // Clamped at zero, since openListHeight() can return a negative height.
        animateFrame(m_listTable, QRect(g.x(), g.y(), g.width(), qRound(qMax<qreal>(0, height))), [self] {
            if (!self)
                return;
            // Set only once the list has reached its full height, so isOpen() still gives the old
            // state while it moves.
            self->m_isOpen = true;
            self->turnArrow();
        });
        return;
    }
    const QRect g = m_listTable->geometry();
    animateFrame(m_listTable, QRect(g.x(), g.y(), g.width(), 0), [self] {
        if (!self)
            return;
        if (self->m_listTable) {
            // A widget without a parent is a top-level window, so the list is hidden before it is
            // detached.
            self->m_listTable->hide();
            self->m_listTable->setParent(nullptr);
        }
        // The container shrinks after the list has closed; doing it earlier would clip the list
        // while it is still moving.
        self->setSupViewHeight(ClosedContainerHeight);
        self->m_isOpen = false;
        self->turnArrow();
    });
}

// Closes the sibling boxes the way tapAction() closes its own, but leaves the container's height
// alone because tapAction() sets it next for this box.
void NQComboBoxView::closeOtherCombox()
{
    if (!m_supView)
        return;
    // The container's children also include the lists themselves; the cast skips them and any
    // other widget.
    for (QObject* child : m_supView->children()) {
        auto* other = qobject_cast<NQComboBoxView*>(child);
        if (!other || other == this || !other->isOpen() || !other->listTable())
            continue;
        QPointer<NQComboBoxView> guard(other);
        const QRect g = other->listTable()->geometry();
        animateFrame(other->listTable(), QRect(g.x(), g.y(), g.width(), 0), [guard] {
            if (!guard)
                return;
            if (TableView* list = guard->listTable()) {
                list->hide();
                list->setParent(nullptr);
            }
            guard->setIsOpen(false);
            guard->turnArrow();
        });
    }
}

void NQComboBoxView::deSelectedRow()
{
    if (m_listTable)
        m_listTable->deselectRowAtIndexPath(m_listTable->indexPathForSelectedRow(), true);
}

int NQComboBoxView::tableViewNumberOfRowsInSection(TableView*, int)
{
    return int(m_titlesList.size());
}

// Rows are as tall as the control, matching the row height set in defaultSettings().
int NQComboBoxView::tableViewHeightForRowAtIndexPath(TableView*, const IndexPath&)
{
    return height();
}

TableViewCell* NQComboBoxView::tableViewCellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath)
{
    const int w = width();
    const int h = height();
    TableViewCell* cell = tableView->dequeueReusableCellWithIdentifier(CellIdentifier);
    if (!cell) {
        // The label and line are built once per cell and sized from the control's frame at that
        // moment. A reused cell only gets new text.
        cell = new TableViewCell(TableViewCell::Style::Default, CellIdentifier);
        cell->setAutoFillBackground(true);
        QPalette palette = cell->palette();
        palette.setColor(QPalette::Window, Qt::white);
        cell->setPalette(palette);
        auto* label = new QLabel(cell);
        label->setObjectName(QStringLiteral("titleLabel"));
        label->setProperty("tag", CellLabelTag);
        label->setGeometry(2, 0, w - 4, h);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setStyleSheet(QStringLiteral("QLabel { background: transparent; color: #555555; }"));
        QFont font = label->font();
        font.setPixelSize(14);
        label->setFont(font);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* line = new SeparatorLine(cell);
        line->setObjectName(QStringLiteral("separatorLine"));
        // The line takes the last pixel row: y = 29 for a height of 30.
        line->setGeometry(0, h - 1, w, 1);
    }
    if (auto* label = cell->findChild<QLabel*>(QStringLiteral("titleLabel")))
        label->setText(m_titlesList.value(indexPath.row));
    cell->setSelectionStyle(TableViewCell::SelectionStyle::Default);
    return cell;
}

void NQComboBoxView::tableViewDidSelectRowAtIndexPath(TableView*, const IndexPath& indexPath)
{
    if (m_destField)
        m_destField->setText(m_titlesList.value(indexPath.row));
    // Marks the list as open so that tapAction() takes its closing branch, even if the opening
    // animation has not finished yet.
    m_isOpen = true;
    tapAction();
    // The field already holds the chosen text when the delegate is told, but the closing animation
    // may still be running.
    if (NQComboBoxViewDelegate* delegate = m_delegate.get())
        delegate->selectAtIndex(indexPath.row, this);
    QPointer<NQComboBoxView> self(this);
    // The selection stays visible for a short while before it is cleared. The guard covers a
    // control destroyed in the meantime.
    ReceiverTimer::singleShot(this, DeselectDelayMs, [self] {
        if (self)
            self->deSelectedRow();
    });
}
