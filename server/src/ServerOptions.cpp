#include "ServerOptions.h"

#include <algorithm>
#include <climits>
#include <sys/resource.h>
#include <cstdlib>
#include <vector>

namespace plenvix::server {

namespace {

bool toPort(const std::string& text, int minimum, int& out)
{
    if (text.empty() || text.size() > 6)
        return false;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || v < minimum || v > 65535)
        return false;
    out = static_cast<int>(v);
    return true;
}

} // namespace

std::string usageText()
{
    return "Usage: plenvix-testserver [options]\n"
           "\n"
           "A stand-in for the operator's test server: answers BusiMsg requests, serves\n"
           "test scripts and base-station files, keeps what it receives in SQLite.\n"
           "\n"
           "Options:\n"
           "  --address ADDR         listening address of both ports (default 127.0.0.1;\n"
           "                         0.0.0.0 for every interface)\n"
           "  --port N               BusiMsg and file port (default 9901; 0 = any free port)\n"
           "  --complaint-port N     complaint page port (default 9902; 0 = any free port,\n"
           "                         -1 = no complaint page)\n"
           "  --data DIR             data folder (default $XDG_DATA_HOME/plenvix-testserver,\n"
           "                         else ~/.local/share/plenvix-testserver)\n"
           "  --path PATH            path of BusiMsg posts (default /hmu)\n"
           "  --public-host HOST     host put into the addresses that replies name and into\n"
           "                         the default test script (default: the address, or\n"
           "                         127.0.0.1 when listening on every interface)\n"
           "  --script FILE          serve this test script (XML, or gzip/zlib packed XML)\n"
           "                         instead of the built-in one\n"
           "  --script-packing KIND  gzip (default) or zlib: how a plain XML test script\n"
           "                         and the built-in one are packed for serving\n"
           "  --print-default-script print the built-in test script for the address and\n"
           "                         port given (default 127.0.0.1:9901) and exit\n"
           "  --target-version V     the TARGET_DRAVINA online parameter (default: this\n"
           "                         version, so the application shows no update alert)\n"
           "  --max-request-mb N     largest accepted request body in MiB (default 64)\n"
           "  --quiet                no line per request on standard output\n"
           "  --help                 this text\n"
           "  --version              the version\n";
}

ParseResult parseCommandLine(int argc, char** argv, ServerOptions& options, std::string& message)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool hasValue = false;
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasValue = true;
        }
        auto takeValue = [&]() -> bool {
            if (hasValue)
                return true;
            if (i + 1 >= args.size())
                return false;
            value = args[++i];
            return true;
        };
        auto fail = [&](const std::string& why) {
            message = "plenvix-testserver: " + why + "\n\n" + usageText();
            return ParseResult::ExitFailure;
        };

        if (name == "--help" || name == "-h") {
            message = usageText();
            return ParseResult::ExitSuccess;
        }
        if (name == "--version") {
            message = std::string("plenvix-testserver ") + PLENVIX_SERVER_VERSION + "\n";
            return ParseResult::ExitSuccess;
        }
        if (name == "--quiet") {
            options.logRequests = false;
            continue;
        }
        if (name == "--print-default-script") {
            options.printDefaultScript = true;
            continue;
        }
        const bool known = name == "--address" || name == "--port" || name == "--complaint-port" || name == "--data"
                           || name == "--path" || name == "--public-host" || name == "--script"
                           || name == "--script-packing" || name == "--max-request-mb"
                           || name == "--target-version";
        if (!known)
            return fail("unknown option " + name);
        if (!takeValue())
            return fail(name + " needs a value");
        if (name == "--address") {
            if (value.empty())
                return fail("--address needs an address");
            options.address = value;
        } else if (name == "--port") {
            if (!toPort(value, 0, options.port))
                return fail("--port needs a number from 0 to 65535");
        } else if (name == "--complaint-port") {
            if (!toPort(value, -1, options.complaintPort))
                return fail("--complaint-port needs a number from -1 to 65535");
        } else if (name == "--data") {
            if (value.empty())
                return fail("--data needs a folder");
            options.dataDir = value;
        } else if (name == "--path") {
            if (value.empty() || value.front() != '/')
                return fail("--path needs a path beginning with /");
            options.busiMsgPath = value;
        } else if (name == "--public-host") {
            options.publicHost = value;
        } else if (name == "--script") {
            options.scriptFile = value;
        } else if (name == "--script-packing") {
            if (value == "gzip")
                options.scriptPacking = Packing::Gzip;
            else if (value == "zlib")
                options.scriptPacking = Packing::Zlib;
            else
                return fail("--script-packing needs gzip or zlib");
        } else if (name == "--target-version") {
            if (value.empty() || value.size() > 64)
                return fail("--target-version needs a version text of at most 64 characters");
            options.targetVersion = value;
        } else if (name == "--max-request-mb") {
            char* end = nullptr;
            const long mb = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || mb < 1 || mb > 4096)
                return fail("--max-request-mb needs a number from 1 to 4096");
            options.maxRequestBytes = static_cast<std::size_t>(mb) << 20;
        }
    }
    if (options.port != 0 && options.port == options.complaintPort) {
        message = "plenvix-testserver: --port and --complaint-port must differ\n";
        return ParseResult::ExitFailure;
    }
    return ParseResult::Run;
}

std::uint64_t raiseOpenFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur != limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return openFileLimit();
}

std::uint64_t openFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    return limit.rlim_cur == RLIM_INFINITY ? UINT64_MAX : static_cast<std::uint64_t>(limit.rlim_cur);
}

std::size_t connectionCapFor(std::uint64_t openFiles, std::size_t wanted)
{
    constexpr std::uint64_t kOwnDescriptors = 64;
    const std::uint64_t room = openFiles > kOwnDescriptors ? (openFiles - kOwnDescriptors) / 2 : 0;
    return static_cast<std::size_t>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(wanted, room)));
}

std::string publicHostOf(const ServerOptions& options)
{
    if (!options.publicHost.empty())
        return options.publicHost;
    const std::string& a = options.address;
    return a == "0.0.0.0" || a == "::" || a == "[::]" ? std::string("127.0.0.1") : a;
}

} // namespace plenvix::server
