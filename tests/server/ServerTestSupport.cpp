#include "ServerTestSupport.h"

#include "Compression.h"
#include "ServerOptions.h"
#include "TestSupport.h"

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/StreamCopier.h>

#include <sstream>

namespace plenvix::servertest {

std::string HttpReply::header(const std::string& name) const
{
    for (const auto& [n, v] : headers)
        if (Poco::icompare(n, name) == 0)
            return v;
    return {};
}

HttpReply httpRequest(int port, const std::string& method, const std::string& uri, const std::string& body,
                      const std::string& contentType)
{
    HttpReply out;
    try {
        Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(port));
        // Generous: a 64 MiB record file is inflated and stored while other tests load the machine.
        session.setTimeout(Poco::Timespan(60, 0));
        Poco::Net::HTTPRequest request(method, uri, Poco::Net::HTTPMessage::HTTP_1_1);
        if (!contentType.empty())
            request.setContentType(contentType);
        if (method == "POST")
            request.setContentLength64(static_cast<Poco::Int64>(body.size()));
        std::ostream& os = session.sendRequest(request);
        os.write(body.data(), static_cast<std::streamsize>(body.size()));
        Poco::Net::HTTPResponse response;
        std::istream& is = session.receiveResponse(response);
        std::ostringstream content;
        Poco::StreamCopier::copyStream(is, content);
        out.received = true;
        out.status = response.getStatus();
        out.body = content.str();
        for (const auto& h : response)
            out.headers.emplace_back(h.first, h.second);
    } catch (const Poco::Exception&) {
    }
    return out;
}

std::string rawExchange(int port, const std::string& request, int timeoutMs, int* reads)
{
    std::string out;
    int count = 0;
    try {
        Poco::Net::StreamSocket socket;
        socket.connect(Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(port)));
        socket.setReceiveTimeout(Poco::Timespan(timeoutMs / 1000, (timeoutMs % 1000) * 1000));
        socket.sendBytes(request.data(), static_cast<int>(request.size()));
        char buffer[65536];
        for (;;) {
            const int n = socket.receiveBytes(buffer, sizeof buffer);
            if (n <= 0)
                break;
            ++count;
            out.append(buffer, static_cast<std::size_t>(n));
        }
    } catch (const Poco::Exception&) {
    }
    if (reads)
        *reads = count;
    return out;
}

std::string busiMsg(const std::string& requestElement, const std::string& deviceId)
{
    // Appended in place: a chain of + on temporaries makes gcc 12 warn of
    // a copy out of bounds that cannot happen (-Warray-bounds).
    std::string document = "<?xml version=\"1.0\" encoding=\"utf-8\"?><BusiMsg><Auth>";
    document.append(plenvix::server::kAccessCode).append("=").append(deviceId).append("</Auth>");
    document.append(requestElement).append("</BusiMsg>");
    return document;
}

HttpReply postBusiMsg(int port, const std::string& document)
{
    return httpRequest(port, "POST", "/hmu", document, "application/X-aims-BusiMsg");
}

std::string gzip(const std::string& text)
{
    return plenvix::server::deflateStream(text, plenvix::server::Packing::Gzip);
}

std::string inflate(const std::string& packed)
{
    std::string out;
    plenvix::server::inflateStream(packed, out, 256u << 20);
    return out;
}

std::string logUploadBody(const std::string& logClass, const std::string& fileName, const std::string& packedFile,
                          const std::optional<std::string>& picture, const std::string& deviceId)
{
    std::string body = "--WuQ830grN\r\nContent-Type:application/X-aims-BusiMsg;charset=\"UTF-8\"\r\n\r\n"
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<BusiMsg>\r\n<Auth>"
                       + std::string(plenvix::server::kAccessCode) + "=" + deviceId
                       + "</Auth>\r\n<LogUploadRequest>\r\n<PlanName>SPS_LOG</PlanName>\r\n<LogClass>" + logClass
                       + "</LogClass>\r\n<LogSn>1</LogSn>\r\n</LogUploadRequest>\r\n</BusiMsg>\r\n"
                         "--WuQ830grN\r\nContent-Type: application/X-aims-OctetFile\r\n"
                         "Content-disposition: attachment; filename=\""
                       + fileName + "\"\r\n\r\n" + packedFile;
    if (picture) {
        body += "--WuQ830grN\r\nContent-Type: application/X-aims-OctetFile\r\n"
                "Content-disposition: attachment; filename=\"dddd.jpg\"\r\n\r\n"
                + *picture;
    }
    body += "\r\n--WuQ830grN--\r\n";
    return body;
}

std::string hex(const std::string& text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

void StandInFixture::SetUp()
{
    static int instance = 0;
    dataDir = (plenvix::test::homeDir() + QStringLiteral("/stand-in-%1").arg(++instance)).toStdString();
}

void StandInFixture::TearDown()
{
    if (server)
        server->stop();
}

void StandInFixture::startServer(const std::function<void(const std::string&)>& prepare, const std::string& scriptFile,
                                 const std::function<void(plenvix::server::ServerOptions&)>& configure)
{
    if (prepare)
        prepare(dataDir);
    plenvix::server::ServerOptions options;
    options.port = 0;
    options.complaintPort = 0;
    options.dataDir = dataDir;
    options.logRequests = false;
    options.scriptFile = scriptFile;
    if (configure)
        configure(options);
    server = std::make_unique<plenvix::server::StandInServer>(options);
    std::string error;
    ASSERT_TRUE(server->start(&error)) << error;
    port = server->port();
}

} // namespace plenvix::servertest
