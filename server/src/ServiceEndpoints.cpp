/*
 * Answers the application's four JSON requests. A request enters through reply, which filters by
 * path, then by method, and hands it to one handler; the handler checks its input from top to
 * bottom and returns at the first problem. Refusals and results alike are finished ReplyContent
 * values built by jsonReply, with text values quoted by jsonString. Nothing is kept here between
 * calls: settings, the data folder and the feedback store are reached through the ServerContext.
 */
#include "ServiceEndpoints.h"

#include "CityCentres.h"
#include "TextUtil.h"

#include <Poco/Dynamic/Var.h>
#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

namespace plenvix::server {

namespace {

constexpr std::size_t kMaxParamsFileBytes = 64 * 1024;
constexpr std::size_t kMaxFeedbackBytes = 1u << 20;

const char* const kJsonType = "application/json; charset=utf-8";

ReplyContent jsonReply(int status, std::string body)
{
    return {status, std::move(body), kJsonType};
}

// A refusal. The messages are fixed texts of this file, none with "200".
ReplyContent jsonError(int status, const std::string& message)
{
    return jsonReply(status, "{\"error\":" + ServiceEndpoints::jsonString(message) + "}");
}

// Tells a parameter that is present but empty from one that is absent. Names are compared as raw
// text, without decoding. In "x=1&ip" the second item has no "=", so find gives npos, substr keeps
// the whole "ip" and the name matches.
bool hasQueryParameter(const std::string& query, const std::string& name)
{
    std::size_t pos = 0;
    while (pos <= query.size()) {
        auto amp = query.find('&', pos);
        if (amp == std::string::npos)
            amp = query.size();
        const std::string item = query.substr(pos, amp - pos);
        if (item.substr(0, item.find('=')) == name)
            return true;
        // After the last item amp equals the query length, so pos passes it and the loop ends.
        pos = amp + 1;
    }
    return false;
}

// A finite decimal number filling the whole text.
std::optional<double> toDegrees(const std::string& text)
{
    // Missing parameters arrive here as empty text and are refused like malformed ones.
    if (text.empty() || text.size() > 32)
        return std::nullopt;
    char* end = nullptr;
    // strtod sets errno on overflow but never clears it, so an older error would otherwise reject
    // a good number.
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // Text left over after the number fails here: "12x" stops at the x, and a lone "-" converts
    // nothing. "1e2" passes this test and is refused by the character check below because of its
    // e.
    if (*end != '\0' || errno != 0 || !std::isfinite(v))
        return std::nullopt;
    // strtod also reads hexadecimal, "inf" and "nan"; only plain decimals count.
    for (const char c : text)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+'))
            return std::nullopt;
    return v;
}

// The text of a member that is a JSON string, "" when missing; false when
// the member is there but not a string.
bool stringMember(const Poco::JSON::Object::Ptr& object, const std::string& name, std::string& out)
{
    out.clear();
    // A null object counts as one without members, which lets feedback pass on an absent contact
    // without a check of its own.
    if (!object || !object->has(name))
        return true;
    const Poco::Dynamic::Var value = object->get(name);
    // JSON null is treated like a missing member: the text stays empty and the call succeeds.
    if (value.isEmpty())
        return true;
    if (!value.isString())
        return false;
    out = value.convert<std::string>();
    return true;
}

// A JSON value as online parameter text: strings as they stand, numbers and
// booleans as their JSON text; nothing for null, objects and arrays.
std::optional<std::string> parameterText(const Poco::Dynamic::Var& value)
{
    // The result is pasted into the reply as JSON, so values this function cannot render as a
    // single scalar are dropped.
    if (value.isEmpty() || value.type() == typeid(Poco::JSON::Object::Ptr) || value.type() == typeid(Poco::JSON::Array::Ptr))
        return std::nullopt;
    if (value.isString())
        return ServiceEndpoints::jsonString(value.convert<std::string>());
    if (value.isBoolean())
        return value.convert<bool>() ? std::string("true") : std::string("false");
    if (value.isNumeric())
        return Poco::Dynamic::Var::toString(value);
    return std::nullopt;
}

} // namespace

// The result includes the surrounding quotes, so callers insert it directly as a JSON value or
// member name.
std::string ServiceEndpoints::jsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char ch : text) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and fall under the 0x20
        // test; as unsigned values they are copied unchanged.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += ch;
            }
        }
    }
    return out + "\"";
}

