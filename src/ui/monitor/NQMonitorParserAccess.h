// Which radio monitor the network monitor and neighbour-cell screens read:
// the process-wide NQCellMonitorParser unless another one is installed
// (tests install a parser over a recorded feed or a private-bus modem, so
// the screens never touch the machine's own ModemManager there).
#pragma once

class NQCellMonitorParser;

namespace NQMonitorParserAccess {

// The installed parser, else NQCellMonitorParser::sharedInstance().
NQCellMonitorParser& parser();
// Installs a parser (not kept alive; the caller outlives the screens that
// read it). nullptr goes back to the shared one.
void setParser(NQCellMonitorParser* parser);

} // namespace NQMonitorParserAccess
