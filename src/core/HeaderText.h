// Texts that go into an HTTP header field (a User-Agent comment, ...). A
// header field ends at the first line end, so a CR or LF in a value would
// start a header of the value's choosing, or end the request head early.
#pragma once

#include <QString>

namespace HeaderText {

// The text without control characters: C0 (CR, LF, TAB, NUL, ...), DEL,
// C1 and the Unicode line and paragraph separators are removed; every
// other character stays in its place.
QString withoutControls(const QString& text);

} // namespace HeaderText
