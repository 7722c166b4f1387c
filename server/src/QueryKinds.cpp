#include "QueryKinds.h"

#include "DefaultContent.h"
#include "TextUtil.h"
#include "XmlBuilder.h"

#include <algorithm>
#include <map>

namespace plenvix::server {

namespace {

// Every device that names itself is authorised: the stand-in keeps no list.
ReplyContent deviceAuth(const KindRequest& request, ServerContext&)
{
    if (trimmed(request.document.child("IMSI")).empty() && request.document.deviceId().empty())
        return failureReply(403, "device not authorised");
    return okReply();
}

// The area of a BsCityRequest or BsRequest: which column and which value.
std::pair<std::string, std::string> areaOf(const RequestDocument& doc)
{
    if (doc.hasChild("LAC"))
        return {"LAC", trimmed(doc.child("LAC"))};
    if (doc.hasChild("TAC"))
        return {"L_TAC", trimmed(doc.child("TAC"))};
    if (doc.hasChild("SID"))
        return {"SID", trimmed(doc.child("SID"))};
    return {};
}

// The city of the serving cell's area when a served base-station file has a
// cell there; otherwise the sample city, so a fresh install finds its file.
ReplyContent bsCity(const KindRequest& request, ServerContext& context)
{
    const auto [column, value] = areaOf(request.document);
    std::string city = DefaultContent::sampleCityId();
    if (!column.empty()) {
        if (const auto cell = context.store.findCell({{column, value}}))
            city = cell->at("CITY_ID");
    }
    return okReply({{"CITY", city}});
}

std::optional<std::string> baseStationFileOf(const std::string& city, ServerContext& context)
{
    if (!isSafeName(city))
        return std::nullopt;
    for (const char* ext : {".xml.zz", ".xml.gz", ".xml"}) {
        const std::string relative = "bs/" + city + ext;
        if (context.data.resolve(relative))
            return relative;
    }
    return std::nullopt;
}

// CabClass is "city id,carrier number,0"; the file depends on the city only.
ReplyContent bsCab(const KindRequest& request, ServerContext& context)
{
    const std::string cab = trimmed(request.document.child("CabClass"));
    const std::string city = trimmed(cab.substr(0, cab.find(',')));
    const auto file = baseStationFileOf(city, context);
    if (!file)
        return failureReply(404, "no base-station file for this city");
    return okReply({{"BsCabPath", request.baseUrl + "/files/" + *file}});
}

ReplyContent bsInfo(const KindRequest& request, ServerContext& context)
{
    const RequestDocument& doc = request.document;
    const auto [column, value] = areaOf(doc);
    const std::string cellId = trimmed(doc.child("CELLID"));
    std::optional<BaseStationCell> cell;
    if (column == "LAC")
        cell = context.store.findCell({{"LAC", value}, {"CELLID", cellId}});
    else if (column == "L_TAC")
        cell = context.store.findCell({{"L_TAC", value}, {"L_CELLID", cellId}});
    else if (column == "SID")
        cell = context.store.findCell({{"SID", value}, {"BID", cellId}});
    if (!cell)
        return failureReply(404, "unknown cell");
    std::vector<std::pair<std::string, std::string>> elements;
    for (const auto& name : ServerStore::baseStationAttributes())
        elements.emplace_back(name, cell->at(name));
    return okReply(elements);
}

struct Ranked {
    std::string imei, isdn;
    long long value = 0;
};

ReplyContent rankingReply(std::map<std::string, Ranked> byDevice, const char* valueName)
{
    std::vector<Ranked> list;
    for (auto& entry : byDevice)
        list.push_back(std::move(entry.second));
    std::stable_sort(list.begin(), list.end(), [](const Ranked& a, const Ranked& b) { return a.value > b.value; });
    if (list.size() > 10)
        list.resize(10);
    BusiMsgReply reply(200);
    int rank = 0;
    for (const auto& r : list)
        reply.builder().empty("Item", {{"Rank", std::to_string(++rank)},
                                       {"IMEI", r.imei},
                                       {"ISDN", r.isdn},
                                       {valueName, std::to_string(r.value)}});
    return {200, reply.str()};
}

long long leadingNumber(const std::string& text)
{
    try {
        return std::stoll(text);
    } catch (...) {
        return 0;
    }
}

// Points of the EX_SCORE0 lines (recTime, imei, imsi, SCORE) summed per device.
ReplyContent scoreTop(const KindRequest&, ServerContext& context)
{
    std::map<std::string, Ranked> byDevice;
    for (const auto& line : context.store.linesWithTag("EX_SCORE0")) {
        const auto f = splitFields(line.text);
        if (f.size() < 5 || f[2].empty())
            continue;
        Ranked& r = byDevice[f[2]];
        r.imei = f[2];
        r.isdn = f[3];
        r.value += leadingNumber(f[4]);
    }
    return rankingReply(std::move(byDevice), "Score");
}

// The best average download rate of the HTTP rate lines per device, in
// kbit/s (the line carries bytes per second in field 9).
ReplyContent rateTop(const KindRequest&, ServerContext& context)
{
    std::map<std::string, Ranked> byDevice;
    for (const auto& line : context.store.linesWithTag("SILENCE_HTTPRATE3")) {
        const auto f = splitFields(line.text);
        if (f.size() < 10 || f[2].empty())
            continue;
        const long long kbps = leadingNumber(f[9]) * 8 / 1000;
        Ranked& r = byDevice[f[2]];
        r.imei = f[2];
        r.isdn = f[3];
        r.value = std::max(r.value, kbps);
    }
    return rankingReply(std::move(byDevice), "Rate");
}

// Plans whose name contains PjName (all plans for an empty name), each with
// its test points and their snapshots, in the order they arrived.
ReplyContent snapshotHistory(const KindRequest& request, ServerContext& context)
{
    const auto snapshots = context.store.snapshotsMatching(request.document.child("PjName"));
    struct Point {
        std::string name;
        std::vector<const StoredSnapshot*> shots;
    };
    struct Plan {
        const StoredSnapshot* first;
        std::vector<Point> points;
    };
    std::vector<Plan> plans;
    for (const auto& s : snapshots) {
        auto plan = std::find_if(plans.begin(), plans.end(), [&](const Plan& p) {
            return p.first->planName == s.planName && p.first->planTime == s.planTime && p.first->device == s.device;
        });
        if (plan == plans.end()) {
            plans.push_back({&s, {}});
            plan = plans.end() - 1;
        }
        auto point = std::find_if(plan->points.begin(), plan->points.end(),
                                  [&](const Point& p) { return p.name == s.pointName; });
        if (point == plan->points.end()) {
            plan->points.push_back({s.pointName, {}});
            point = plan->points.end() - 1;
        }
        point->shots.push_back(&s);
    }
    BusiMsgReply reply(200);
    XmlBuilder& xml = reply.builder();
    for (const auto& plan : plans) {
        xml.start("Proj", {{"pjname", plan.first->planName},
                           {"time", displayTime(plan.first->planTime)},
                           {"position", plan.first->planPosition}});
        for (const auto& point : plan.points) {
            xml.start("Point", {{"ptname", point.name}});
            for (const StoredSnapshot* s : point.shots) {
                const std::string url = s->imageFile.empty() ? std::string() : request.baseUrl + "/files/" + s->imageFile;
                xml.empty("Snapshot", {{"imgurl", url},
                                       {"shottime", displayTime(s->shotTime)},
                                       {"LENBID", s->lenbid},
                                       {"CI", s->ci},
                                       {"BID", s->bid},
                                       {"Cell", s->cell}});
            }
            xml.end();
        }
        xml.end();
    }
    return {200, reply.str()};
}

const MultipartPart* octetPart(const std::vector<MultipartPart>& parts)
{
    for (const auto& p : parts)
        if (p.mediaType() == "application/x-aims-octetfile")
            return &p;
    return nullptr;
}

ReplyContent register2(const KindRequest& request, ServerContext& context)
{
    const RequestDocument& doc = request.document;
    Registration r;
    r.kind = "Reg2Request";
    r.imei = trimmed(doc.child("IMEI"));
    r.imsi = trimmed(doc.child("IMIS"));
    r.isdn = trimmed(doc.child("ISDN"));
    r.nickname = doc.child("Nickname");
    r.co = doc.child("Co");
    r.dept = doc.child("Dept");
    if (r.imei.empty())
        return failureReply(400, "missing device identifier");
    if (const MultipartPart* logo = octetPart(request.parts); logo && logo->size() > 0) {
        const std::string file = "images/logo-" + uniqueSuffix() + ".png";
        if (!context.data.writeFile(file, logo->reader()))
            return failureReply(500, "picture not stored");
        context.store.addImage("logo", r.imei, file, static_cast<std::int64_t>(logo->size()));
        r.logoFile = file;
    }
    if (context.store.addRegistration(r) == 0)
        return failureReply(500, "registration not stored");
    return okReply();
}

// The form-data picture post carries no document; its "filedata" part is kept.
ReplyContent imageUpload(const KindRequest& request, ServerContext& context)
{
    for (const auto& part : request.parts) {
        if (part.formName() != "filedata")
            continue;
        const std::string file = "images/upload-" + uniqueSuffix() + ".jpg";
        if (!context.data.writeFile(file, part.reader()))
            return failureReply(500, "picture not stored");
        context.store.addImage("upload", "", file, static_cast<std::int64_t>(part.size()));
        return okReply();
    }
    return failureReply(400, "no picture in the request");
}

} // namespace

void addQueryKinds(KindRegistry& registry)
{
    registry.add("IARequest", deviceAuth);
    registry.add("BsCityRequest", bsCity);
    registry.add("BsCabRequest", bsCab);
    registry.add("BsRequest", bsInfo);
    registry.add("ScoreTopRequest", scoreTop);
    registry.add("RateTopRequest", rateTop);
    registry.add("SnapshotRequest", snapshotHistory);
    registry.add("Reg2Request", register2);
    registry.add("ImageUpload", imageUpload);
}

} // namespace plenvix::server
