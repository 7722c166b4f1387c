// Feeds arbitrary request heads to the check the stand-in makes as a head
// arrives, then reads a head that passed as the event loop does (POCO's
// request reader), routes the request target as the handler does and
// resolves /files/ names in a data folder: a refused head has a 4xx or 5xx
// status, a complete one ends inside the bytes and is read without a fault
// into the same method and target, and no name resolves to anything but a
// file below files/.
#include "DataFolder.h"
#include "RequestHead.h"
#include "RequestRoute.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPRequest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

using namespace plenvix::server;

namespace {

const DataFolder& folder()
{
    static DataFolder* data = [] {
        char dir[] = "/tmp/plenvix-fuzz-routing-XXXXXX";
        if (!mkdtemp(dir))
            std::abort();
        auto* d = new DataFolder(dir);
        if (!d->create() || !d->writeFile("scripts/default.xml.gz", std::string("x"))
            || !d->writeFile("bs/1.xml", std::string("y")))
            std::abort();
        return d;
    }();
    return *data;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const RequestHead head = checkRequestHead(bytes);
    switch (head.state) {
    case RequestHead::State::Bad:
        if (head.status < 400 || head.status > 599 || head.reason.empty())
            std::abort();
        break;
    case RequestHead::State::Complete:
        if (head.headBytes > bytes.size() || head.method.empty() || (head.chunked && head.contentLength != 0))
            std::abort();
        try {
            Poco::Net::HTTPRequest request;
            std::istringstream in(bytes.substr(head.skipped, head.headBytes - head.skipped));
            request.read(in);
            if (request.getMethod() != head.method || request.getURI() != head.target)
                std::abort();
        } catch (const Poco::Exception&) {
            std::abort(); // the check lets pass only what the reader takes
        }
        break;
    case RequestHead::State::Incomplete:
        if (bytes.size() > 64u << 10)
            std::abort(); // a head past every limit is refused, never waited for
        break;
    }

    // The target of the request line (the whole input when there is none).
    std::string method = "GET";
    std::string target = bytes;
    if (const auto sp1 = bytes.find(' '); sp1 != std::string::npos) {
        method = bytes.substr(0, sp1);
        const auto sp2 = bytes.find(' ', sp1 + 1);
        target = bytes.substr(sp1 + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp1 - 1);
    }
    for (const bool complaintPort : {false, true}) {
        const RequestRoute route = routeRequest(method, target, "/hmu", complaintPort);
        if (complaintPort && route.route != Route::ComplaintPage && route.route != Route::NotFound)
            std::abort();
        if (route.route == Route::Download && route.downloadBytes > 999999999999999999ull)
            std::abort();
        if (route.route != Route::File)
            continue;
        const std::filesystem::path files = std::filesystem::weakly_canonical(folder().filesDir());
        // The path a file reply opens, named before anything on the disk is
        // looked at, stays below files/ whether or not the file exists.
        const auto served = folder().servedPath(route.fileName);
        if (served) {
            const auto servedRel = std::filesystem::path(*served).lexically_normal().lexically_relative(
                std::filesystem::path(folder().filesDir()).lexically_normal());
            if (servedRel.empty() || servedRel.begin()->string() == ".." || servedRel.begin()->string() == ".")
                std::abort();
        }
        const auto file = folder().resolve(route.fileName);
        if (!file)
            continue;
        if (!served || *served != *file)
            std::abort();
        const std::filesystem::path resolved = std::filesystem::weakly_canonical(*file);
        const auto rel = resolved.lexically_relative(files);
        if (rel.empty() || rel.begin()->string() == ".." || !std::filesystem::is_regular_file(resolved))
            std::abort();
    }
    return 0;
}
