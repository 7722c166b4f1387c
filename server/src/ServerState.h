// Everything the HTTP side of the stand-in shares between its connection
// threads: the context the kinds work on, the kinds, the test script of
// replies, the request record and the stop signal.
#pragma once

#include "KindRegistry.h"
#include "ReplyScript.h"
#include "ServerContext.h"

#include <cstddef>
#include <mutex>

namespace plenvix::server {

struct ServerState {
    ServerContext context;
    KindRegistry kinds;
    ReplyScript script;
    RequestLog log;
    StopSignal stop;
    int mainPort = 0;
    int complaintPort = -1;
    std::size_t connectionCap = 0;
    std::mutex outputMutex; // one request line at a time on standard output
};

} // namespace plenvix::server