// Matching is exact, so a trailing slash makes a path foreign. A path added here also needs a
// branch in reply, where whatever is left over goes to ipInfo.
bool ServiceEndpoints::isServicePath(const std::string& path)
{
    return path == "/online-params" || path == "/feedback" || path == "/geocode" || path == "/service/getIpInfo2.php";
}

std::optional<ReplyContent> ServiceEndpoints::reply(const ServiceRequest& request, ServerContext& context)
{
    const std::string& path = request.path;
    if (!isServicePath(path))
        return std::nullopt;
    const char* wanted = path == "/feedback" ? "POST" : "GET";
    // A known path with the wrong method is still answered, with 405, rather than returned as
    // nothing. The path can be echoed because it is one of the four fixed ones.
    if (request.method != wanted)
        return jsonError(405, std::string("use ") + wanted + " for " + path);
    if (path == "/online-params")
        return onlineParams(request, context);
    if (path == "/feedback")
        return feedback(request, context);
    if (path == "/geocode")
        return geocode(request);
    return ipInfo(request);
}

// Builds the parameters from a default and the optional file in the data folder, which is looked
// up on every request. With {"a":1,"TARGET_DRAVINA":"2.0"} in the file the reply is
// {"TARGET_DRAVINA":"2.0","a":1}.
ReplyContent ServiceEndpoints::onlineParams(const ServiceRequest& request, ServerContext& context)
{
    if (queryParameter(request.query, "appkey").empty())
        return jsonError(400, "missing appkey");
    if (queryParameter(request.query, "version").empty())
        return jsonError(400, "missing version");

    // Member name to JSON value text, in name order.
    std::map<std::string, std::string> params;
    const std::string target = context.options.targetVersion.empty() ? std::string(PLENVIX_SERVER_VERSION)
                                                                     : context.options.targetVersion;
    // Set before the file is read, so that a member of the same name there replaces it.
    params["TARGET_DRAVINA"] = jsonString(target);

    const std::string file = context.data.root() + "/" + kOnlineParamsFile;
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) {
        std::string bytes;
        if (!DataFolder::readFile(file, bytes, kMaxParamsFileBytes))
            return jsonError(500, std::string(kOnlineParamsFile) + " cannot be read or is larger than 64 KiB");
        Poco::JSON::Object::Ptr object;
        try {
            // Malformed text makes parse throw, and a top-level array makes extract throw; either
            // way object stays null and the check below answers.
            object = Poco::JSON::Parser().parse(bytes).extract<Poco::JSON::Object::Ptr>();
        } catch (const Poco::Exception&) {
        } catch (const std::exception&) {
        }
        if (!object)
            return jsonError(500, std::string(kOnlineParamsFile) + " is not a JSON object");
        for (const auto& [name, value] : *object) {
            // A null, object or array member is skipped, so it does not remove a default already
            // in the map.
            if (const auto text = parameterText(value))
                params[name] = *text;
        }
    }

    std::string body = "{";
    for (const auto& [name, text] : params) {
        // While body holds only the opening brace its size is 1, so no comma precedes the first
        // member.
        if (body.size() > 1)
            body += ",";
        body += jsonString(name) + ":" + text;
    }
    return jsonReply(200, body + "}");
}

