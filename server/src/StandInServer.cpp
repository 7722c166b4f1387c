#include "StandInServer.h"

#include "BaseStationFiles.h"
#include "Compression.h"
#include "ConnectionGate.h"
#include "DefaultContent.h"
#include "QueryKinds.h"
#include "RegistrationKinds.h"
#include "HttpConnection.h"
#include "ScriptKinds.h"
#include "ServerState.h"
#include "UploadKinds.h"

#include <Poco/Exception.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>

#include <csignal>
#include <malloc.h>

namespace plenvix::server {

namespace {

Poco::Net::ServerSocket listenOn(const std::string& address, int port)
{
    Poco::Net::ServerSocket socket;
    // Address reuse lets a restart bind past TIME_WAIT; port reuse stays off,
    // so a second server on a port in use fails instead of sharing it.
    socket.bind(Poco::Net::SocketAddress(address, static_cast<Poco::UInt16>(port)), true, false);
    socket.listen(128);
    return socket;
}

} // namespace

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

    Poco::Net::ServerSocket mainSocket;
    Poco::Net::ServerSocket complaintSocket;
    try {
        mainSocket = listenOn(options.address, options.port);
        m_state->mainPort = mainSocket.address().port();
        if (options.complaintPort >= 0) {
            complaintSocket = listenOn(options.address, options.complaintPort);
            m_state->complaintPort = complaintSocket.address().port();
        }
    } catch (const Poco::Exception& e) {
        return fail("cannot listen on " + options.address + ": " + e.displayText());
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
    std::vector<Poco::Net::ServerSocket> listeners{mainSocket};
    if (options.complaintPort >= 0)
        listeners.push_back(complaintSocket);
    ServerState& state = *m_state;
    GateLimits limits;
    limits.headDeadline = options.headDeadline;
    m_gate = std::make_unique<ConnectionGate>(std::move(listeners), limits,
                                              [&state](int fd, std::size_t listener, bool large) {
        const ConnectionGate::After after = serveHttpConnection(fd, state, listener == 1);
        // A large body passed through buffers of its own: what the heap
        // holds free afterwards goes back to the system.
        if (large)
            malloc_trim(0);
        return after;
    },
        // The upload-rate target counts its bodies and keeps none.
        [](const RequestHead& head, std::size_t listener) {
            return listener == 0 && (head.method == "POST" || head.method == "PUT")
                   && head.target.substr(0, head.target.find('?')) == "/upload";
        });
    if (!m_gate->start(&why))
        return fail(why);
    m_running = true;
    return true;
}

void StandInServer::stop()
{
    m_state->stop.raise();
    if (m_gate)
        m_gate->stop();
    m_gate.reset();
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
