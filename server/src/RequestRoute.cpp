#include "RequestRoute.h"

#include "ServiceEndpoints.h"

#include <Poco/Exception.h>
#include <Poco/URI.h>

#include <algorithm>
#include <cctype>

namespace plenvix::server {

namespace {

// The download target streams its bytes, so its size only needs to be a
// number: anything up to 10^18 bytes.
constexpr std::size_t kMaxDownloadDigits = 18;

} // namespace

RequestRoute routeRequest(const std::string& method, const std::string& target, const std::string& busiMsgPath,
                          bool complaintPort)
{
    RequestRoute r;
    try {
        const Poco::URI uri(target);
        r.path = uri.getPath();
        r.query = uri.getRawQuery();
    } catch (const Poco::Exception&) {
        r.path = target.substr(0, target.find('?'));
    }
    const std::string& path = r.path;
    if (complaintPort) {
        r.route = method == "GET" && path == "/crf6" ? Route::ComplaintPage : Route::NotFound;
        return r;
    }
    if (method == "POST" && path == busiMsgPath)
        r.route = Route::BusiMsg;
    else if (ServiceEndpoints::isServicePath(path))
        r.route = Route::Service;
    else if (method == "GET" && path.rfind("/files/", 0) == 0) {
        r.route = Route::File;
        r.fileName = path.substr(7);
    } else if (method == "GET" && (path == "/" || path == "/www/index.html"))
        r.route = Route::WebPage;
    else if (method == "GET" && path.rfind("/download/", 0) == 0) {
        const std::string digits = path.substr(10);
        if (!digits.empty() && digits.size() <= kMaxDownloadDigits
            && std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); })) {
            r.route = Route::Download;
            r.downloadBytes = std::stoull(digits);
        }
    } else if ((method == "POST" || method == "PUT") && path == "/upload")
        r.route = Route::UploadSink;
    return r;
}

} // namespace plenvix::server
