// Feeds arbitrary bytes to the stand-in's readers of request bodies: the
// BusiMsg document, the multipart splitter (also over a body spooled to a
// file and searched in small blocks, which must split the same), the
// inflater and the record line and base-station readers.
#include "BaseStationFiles.h"
#include "Compression.h"
#include "Multipart.h"
#include "RequestDocument.h"
#include "TextUtil.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace plenvix::server;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    RequestDocument::parse(bytes);
    const auto parts = splitMultipart(bytes, "WuQ830grN");
    for (const auto& part : parts) {
        part.fileName();
        part.mediaType();
        RequestDocument::parse(part.body);
    }
    RequestBody spooled(0, 1 + size % 7);
    spooled.setSpoolFolder("/tmp");
    for (std::size_t at = 0; at < bytes.size(); at += 1000)
        if (!spooled.append(bytes.data() + at, std::min<std::size_t>(1000, bytes.size() - at)))
            return 0; // no room in /tmp: nothing to compare
    const auto fromFile = splitMultipart(spooled, "WuQ830grN");
    if (fromFile.size() != std::min(parts.size(), kMaxSpooledParts))
        std::abort();
    for (std::size_t i = 0; i < fromFile.size(); ++i) {
        std::string body;
        if (fromFile[i].headers != parts[i].headers || !fromFile[i].readAll(body, bytes.size()) || body != parts[i].body)
            std::abort();
    }
    std::string inflated;
    if (inflateStream(bytes, inflated, 1u << 20))
        for (const auto& line : splitLines(inflated))
            splitFields(line);
    std::vector<BaseStationCell> cells;
    parseBaseStations(bytes, cells);
    fromHex(bytes);
    queryParameter(bytes, "IMEI");
    return 0;
}
