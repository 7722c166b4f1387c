#include "RequestHandler.h"

#include "ComplaintPage.h"
#include "DefaultContent.h"
#include "Multipart.h"
#include "RequestBody.h"
#include "RequestRoute.h"
#include "ReplyDelivery.h"
#include "ServerState.h"
#include "ServiceEndpoints.h"
#include "TextUtil.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>

#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <iostream>
#include <istream>

namespace plenvix::server {

namespace {

// What the upload sink keeps of a body (the rest is counted and dropped).
constexpr std::size_t kUploadSampleBytes = 64u << 10;
constexpr std::size_t kMaxServedFileBytes = 256u << 20;

// A plain BusiMsg document (not multipart) larger than this is refused.
constexpr std::size_t kMaxPlainDocumentBytes = 4u << 20;

enum class BodyRead { Complete, TooLarge, TimedOut, Broken, NotStored };

// Reads the whole body within the body deadline, whatever the pace of
// its bytes. The upload sink keeps its first bytes only; other bodies are
// kept whole in memory, or in a spool file once they grow large, unless
// they pass limit (then the rest is read and dropped).
BodyRead readBody(Poco::Net::HTTPServerRequest& request, std::chrono::milliseconds within, std::size_t limit,
                  bool sampleOnly, RequestBody& body, std::string& sample, std::size_t& total)
{
    auto* impl = dynamic_cast<Poco::Net::HTTPServerRequestImpl*>(&request);
    const auto deadline = std::chrono::steady_clock::now() + within;
    std::istream& in = request.stream();
    char buffer[65536];
    total = 0;
    bool overflow = false;
    bool stored = true;
    auto readStart = std::chrono::steady_clock::now();
    std::chrono::microseconds wait{60'000'000};
    for (;;) {
        readStart = std::chrono::steady_clock::now();
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - readStart);
        if (left.count() <= 0)
            return BodyRead::TimedOut;
        wait = std::min(left, std::chrono::microseconds(60'000'000));
        if (impl)
            impl->socket().setReceiveTimeout(Poco::Timespan(wait.count() / 1'000'000, wait.count() % 1'000'000));
        // One read from the connection at most (peek), then what it brought
        // (readsome): a read of a whole buffer would wait for all of it, and
        // a trickle of bytes would hold it past the deadline.
        if (in.peek() == std::char_traits<char>::eof())
            break;
        const auto n = static_cast<std::size_t>(in.readsome(buffer, sizeof buffer));
        if (n == 0)
            continue;
        total += n;
        if (sampleOnly) {
            if (sample.size() < kUploadSampleBytes)
                sample.append(buffer, std::min(n, kUploadSampleBytes - sample.size()));
            continue;
        }
        if (total > limit)
            overflow = true;
        if (!overflow && stored) {
            stored = body.append(buffer, n);
            if (sample.size() < kUploadSampleBytes)
                sample.append(buffer, std::min(n, kUploadSampleBytes - sample.size()));
        }
    }
    // The stream goes bad when a read times out, the chunks are malformed
    // or the connection breaks; a body cut off by the client closing its
    // side just ends early.
    if (in.bad())
        return std::chrono::steady_clock::now() - readStart + std::chrono::milliseconds(50) >= wait ? BodyRead::TimedOut
                                                                                                   : BodyRead::Broken;
    if (overflow)
        return BodyRead::TooLarge;
    return stored ? BodyRead::Complete : BodyRead::NotStored;
}

bool isHostText(const std::string& host)
{
    return !host.empty() && host.size() < 256 && std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    });
}

std::string contentTypeFor(const std::string& path)
{
    auto ends = [&](const char* ext) { return path.ends_with(ext); };
    if (ends(".gz"))
        return "application/gzip";
    if (ends(".png"))
        return "image/png";
    if (ends(".jpg") || ends(".jpeg"))
        return "image/jpeg";
    if (ends(".xml"))
        return "text/xml; charset=utf-8";
    if (ends(".html"))
        return "text/html; charset=utf-8";
    return "application/octet-stream";
}

ReplyContent htmlReply(int status, std::string body)
{
    return {status, std::move(body), "text/html; charset=utf-8"};
}

