// A stored value as the report screens show it.
#pragma once

#include <QString>

// Absent, or stored as "(null)" because it was absent when its row was
// written: the empty text, never a programmer's null.
inline QString shownText(const QString& text)
{
    return text.isNull() || text == QLatin1String("(null)") ? QStringLiteral("") : text;
}
