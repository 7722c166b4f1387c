// The test server stand-in as a library: the same server that the
// executable plenvix-testserver runs, for tests that start it in process
// and script it per request kind.
//
//   StandInServer server({.port = 0, .complaintPort = 0, .dataDir = dir});
//   server.start();
//   server.script("RCityRequest", {.body = "<x>no</x>", .chunks = 2, .pauseMs = 50});
//   ... the client posts to server.busiMsgUrl() ...
//   server.waitForRequests(1, 5000);
//   server.requests()[0].body   // the exact bytes received
//
// Without a script every kind answers as the stand-in does for real (see
// server/README.md). New kinds: kinds().add("XyzRequest", handler) before start().
#pragma once

#include "KindRegistry.h"
#include "ReplyScript.h"
#include "ServerOptions.h"

#include <memory>
#include <string>
#include <vector>

namespace plenvix::server {

class HttpEngine;

struct ServerState;
class ServerStore;
class DataFolder;

class StandInServer {
public:
    explicit StandInServer(ServerOptions options = {});
    ~StandInServer();
    StandInServer(const StandInServer&) = delete;
    StandInServer& operator=(const StandInServer&) = delete;

    // Prepares the data folder (default script, sample base-station file),
    // opens the store and starts listening. False with the reason otherwise.
    bool start(std::string* error = nullptr);
    // Stops both ports, ends delayed replies at once and joins every thread.
    void stop();
    bool isRunning() const;

    int port() const;
    int complaintPort() const;          // -1 when there is none
    // The connections held at once at most (after start()): the option,
    // or fewer when the open-file limit leaves no room for them.
    std::size_t connectionCap() const;
    std::string baseUrl() const;        // "http://<public host>:<port>"
    std::string busiMsgUrl() const;     // baseUrl() + the BusiMsg path
    std::string complaintUrl() const;   // "http://<public host>:<complaint port>/crf6"

    // The test script that BobScriptRequest replies name from now on, packed
    // as gzip or zlib (after start()); and the file below files/ they name now.
    bool serveTestScript(const std::string& document, Packing packing = Packing::Gzip, std::string* error = nullptr);
    std::string testScriptFile() const;

    // Scripting for tests (see ReplyScript.h for kinds and lookup order).
    void script(const std::string& kind, ScriptedReply reply);
    void clearScripts();
    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requestsOfKind(const std::string& kind) const;
    bool waitForRequests(std::size_t count, int timeoutMs) const;
    void clearRequests();

    KindRegistry& kinds();
    ServerStore& store();
    const DataFolder& data() const;
    const ServerOptions& options() const;

private:
    std::unique_ptr<ServerState> m_state;
    std::unique_ptr<HttpEngine> m_engine;
    bool m_running = false;
};

} // namespace plenvix::server