ReplyContent notFound()
{
    return htmlReply(404, "<!DOCTYPE html>\n<html><body><p>Not found</p></body></html>\n");
}

std::string timeNow()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
    return buf;
}

} // namespace

RequestHandler::RequestHandler(ServerState& state, bool complaintPort)
    : m_state(state), m_complaintPort(complaintPort)
{
}

void RequestHandler::handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response)
{
    ServerContext& context = m_state.context;
    RecordedRequest rec;
    rec.port = request.serverAddress().port();
    rec.method = request.getMethod();
    rec.uri = request.getURI();
    const RequestRoute route =
        routeRequest(rec.method, rec.uri, context.options.busiMsgPath, m_complaintPort);
    rec.path = route.path;
    const std::string& query = route.query;
    for (const auto& header : request)
        rec.headers.emplace_back(header.first, header.second);

    const bool isPost = rec.method == "POST" || rec.method == "PUT";
    const bool uploadSink = route.route == Route::UploadSink;
    RequestBody body;
    body.setSpoolFolder(context.data.root() + "/spool");
    BodyRead bodyRead = BodyRead::Complete;
    if (isPost) {
        std::string sample;
        bodyRead = readBody(request, context.options.bodyDeadline, context.options.maxRequestBytes, uploadSink, body,
                            sample, rec.bodySize);
        // The record keeps the body as received, or its first bytes when it
        // went to the spool file (or to the upload sink).
        rec.body = uploadSink || body.spooled() ? std::move(sample) : body.memory();
    }
    const bool bodyFits = bodyRead == BodyRead::Complete;

    // What kind of request this is.
    const bool isBusiMsg = route.route == Route::BusiMsg;
    RequestDocument document;
    std::vector<MultipartPart> parts;
    bool documentTooLarge = false;
    if (isBusiMsg && bodyFits) {
        const std::string contentType = request.getContentType();
        if (toLower(contentType).rfind("multipart/", 0) == 0) {
            std::string boundary = multipartBoundary(contentType);
            parts = splitMultipart(body, boundary.empty() ? "WuQ830grN" : boundary);
            const auto docPart = std::find_if(parts.begin(), parts.end(), [](const MultipartPart& p) {
                return p.mediaType() == "application/x-aims-busimsg";
            });
            if (docPart != parts.end()) {
                std::string text;
                if (docPart->readAll(text, kMaxPlainDocumentBytes))
                    document = RequestDocument::parse(text);
                else
                    documentTooLarge = true;
            } else if (std::any_of(parts.begin(), parts.end(),
                                   [](const MultipartPart& p) { return p.formName() == "filedata"; })) {
                rec.kind = "ImageUpload";
            }
        } else if (!body.spooled()) {
            document = RequestDocument::parse(body.memory());
        } else if (body.size() <= kMaxPlainDocumentBytes) {
            document = RequestDocument::parse(body.slice(0, body.size()));
        } else {
            documentTooLarge = true;
        }
        if (rec.kind.empty())
            rec.kind = document.wellFormed && !document.requestName.empty() ? document.requestName : "InvalidBusiMsg";
    } else {
        rec.kind = rec.method + " " + rec.path;
    }

    std::string baseUrl = context.publicBaseUrl;
    if (std::string host = request.has("Host") ? request.getHost() : std::string(); isHostText(host)) {
        // A Host without a port still reached this port, not port 80.
        if (host.back() == ']' || host.find(':') == std::string::npos)
            host += ":" + std::to_string(rec.port);
        baseUrl = "http://" + host;
    }

    const std::string& method = rec.method;
    const std::string& path = rec.path;
    const std::string& kind = rec.kind;
    const std::string& uriText = rec.uri;
    if (context.options.keepRequestLog)
        m_state.log.record(rec);

    // A record file upload is also scripted per kind of file ("LogUploadRequest:bob").
    const std::string variant = kind == "LogUploadRequest" ? document.child("LogClass") : std::string();
    const std::optional<ScriptedReply> scripted = m_state.script.take(kind, isBusiMsg, variant);
    int status = 0;
    auto logLine = [&](int code) {
        if (!context.options.logRequests)
            return;
        std::lock_guard guard(m_state.outputMutex);
        std::cout << timeNow() << ' ' << method << ' ' << uriText << " [" << kind << "] -> "
                  << (code ? std::to_string(code) : std::string("closed")) << std::endl;
    };

    if (scripted && scripted->closeWithoutReply) {
        if (scripted->delayMs > 0 && m_state.stop.waitFor(std::chrono::milliseconds(scripted->delayMs)))
            return;
        closeWithoutReply(request);
        logLine(0);
        return;
    }

    ReplyContent reply;
    if (bodyRead == BodyRead::TooLarge) {
        reply = failureReply(413, "request body too large");
        response.setKeepAlive(false);
    } else if (bodyRead == BodyRead::TimedOut) {
        reply = failureReply(408, "request body not complete in time");
        response.setKeepAlive(false);
    } else if (bodyRead == BodyRead::Broken) {
        reply = failureReply(400, "request body is malformed");
        response.setKeepAlive(false);
    } else if (bodyRead == BodyRead::NotStored) {
        reply = failureReply(507, "request body could not be stored");
        response.setKeepAlive(false);
    } else if (documentTooLarge) {
        reply = failureReply(413, "request document too large");
    } else if (scripted && scripted->body) {
        reply = {scripted->httpStatus.value_or(200), *scripted->body, scripted->contentType};
    } else if (isBusiMsg) {
        const KindHandler* handler = m_state.kinds.find(kind);
        if (kind == "InvalidBusiMsg") {
            reply = failureReply(400, "request is not a readable BusiMsg document");
        } else if (!handler) {
            reply = failureReply(501, "unknown request kind");
        } else if (kind != "ImageUpload"
                   && (document.rootName != "BusiMsg" || !document.hasAuth || document.accessCode() != kAccessCode
                       || document.deviceId().empty())) {
            reply = failureReply(401, "access code or device identifier missing or wrong");
        } else {
            try {
                reply = (*handler)(KindRequest{document, parts, rec.body, baseUrl}, context);
            } catch (const std::exception&) {
                reply = failureReply(500, "internal error");
            }
        }
    } else if (route.route == Route::ComplaintPage) {
        reply = htmlReply(200, complaintPage(context.store, queryParameter(query, "IMEI"),
                                             queryParameter(query, "CUSTOMERID")));
    } else if (route.route == Route::Service) {
        reply = *ServiceEndpoints::reply(
            {method, path, query, rec.body, request.clientAddress().host().toString(), body.spooled()}, context);
    } else if (route.route == Route::File) {
        std::string bytes;
        const auto file = context.data.resolve(route.fileName);
        if (file && DataFolder::readFile(*file, bytes, kMaxServedFileBytes))
            reply = {200, std::move(bytes), contentTypeFor(*file)};
        else
            reply = notFound();
    } else if (route.route == Route::WebPage) {
        reply = htmlReply(200, DefaultContent::indexPage());
    } else if (route.route == Route::Download) {
        const ScriptedReply* shape = scripted ? &*scripted : nullptr;
        if (shape && shape->delayMs > 0 && m_state.stop.waitFor(std::chrono::milliseconds(shape->delayMs)))
            return;
        streamBytes(response, route.downloadBytes, shape, m_state.stop);
        if (shape && shape->cutAfter)
            closeWithoutReply(request); // the rest of the announced body never comes
        logLine(shape && shape->httpStatus ? *shape->httpStatus : 200);
        return;
    } else if (uploadSink) {
        reply = {200, "received " + std::to_string(rec.bodySize) + " bytes\n",
                 "text/plain; charset=utf-8"};
    } else {
        reply = notFound();
    }
    if (scripted && scripted->httpStatus)
        reply.httpStatus = *scripted->httpStatus;
    status = reply.httpStatus;
    deliverReply(response, reply, scripted ? &*scripted : nullptr, m_state.stop);
    if (scripted && scripted->cutAfter)
        closeWithoutReply(request); // the rest of the announced body never comes
    logLine(status);
}

} // namespace plenvix::server
