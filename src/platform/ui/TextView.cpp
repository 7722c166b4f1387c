#include "platform/ui/TextView.h"

TextView::TextView(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setStyleSheet(QStringLiteral("TextView { border: 1px solid #c8c7cc; border-radius: 5px; background: white; }"));
    // Tab moves on to the next control of the screen, as from a field; the
    // phone's text areas take no tab characters.
    setTabChangesFocus(true);
}
