#include "StandInServer.h"

#include "BaseStationFiles.h"
#include "Compression.h"
#include "DefaultContent.h"
#include "HttpEngine.h"
#include "QueryKinds.h"
#include "RegistrationKinds.h"
#include "RequestHandler.h"
#include "ScriptKinds.h"
#include "ServerState.h"
#include "UploadKinds.h"

#include <csignal>

namespace plenvix::server {

StandInServer::StandInServer(ServerOptions options) : m_state(std::make_unique<ServerState>())
{
    m_state->context.options = std::move(options);
    addRegistrationKinds(m_state->kinds);
    addScriptKinds(m_state->kinds);
    addQueryKinds(m_state->kinds);
    addUploadKinds(m_state->kinds);
}

StandInServer::~StandInServer()
{
    stop();
}

bool StandInServer::start(std::string* error)
{
    if (m_running)
        return true;
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        stop();
        return false;
    };
    // A client that goes away mid-reply must not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    ServerContext& context = m_state->context;
    const ServerOptions& options = context.options;
    context.data = DataFolder(options.dataDir.empty() ? DataFolder::defaultRoot() : options.dataDir);
    std::string why;
    if (!context.data.create(&why))
        return fail(why);
    if (!context.store.open(context.data.databasePath(), &why))
        return fail("cannot open " + context.data.databasePath() + ": " + why);

    ServerState& state = *m_state;
    EngineLimits limits;
    limits.headDeadline = options.headDeadline;
    limits.bodyDeadline = options.bodyDeadline;
    limits.minRateBytes = options.minRateBytes;
    limits.minRateWindow = options.minRateWindow;
    limits.maxConnections = connectionCapFor(openFileLimit(), options.maxConnections);
    m_state->connectionCap = limits.maxConnections;
    m_engine = std::make_unique<HttpEngine>(
        limits,
        [&state](IncomingRequest& request) { return answerRequest(state, request); },
        [path = options.busiMsgPath](const std::string& method, const std::string& target, bool complaintPort) {
            return bodyIsOnlyCounted(method, target, path, complaintPort);
        },
        [&state](const IncomingRequest& request) { return answersOnLoop(state, request); },
        context.data.root() + "/spool", options.maxRequestBytes);
    m_state->mainPort = m_engine->listen(options.address, options.port, false, &why);
    if (m_state->mainPort < 0)
        return fail("cannot listen on " + options.address + ": " + why);
    if (options.complaintPort >= 0) {
        m_state->complaintPort = m_engine->listen(options.address, options.complaintPort, true, &why);
        if (m_state->complaintPort < 0)
            return fail("cannot listen on " + options.address + ": " + why);
    }

    const std::string host = publicHostOf(options);
    const std::string hostPart = host.find(':') != std::string::npos && host.front() != '[' ? "[" + host + "]" : host;
    context.publicBaseUrl = "http://" + hostPart + ":" + std::to_string(m_state->mainPort);

    // The default script names this run's address and port, so it is written anew.
    const bool zlib = options.scriptPacking == Packing::Zlib;
    const std::string defaultName = zlib ? "scripts/default.xml.zz" : "scripts/default.xml.gz";
    if (!context.data.writeFile(defaultName, deflateStream(DefaultContent::testScript(host, context.publicBaseUrl),
                                                           options.scriptPacking)))
        return fail("cannot write the default test script");
    context.scripts.serveFile(defaultName);
    if (!options.scriptFile.empty()) {
        std::string bytes;
        if (!DataFolder::readFile(options.scriptFile, bytes, 64u << 20))
            return fail("cannot read the test script " + options.scriptFile);
        std::string inflated;
        const bool packed = inflateStream(bytes, inflated, 64u << 20);
        const std::string customName = zlib && !packed ? "scripts/custom.xml.zz" : "scripts/custom.xml.gz";
        if (!context.data.writeFile(customName, packed ? bytes : deflateStream(bytes, options.scriptPacking)))
            return fail("cannot store the test script");
        context.scripts.serveFile(customName);
    }
    // The sample base-station file, unless the folder already has one for its city.
    const std::string sample = std::string("bs/") + DefaultContent::sampleCityId();
    if (!context.data.resolve(sample + ".xml.zz") && !context.data.resolve(sample + ".xml.gz")
        && !context.data.resolve(sample + ".xml")) {
        if (!context.data.writeFile(sample + ".xml.zz", deflateStream(DefaultContent::baseStations(), Packing::Zlib)))
            return fail("cannot write the sample base-station file");
    }
    loadBaseStationFiles(context.data, context.store);

    m_state->stop.reset();
    m_engine->start();
    m_running = true;
    return true;
}

void StandInServer::stop()
{
    m_state->stop.raise();
    if (m_engine)
        m_engine->stop();
    m_engine.reset();
    m_state->context.store.close();
    m_running = false;
}

bool StandInServer::isRunning() const
{
    return m_running;
}

int StandInServer::port() const
{
    return m_state->mainPort;
}

std::size_t StandInServer::connectionCap() const
{
    return m_state->connectionCap;
}

int StandInServer::complaintPort() const
{
    return m_state->complaintPort;
}

std::string StandInServer::baseUrl() const
{
    return m_state->context.publicBaseUrl;
}

std::string StandInServer::busiMsgUrl() const
{
    return baseUrl() + m_state->context.options.busiMsgPath;
}

std::string StandInServer::complaintUrl() const
{
    const std::string base = baseUrl();
    return base.substr(0, base.rfind(':')) + ":" + std::to_string(m_state->complaintPort) + "/crf6";
}

bool StandInServer::serveTestScript(const std::string& document, Packing packing, std::string* error)
{
    return m_state->context.scripts.serve(m_state->context.data, document, packing, error);
}

std::string StandInServer::testScriptFile() const
{
    return m_state->context.scripts.current();
}

void StandInServer::script(const std::string& kind, ScriptedReply reply)
{
    m_state->script.add(kind, std::move(reply));
}

void StandInServer::clearScripts()
{
    m_state->script.clear();
}

std::vector<RecordedRequest> StandInServer::requests() const
{
    return m_state->log.all();
}

std::vector<RecordedRequest> StandInServer::requestsOfKind(const std::string& kind) const
{
    return m_state->log.ofKind(kind);
}

bool StandInServer::waitForRequests(std::size_t count, int timeoutMs) const
{
    return m_state->log.waitFor(count, std::chrono::milliseconds(timeoutMs));
}

void StandInServer::clearRequests()
{
    m_state->log.clear();
}

KindRegistry& StandInServer::kinds()
{
    return m_state->kinds;
}

ServerStore& StandInServer::store()
{
    return m_state->context.store;
}

const DataFolder& StandInServer::data() const
{
    return m_state->context.data;
}

const ServerOptions& StandInServer::options() const
{
    return m_state->context.options;
}

} // namespace plenvix::server
