#include "ui/measure/NQScrollIndicator.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

namespace NQScrollIndicator {

void makeThin(QAbstractScrollArea* area)
{
    if (!area)
        return;
    area->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { width: %1px; margin: 0; border: none; background: transparent; }"
                       "QScrollBar::handle:vertical { background: #a0a0a5; border-radius: 2px; min-height: 24px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
            .arg(Width));
    // The area lays its viewport out with the bar's size as soon as the bar
    // is needed, which may be before the bar is first shown: the style goes
    // on now.
    area->verticalScrollBar()->ensurePolished();
}

} // namespace NQScrollIndicator