// Only content is required. The other texts may be missing or null and are then stored empty, but
// a value of another type refuses the whole post before anything is stored.
ReplyContent ServiceEndpoints::feedback(const ServiceRequest& request, ServerContext& context)
{
    // A cut body is refused even when the part that arrived is within the limit, since it is not
    // the full post. Exactly 1048576 bytes are still accepted.
    if (request.bodyCut || request.body.size() > kMaxFeedbackBytes)
        return jsonError(413, "feedback larger than 1 MiB");
    Poco::JSON::Object::Ptr object;
    try {
        object = Poco::JSON::Parser().parse(request.body).extract<Poco::JSON::Object::Ptr>();
    } catch (const Poco::Exception&) {
    } catch (const std::exception&) {
    }
    if (!object)
        return jsonError(400, "body is not a JSON object");

    StoredFeedback f;
    f.body = request.body;
    if (!stringMember(object, "content", f.content) || f.content.empty())
        return jsonError(400, "missing content text");
    if (!stringMember(object, "appkey", f.appkey) || !stringMember(object, "type", f.type)
        || !stringMember(object, "gender", f.gender) || !stringMember(object, "age_group", f.ageGroup))
        return jsonError(400, "appkey, type, gender and age_group must be texts");
    if (object->has("user_info")) {
        // getObject gives null for a value that is not an object, so a null user_info is refused,
        // while a user_info without contact passes and leaves phone and device empty.
        const auto userInfo = object->getObject("user_info");
        const auto contact = userInfo ? userInfo->getObject("contact") : nullptr;
        if (!userInfo || (userInfo->has("contact") && !contact))
            return jsonError(400, "user_info and its contact must be objects");
        if (!stringMember(contact, "phone", f.phone) || !stringMember(contact, "plain", f.device))
            return jsonError(400, "phone and plain must be texts");
    }
    const std::int64_t id = context.store.addFeedback(f);
    if (id <= 0)
        return jsonError(500, "feedback could not be stored");
    return jsonReply(200, "{\"status\":0,\"id\":" + std::to_string(id) + "}");
}

// Turns a point into the names of the nearest known centre. Both coordinates are parsed first,
// then checked in the order lat, lng, coordtype; the limits themselves, such as 90 and -180, are
// valid.
ReplyContent ServiceEndpoints::geocode(const ServiceRequest& request)
{
    const auto lat = toDegrees(queryParameter(request.query, "lat"));
    const auto lng = toDegrees(queryParameter(request.query, "lng"));
    if (!lat || *lat < -90 || *lat > 90)
        return jsonError(400, "lat must be a latitude in degrees");
    if (!lng || *lng < -180 || *lng > 180)
        return jsonError(400, "lng must be a longitude in degrees");
    if (queryParameter(request.query, "coordtype") != "bd09")
        return jsonError(400, "coordtype must be bd09");

    const auto centre = CityCentres::nearest(*lat, *lng);
    // Finding no centre is not a request error: the reply is still 200, and the caller tells the
    // cases apart by status 1 instead of 0.
    if (!centre)
        return jsonReply(200, "{\"status\":1,\"message\":\"no address for this point\"}");
    return jsonReply(200, std::string("{\"status\":0,\"province\":") + jsonString(centre->province)
                              + ",\"city\":" + jsonString(centre->city) + ",\"district\":"
                              + jsonString(centre->district) + ",\"street\":" + jsonString(centre->street) + "}");
}

// Returns the caller's own address as this server sees it. A query without ip gets the first
// message, while "ip=" is present with an empty value and gets the second.
ReplyContent ServiceEndpoints::ipInfo(const ServiceRequest& request)
{
    if (!hasQueryParameter(request.query, "ip"))
        return jsonError(400, "missing ip");
    if (queryParameter(request.query, "ip") != "myip")
        return jsonError(400, "only ip=myip is answered");
    return jsonReply(200, "{\"data\":{\"ip\":" + jsonString(request.clientAddress) + "}}");
}

} // namespace plenvix::server
