// The test types that have a page of their own for choosing targets (ping,
// HTTP page, DNS, video, traceroute) and the title of those screens. Both
// the test-type pages and their target selection page name the screen by
// it, so neither needs the other's header.
#pragma once

#include <QString>

namespace NQTestTypeTitles {

// The types that have pages: 3, 4, 5, 10 and 11.
bool hasPages(int type);
// The screen's title for a type ("" for other types).
QString titleForType(int type);

} // namespace NQTestTypeTitles
