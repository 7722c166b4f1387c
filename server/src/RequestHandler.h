// The answers of both ports of the stand-in. On the main port: BusiMsg
// posts (dispatched by request element name to the kinds), files by GET
// under /files/, the web page, the download and upload rate targets. On
// the complaint port: the complaint page. Every request is recorded, and a
// scripted reply (tests) can replace or shape the answer.
//
// answerRequest runs on a worker once the event loop has the whole request
// (head and body); it does the CPU and disk work and returns the reply as a
// plan that the loop writes (ReplyPlan.h).
#pragma once

#include "ReplyPlan.h"
#include "RequestBody.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace plenvix::server {

struct ServerState;

// How reading a request's body went.
enum class BodyRead {
    Complete,  // all of it (a body read to the close: all the client sent)
    TooLarge,  // past the size limit: the rest was read and dropped
    TimedOut,  // not complete within the body deadline, or slower than the minimum rate
    Broken,    // malformed chunked framing, or cut off before its length
    NotStored, // the spool file could not be written
};

// One whole request as the event loop read it.
struct IncomingRequest {
    bool complaintPort = false;
    int localPort = 0;
    std::string clientHost;
    std::string method;
    std::string uri;                   // the target as sent
    std::string version;               // "HTTP/1.0" or "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers; // in arrival order
    bool keepAlive = false;            // the client allows another request on the connection
    RequestBody body;                  // kept bodies (posts other than the upload-rate target)
    std::string sample;                // the first bytes of the body
    std::size_t bodySize = 0;          // every byte of the body, kept or not
    BodyRead bodyRead = BodyRead::Complete;

    // The first header of that name (any case); "" when missing.
    const std::string* header(const std::string& name) const;
};

// What the body of a request with this head is kept as: counted only (the
// upload-rate target, and the bodies of requests other than posts), or kept.
bool bodyIsOnlyCounted(const std::string& method, const std::string& target, const std::string& busiMsgPath,
                       bool complaintPort);

ReplyPlan answerRequest(ServerState& state, IncomingRequest& request);

// Whether answerRequest may run on the event loop that read the request
// instead of a worker: the answers that never wait and cost about as much
// as handing the request over would (files, which the page cache holds;
// the download target; the web page; the upload-rate target's count; the
// not-found page). BusiMsg posts, the services and the complaint page
// parse, store and query the database, and go to a worker, as do bodies
// in a spool file and files while reply rules are scripted (a scripted
// file reply is read whole into memory).
bool answersOnLoop(ServerState& state, const IncomingRequest& request);

} // namespace plenvix::server
