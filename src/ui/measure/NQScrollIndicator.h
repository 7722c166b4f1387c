// A thin vertical scroll indicator, as on the phone: 4 points wide, a grey
// handle on no track, no arrows. A scroll area of the 320-point design keeps
// almost its whole width for what it shows (a full scroll bar would clip the
// right end of rows and grids laid out to the edge).
#pragma once

class QAbstractScrollArea;

namespace NQScrollIndicator {

constexpr int Width = 4;

void makeThin(QAbstractScrollArea* area);

} // namespace NQScrollIndicator
