// Settings of the test server stand-in and their command-line form
// (--address, --port, --complaint-port, --data, ...; see usageText()).
#pragma once

#include "Compression.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace plenvix::server {

struct ServerOptions {
    std::string address = "127.0.0.1"; // listening address of both ports
    int port = 9901;                    // BusiMsg and files; 0 picks a free port
    int complaintPort = 9902;           // complaint page; 0 picks a free port, -1 none
    std::string dataDir;                // "" : DataFolder::defaultRoot()
    std::string busiMsgPath = "/hmu";   // path of BusiMsg posts
    std::string publicHost;             // host in the addresses that replies name;
                                        // "" : the address (127.0.0.1 for a wildcard)
    std::string scriptFile;             // test script to serve instead of the default
    Packing scriptPacking = Packing::Gzip; // how plain test scripts are packed for serving
    std::string targetVersion;          // TARGET_DRAVINA of /online-params; "" : this version
    bool printDefaultScript = false;    // print the default test script and exit
    std::size_t maxRequestBytes = 64u << 20; // larger request bodies are refused
    bool logRequests = true;            // one line per request on standard output
    bool keepRequestLog = true;         // record every request for requests() (tests); the
                                        // executable keeps none, so its memory does not grow
    // Deadlines for a whole request head (and a small body) and for a whole
    // large body, however often bytes arrive. Not command-line options: tests
    // shorten them.
    std::chrono::milliseconds headDeadline{10000};
    std::chrono::milliseconds bodyDeadline{120000};
    // A body in progress, or a reply the client takes, that moves fewer
    // than minRateBytes in a minRateWindow is cut (408 for a body).
    std::size_t minRateBytes = 1024;
    std::chrono::milliseconds minRateWindow{10000};
    // Connections held at once at most (fewer when the open-file limit
    // leaves no room for them: connectionCapFor). Not a command-line
    // option: tests lower it.
    std::size_t maxConnections = 3072;
};

// Raises the soft limit of open files to the hard limit; the soft limit
// in force afterwards.
std::uint64_t raiseOpenFileLimit();
// The soft limit of open files now.
std::uint64_t openFileLimit();
// The connections the stand-in holds at most under a limit of openFiles:
// each may hold a served file or a spool file beside its socket, and some
// descriptors are the server's own (ports, store, pattern, loops).
std::size_t connectionCapFor(std::uint64_t openFiles, std::size_t wanted);

// The access code the stand-in expects before "=" in every Auth element.
inline constexpr const char* kAccessCode = "5806";

enum class ParseResult { Run, ExitSuccess, ExitFailure };

// Reads the command line into options. For --help and --version, message
// holds the text to print (ExitSuccess); for a bad argument, the error.
// --print-default-script only sets printDefaultScript (Run): the script
// names the address and port given with it.
ParseResult parseCommandLine(int argc, char** argv, ServerOptions& options, std::string& message);
std::string usageText();

// The host that the default script's targets and the replies' addresses
// name: the public host, else the address (127.0.0.1 for a wildcard).
std::string publicHostOf(const ServerOptions& options);

} // namespace plenvix::server
