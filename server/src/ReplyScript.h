// The scripting side of the stand-in, for tests: per request kind, how the
// next replies are shaped (status, body, pieces and pauses, a zero length, a
// delay, a dropped connection), and a record of every request received.
//
// A request's kind is its BusiMsg request element name ("RCityRequest",
// "LogUploadRequest"), "ImageUpload" for the form-data picture post,
// "InvalidBusiMsg" for a BusiMsg post that is no readable document, or
// "METHOD /path" for everything else ("GET /files/scripts/default.xml.gz").
// Rules are looked up by the exact kind, then "BusiMsg" for any BusiMsg
// post, then the longest "METHOD /prefix" key that begins the kind. A
// LogUploadRequest is first looked up as "LogUploadRequest:<LogClass>"
// ("LogUploadRequest:bob"), so a test can answer one kind of record file
// differently from the others.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plenvix::server {

struct ScriptedReply {
    // Replaces the HTTP status of the kind's own reply.
    std::optional<int> httpStatus;
    // Replaces the kind's own reply body; the kind's handler then does not
    // run at all (nothing is stored for that request).
    std::optional<std::string> body;
    std::string contentType = "text/xml; charset=utf-8";
    int chunks = 1;               // the body goes out in this many pieces
    std::vector<std::size_t> splitAt; // or: cut the body at these offsets
    int pauseMs = 0;              // pause between two pieces
    bool chunkedEncoding = false; // Transfer-Encoding: chunked instead of Content-Length
    bool zeroContentLength = false; // "Content-Length: 0" and no body
    int delayMs = 0;              // wait this long before the status line
    bool closeWithoutReply = false; // read the request, then close the connection
    // Announce the whole body, send only its first bytes, then close the
    // connection (a download cut off midway).
    std::optional<std::size_t> cutAfter;
    int times = -1;               // how many requests this rule serves; -1 all
};

struct RecordedRequest {
    int port = 0;                 // the local port it arrived on
    std::string method;
    std::string uri;              // as sent: path and query
    std::string path;
    std::string kind;
    std::vector<std::pair<std::string, std::string>> headers; // in arrival order
    std::string body;             // the body bytes (uploads to /upload and bodies over 1 MiB: the first 64 KiB)
    std::size_t bodySize = 0;

    // The first header of that name (any case); "" when missing.
    std::string header(const std::string& name) const;
    // Position of a header in arrival order; -1 when missing.
    int headerIndex(const std::string& name) const;
};

class ReplyScript {
public:
    // Appends a rule for a kind; rules of one kind serve requests in order.
    void add(const std::string& kind, ScriptedReply reply);
    void clear();
    // The rule for the next request of this kind, if any (counts it); rules
    // for "kind:variant" come first when a variant is given.
    std::optional<ScriptedReply> take(const std::string& kind, bool isBusiMsg, const std::string& variant = {});
    // Whether any rule is left to serve a request.
    bool hasRules();

private:
    std::mutex m_mutex;
    std::map<std::string, std::deque<ScriptedReply>> m_rules;
};

class RequestLog {
public:
    void record(RecordedRequest request);
    std::vector<RecordedRequest> all() const;
    std::vector<RecordedRequest> ofKind(const std::string& kind) const;
    // Waits until at least count requests were recorded; false on time-out.
    bool waitFor(std::size_t count, std::chrono::milliseconds timeout) const;
    void clear();

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<RecordedRequest> m_requests;
};

// Raised when the server stops, so delayed or paused replies end at once.
class StopSignal {
public:
    void raise();
    void reset();
    // Sleeps up to the time; true when the server is stopping.
    bool waitFor(std::chrono::milliseconds time) const;
    bool raised() const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    bool m_raised = false;
};

} // namespace plenvix::server
