/*
 * Closes the open combo boxes among its children when a press lands on it. Each list shrinks to
 * zero height first, and only then is it detached and its box marked closed with the arrow turned.
 */
#include "ui/measure/widgets/NQComboBoxScrollView.h"

#include "platform/ui/TableView.h"
#include "ui/measure/widgets/NQComboBoxView.h"

#include <QMouseEvent>
#include <QPointer>

NQComboBoxScrollView::NQComboBoxScrollView(const QRect& frame, QWidget* parent)
    : QWidget(parent)
{
    setGeometry(frame);
}

void NQComboBoxScrollView::closeAllTheComBoxView()
{
    for (QObject* child : children()) {
        auto* box = qobject_cast<NQComboBoxView*>(child);
        if (!box || !box->isOpen() || !box->listTable())
            continue;
        // The callback can run after an animation, when the box may already be destroyed; the
        // guard is null then.
        QPointer<NQComboBoxView> guard(box);
        // Only the height changes, so the list keeps its place for the next opening.
        const QRect g = box->listTable()->geometry();
        NQComboBoxView::animateFrame(box->listTable(), QRect(g.x(), g.y(), g.width(), 0), [guard] {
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

void NQComboBoxScrollView::mousePressEvent(QMouseEvent* event)
{
    closeAllTheComBoxView();
    // An accepted press is not passed on to the parent widget.
    event->accept();
}
