// How the stand-in puts a reply on the wire, as a scripted reply may shape
// it: after a delay, in pieces with pauses, with Content-Length or chunked
// transfer encoding, with an announced length of 0, or not at all (the
// connection closed after the request was read). Each function makes the
// plan that the event loop then writes (ReplyPlan.h); none of them waits.
#pragma once

#include "KindRegistry.h"
#include "ReplyPlan.h"
#include "ReplyScript.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plenvix::server {

// What the reply's head depends on in the request.
struct ReplyFraming {
    std::string version = "HTTP/1.1"; // the request's version, answered in kind
    bool keepAlive = true;            // the request and the server allow another request
    bool headOnly = false;            // a HEAD request: the head without the body
};

// The status line and header lines of a reply, with the blank line that
// ends them. framingLine is "Content-Length: n" or "Transfer-Encoding: chunked".
std::string replyHead(const std::string& version, int status, bool keepAlive, const std::string& contentType,
                      const std::string& framingLine);

// A reply with its body in memory, shaped by a scripted rule if any.
ReplyPlan planReply(const ReplyContent& reply, const ScriptedReply* shape, const ReplyFraming& framing);
// A body built once (the web page), status 200, sent without a copy.
ReplyPlan planSharedBody(std::shared_ptr<const std::string> body, const std::string& contentType,
                         const ReplyFraming& framing);
// size bytes of the download pattern (the download rate target), made as
// they go out, so any size costs no memory. A shape may set the status,
// send the bytes in pieces with pauses (a throttled body), or announce
// size bytes and send only the first cutAfter of them.
ReplyPlan planDownload(std::uint64_t size, const ScriptedReply* shape, const ReplyFraming& framing);
// A file of size bytes with status 200: a small one read now and sent with
// its head in one write, a larger one read from the open file as the
// client takes it.
ReplyPlan planFile(std::shared_ptr<OpenFile> file, std::uint64_t size, const std::string& contentType,
                   const ReplyFraming& framing);
// The connection closed after the request was read, without a byte.
ReplyPlan planCloseWithoutReply(int delayMs);
// A refusal before any handler ran: plain text, "Connection: close".
std::string plainRefusal(int status, const std::string& reason);

// The body cut into the pieces a shape asks for.
std::vector<std::string> replyPieces(const std::string& body, const ScriptedReply* shape);

} // namespace plenvix::server
