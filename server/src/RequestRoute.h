// Where a request goes: its target split into path and query, and what on
// the stand-in answers it (by port, method and path).
#pragma once

#include <cstdint>
#include <string>

namespace plenvix::server {

enum class Route {
    BusiMsg,       // POST to the BusiMsg path
    ComplaintPage, // GET /crf6 on the complaint port
    Service,       // a JSON service (any method; the service refuses a wrong one)
    File,          // GET /files/<name>
    WebPage,       // GET / and /www/index.html
    Download,      // GET /download/<n>
    UploadSink,    // POST or PUT /upload
    NotFound,
};

struct RequestRoute {
    std::string path;  // the decoded path ("" for a target that is no URI)
    std::string query; // the raw query after "?"
    Route route = Route::NotFound;
    std::string fileName;            // Route::File: the name below files/ (not yet checked)
    std::uint64_t downloadBytes = 0; // Route::Download: how many bytes
};

RequestRoute routeRequest(const std::string& method, const std::string& target, const std::string& busiMsgPath,
                          bool complaintPort);

} // namespace plenvix::server
