// Serves the requests of one connection that the gate handed to a worker:
// the HTTP library reads the request and writes the reply, RequestHandler
// answers. Returns what the gate does with the connection next (fd itself
// is closed here either way).
#pragma once

#include "ConnectionGate.h"

namespace plenvix::server {

struct ServerState;

ConnectionGate::After serveHttpConnection(int fd, ServerState& state, bool complaintPort);

} // namespace plenvix::server
