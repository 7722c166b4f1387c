#include "UploadKinds.h"

#include "Compression.h"
#include "TextUtil.h"

namespace plenvix::server {

// Field positions of an EX_SNAPSHOT line (tag at 0): plan name, plan time,
// plan place, test point name, shot time, imei, imsi, then the indoor radio
// block (network mode at 8, BID 13, cell id 15, eNodeB id 22, LTE cell id
// 23) and the position block (longitude 29, latitude 30).
StoredSnapshot snapshotOf(const std::vector<std::string>& f)
{
    auto at = [&](std::size_t i) { return i < f.size() ? f[i] : std::string(); };
    StoredSnapshot s;
    s.planName = fromHex(at(1));
    s.planTime = at(2);
    s.planPosition = fromHex(at(3));
    s.pointName = fromHex(at(4));
    s.shotTime = at(5);
    s.imei = at(6);
    s.imsi = at(7);
    s.ncode = at(8);
    s.bid = at(13);
    s.ci = at(15);
    s.lenbid = at(22);
    s.cell = at(23);
    s.longitude = at(29);
    s.latitude = at(30);
    return s;
}

namespace {

ReplyContent logUpload(const KindRequest& request, ServerContext& context)
{
    const std::string logClass = trimmed(request.document.child("LogClass"));
    if (logClass != "eob" && logClass != "bob" && logClass != "ss")
        return failureReply(400, "unknown log class");
    // The parts after the document: the record file, then (ss) the picture.
    std::vector<const MultipartPart*> files;
    for (const auto& part : request.parts)
        if (part.mediaType() == "application/x-aims-octetfile")
            files.push_back(&part);
    if (files.empty())
        return failureReply(400, "no record file in the request");

    StoredUpload upload;
    upload.device = request.document.deviceId();
    upload.logClass = logClass;
    upload.fileName = files[0]->fileName();
    // Record files can be large: their lines are stored while the file is
    // still being inflated, and the packed file is read a block at a time.
    InflatedLines lines(files[0]->reader(), kMaxRecordFileBytes);
    const std::int64_t uploadId = context.store.addUpload(upload, lines);
    if (uploadId == 0) {
        if (!lines.complete())
            return failureReply(400, "record file is not a complete gzip file");
        return failureReply(500, "record file not stored");
    }
    if (logClass != "ss")
        return okReply();

    std::string picture;
    if (files.size() > 1 && files[1]->size() > 0) {
        picture = "snapshots/" + std::to_string(uploadId) + ".png";
        if (!context.data.writeFile(picture, files[1]->reader()))
            picture.clear();
        else
            context.store.addImage("snapshot", upload.device, picture, static_cast<std::int64_t>(files[1]->size()));
    }
    for (const auto& line : context.store.linesOfUploadWithTag(uploadId, "EX_SNAPSHOT")) {
        if (line.text.rfind("EX_SNAPSHOT\t", 0) != 0)
            continue;
        StoredSnapshot s = snapshotOf(splitFields(line.text));
        s.uploadId = uploadId;
        s.device = upload.device;
        s.imageFile = picture;
        context.store.addSnapshot(s);
    }
    return okReply();
}

} // namespace

void addUploadKinds(KindRegistry& registry)
{
    registry.add("LogUploadRequest", logUpload);
}

} // namespace plenvix::server
