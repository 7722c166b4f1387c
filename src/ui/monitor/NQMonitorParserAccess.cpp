/*
 * Looks the parser up anew on every call, so installing another one takes effect at the next read.
 */
#include "ui/monitor/NQMonitorParserAccess.h"

#include "radio/NQCellMonitorParser.h"

namespace {
NQCellMonitorParser* g_installed = nullptr;
} // namespace

namespace NQMonitorParserAccess {

NQCellMonitorParser& parser()
{
    return g_installed ? *g_installed : NQCellMonitorParser::sharedInstance();
}

void setParser(NQCellMonitorParser* parser)
{
    g_installed = parser;
}

} // namespace NQMonitorParserAccess
