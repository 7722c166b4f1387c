// Feeds arbitrary requests to the stand-in's JSON services: the online
// parameters (with the fuzz bytes also as the data folder's parameter file),
// feedback posts, reverse geocoding and the external-address look-up. Every
// reply is one JSON object; a refusal has an "error" text and never names
// "200" (clients look for it).
#include "ServerContext.h"
#include "ServiceEndpoints.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace plenvix::server;

namespace {

ServerContext& context()
{
    static ServerContext* ctx = [] {
        auto* c = new ServerContext;
        char dir[] = "/tmp/plenvix-fuzz-standin-XXXXXX";
        if (!mkdtemp(dir))
            std::abort();
        c->data = DataFolder(dir);
        if (!c->data.create() || !c->store.open(":memory:"))
            std::abort();
        c->publicBaseUrl = "http://127.0.0.1:9901";
        return c;
    }();
    return *ctx;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    ServerContext& ctx = context();
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t cut = bytes.find('\n');
    ServiceRequest request;
    request.method = "GET";
    request.query = bytes.substr(0, cut);
    request.body = cut == std::string::npos ? std::string() : bytes.substr(cut + 1);
    request.clientAddress = "127.0.0.1";
    const std::string paramsFile = ctx.data.root() + "/" + ServiceEndpoints::kOnlineParamsFile;
    std::filesystem::remove(paramsFile);
    switch (data[0] % 5) {
    case 0:
        request.path = "/online-params";
        break;
    case 1:
        request.path = "/online-params";
        std::ofstream(paramsFile, std::ios::binary) << request.body;
        break;
    case 2:
        request.path = "/feedback";
        request.method = "POST";
        break;
    case 3:
        request.path = "/geocode";
        break;
    default: {
        // The client address comes from the socket: an IPv4 address made of
        // the body's first bytes.
        request.path = "/service/getIpInfo2.php";
        unsigned char octets[4] = {};
        for (std::size_t i = 0; i < 4 && i < request.body.size(); ++i)
            octets[i] = static_cast<unsigned char>(request.body[i]);
        request.clientAddress = std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "."
                                + std::to_string(octets[2]) + "." + std::to_string(octets[3]);
        break;
    }
    }
    const auto reply = ServiceEndpoints::reply(request, ctx);
    if (!reply)
        std::abort();
    Poco::JSON::Object::Ptr object;
    try {
        object = Poco::JSON::Parser().parse(reply->body).extract<Poco::JSON::Object::Ptr>();
    } catch (...) {
    }
    if (!object)
        std::abort();
    if (reply->httpStatus != 200) {
        if (!object->has("error") || !object->get("error").isString()
            || reply->body.find("200") != std::string::npos)
            std::abort();
    }
    return 0;
}
