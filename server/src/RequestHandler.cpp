#include "RequestHandler.h"

#include "ComplaintPage.h"
#include "DefaultContent.h"
#include "Multipart.h"
#include "RequestRoute.h"
#include "ReplyDelivery.h"
#include "ServerState.h"
#include "ServiceEndpoints.h"
#include "TextUtil.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>

namespace plenvix::server {

namespace {

constexpr std::size_t kMaxServedFileBytes = 256u << 20;

// A plain BusiMsg document (not multipart) larger than this is refused.
constexpr std::size_t kMaxPlainDocumentBytes = 4u << 20;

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

const std::string* IncomingRequest::header(const std::string& name) const
{
    for (const auto& [key, value] : headers)
        if (equalsNoCase(key, name))
            return &value;
    return nullptr;
}

bool bodyIsOnlyCounted(const std::string& method, const std::string& target, const std::string& busiMsgPath,
                       bool complaintPort)
{
    if (method != "POST" && method != "PUT")
        return true;
    return !complaintPort && routeRequest(method, target, busiMsgPath, false).route == Route::UploadSink;
}

bool answersOnLoop(ServerState& state, const IncomingRequest& request)
{
    if (request.complaintPort || request.body.spooled())
        return false;
    switch (routeRequest(request.method, request.uri, state.context.options.busiMsgPath, false).route) {
    case Route::Download:
    case Route::WebPage:
    case Route::UploadSink:
    case Route::NotFound:
        return true;
    case Route::File:
        return !state.script.hasRules();
    case Route::BusiMsg:
    case Route::Service:
    case Route::ComplaintPage:
        return false;
    }
    return false;
}

ReplyPlan answerRequest(ServerState& state, IncomingRequest& request)
{
    ServerContext& context = state.context;
    RecordedRequest rec;
    rec.port = request.localPort;
    rec.method = request.method;
    rec.uri = request.uri;
    const RequestRoute route =
        routeRequest(rec.method, rec.uri, context.options.busiMsgPath, request.complaintPort);
    rec.path = route.path;
    const std::string& query = route.query;
    rec.headers = request.headers;

    const bool isPost = rec.method == "POST" || rec.method == "PUT";
    const bool uploadSink = route.route == Route::UploadSink;
    const RequestBody& body = request.body;
    // A body that is no post's is counted and dropped; its request is
    // answered, and the connection closed if the body went wrong.
    const BodyRead bodyRead = isPost ? request.bodyRead : BodyRead::Complete;
    const bool bodyTooBig = body.size() > RequestBody::kMemoryBytes;
    if (isPost) {
        rec.bodySize = request.bodySize;
        // The record keeps the body as received, or its first bytes when it
        // was large (or went to the upload sink).
        rec.body = uploadSink || bodyTooBig ? request.sample
                                            : (body.spooled() ? body.slice(0, body.size()) : body.memory());
    }
    const bool bodyFits = bodyRead == BodyRead::Complete;

    // What kind of request this is.
    const bool isBusiMsg = route.route == Route::BusiMsg;
    RequestDocument document;
    std::vector<MultipartPart> parts;
    bool documentTooLarge = false;
    if (isBusiMsg && bodyFits) {
        const std::string* contentTypeHeader = request.header("Content-Type");
        const std::string contentType = contentTypeHeader ? *contentTypeHeader : std::string();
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
    if (const std::string* hostHeader = request.header("Host"); hostHeader && isHostText(*hostHeader)) {
        std::string host = *hostHeader;
        // A Host without a port still reached this port, not port 80.
        if (host.back() == ']' || host.find(':') == std::string::npos)
            host += ":" + std::to_string(rec.port);
        baseUrl = "http://" + host;
    }

    const std::string method = rec.method;
    const std::string path = rec.path;
    const std::string kind = rec.kind;
    const std::string uriText = rec.uri;
    const std::string recordedBody = rec.body;
    if (context.options.keepRequestLog)
        state.log.record(std::move(rec));

    // A record file upload is also scripted per kind of file ("LogUploadRequest:bob").
    const std::string variant = kind == "LogUploadRequest" ? document.child("LogClass") : std::string();
    const std::optional<ScriptedReply> scripted = state.script.take(kind, isBusiMsg, variant);
    const ScriptedReply* shape = scripted ? &*scripted : nullptr;
    auto logLine = [&](int code) {
        if (!context.options.logRequests)
            return;
        std::lock_guard guard(state.outputMutex);
        std::cout << timeNow() << ' ' << method << ' ' << uriText << " [" << kind << "] -> "
                  << (code ? std::to_string(code) : std::string("closed")) << std::endl;
    };

    if (scripted && scripted->closeWithoutReply) {
        logLine(0);
        return planCloseWithoutReply(scripted->delayMs);
    }

    ReplyFraming framing;
    framing.version = request.version == "HTTP/1.0" ? "HTTP/1.0" : "HTTP/1.1";
    framing.keepAlive = request.keepAlive && !state.stop.raised() && request.bodyRead == BodyRead::Complete;
    framing.headOnly = method == "HEAD";

    ReplyContent reply;
    if (bodyRead == BodyRead::TooLarge) {
        reply = failureReply(413, "request body too large");
        framing.keepAlive = false;
    } else if (bodyRead == BodyRead::TimedOut) {
        reply = failureReply(408, "request body not complete in time");
        framing.keepAlive = false;
    } else if (bodyRead == BodyRead::Broken) {
        reply = failureReply(400, "request body is malformed");
        framing.keepAlive = false;
    } else if (bodyRead == BodyRead::NotStored) {
        reply = failureReply(507, "request body could not be stored");
        framing.keepAlive = false;
    } else if (documentTooLarge) {
        reply = failureReply(413, "request document too large");
    } else if (scripted && scripted->body) {
        reply = {scripted->httpStatus.value_or(200), *scripted->body, scripted->contentType};
    } else if (isBusiMsg) {
        const KindHandler* handler = state.kinds.find(kind);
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
                reply = (*handler)(KindRequest{document, parts, recordedBody, baseUrl}, context);
            } catch (const std::exception&) {
                reply = failureReply(500, "internal error");
            }
        }
    } else if (route.route == Route::ComplaintPage) {
        reply = htmlReply(200, complaintPage(context.store, queryParameter(query, "IMEI"),
                                             queryParameter(query, "CUSTOMERID")));
    } else if (route.route == Route::Service) {
        reply = *ServiceEndpoints::reply({method, path, query, recordedBody, request.clientHost, bodyTooBig}, context);
    } else if (route.route == Route::File) {
        const auto file = shape ? context.data.resolve(route.fileName) : context.data.servedPath(route.fileName);
        if (file && !shape) {
            // Sent from the file as the client takes it. Opened without
            // waiting (a pipe is no served file: refused below, not waited on).
            const int fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            struct stat st {};
            if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
                && static_cast<std::uint64_t>(st.st_size) <= kMaxServedFileBytes) {
                logLine(200);
                return planFile(std::make_shared<OpenFile>(fd), static_cast<std::uint64_t>(st.st_size),
                                contentTypeFor(*file), framing);
            }
            if (fd >= 0)
                ::close(fd);
            reply = notFound();
        } else {
            std::string bytes;
            if (file && DataFolder::readFile(*file, bytes, kMaxServedFileBytes))
                reply = {200, std::move(bytes), contentTypeFor(*file)};
            else
                reply = notFound();
        }
    } else if (route.route == Route::WebPage) {
        if (!shape) {
            logLine(200);
            return planSharedBody(DefaultContent::sharedIndexPage(), "text/html; charset=utf-8", framing);
        }
        reply = htmlReply(200, DefaultContent::indexPage());
    } else if (route.route == Route::Download) {
        ReplyPlan plan = planDownload(route.downloadBytes, shape, framing);
        logLine(plan.status);
        return plan;
    } else if (uploadSink) {
        reply = {200, "received " + std::to_string(request.bodySize) + " bytes\n", "text/plain; charset=utf-8"};
    } else {
        reply = notFound();
    }
    if (scripted && scripted->httpStatus)
        reply.httpStatus = *scripted->httpStatus;
    logLine(reply.httpStatus);
    return planReply(reply, shape, framing);
}

} // namespace plenvix::server
