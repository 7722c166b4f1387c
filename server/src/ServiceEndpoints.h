// The JSON services of the main port that the application asks besides
// BusiMsg: the online parameters (GET /online-params), feedback posts
// (POST /feedback), reverse geocoding (GET /geocode) and the external
// address look-up (GET /service/getIpInfo2.php). Bad parameters get a 400
// reply with a JSON "error" text that never holds the digits 200.
#pragma once

#include "KindRegistry.h"
#include "ServerContext.h"

#include <optional>
#include <string>

namespace plenvix::server {

struct ServiceRequest {
    std::string method;
    std::string path;
    std::string query;         // raw query text after "?"
    std::string body;
    std::string clientAddress; // the peer's address as this server sees it
    bool bodyCut = false;      // body holds only the first bytes of a larger body
};

class ServiceEndpoints {
public:
    // Whether the path is one of the services (whatever the method).
    static bool isServicePath(const std::string& path);
    // The file of the data folder whose JSON object members are added to
    // (or replace) the online parameters.
    static constexpr const char* kOnlineParamsFile = "online-params.json";

    // The reply when the path is one of the services, nothing otherwise.
    static std::optional<ReplyContent> reply(const ServiceRequest& request, ServerContext& context);

    // The JSON text of a string, UTF-8 kept, quotes, backslashes and
    // control characters escaped.
    static std::string jsonString(const std::string& text);

private:
    static ReplyContent onlineParams(const ServiceRequest& request, ServerContext& context);
    static ReplyContent feedback(const ServiceRequest& request, ServerContext& context);
    static ReplyContent geocode(const ServiceRequest& request);
    static ReplyContent ipInfo(const ServiceRequest& request);
};

} // namespace plenvix::server
