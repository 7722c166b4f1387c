// Feeds arbitrary EX_SNAPSHOT record lines to the mapping of their fields
// onto indoor snapshots and stores each one: the store gives back exactly
// the fields the mapping read, whatever bytes they hold.
#include "ServerStore.h"
#include "TextUtil.h"
#include "UploadKinds.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace plenvix::server;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ServerStore storeOfOne;
    if (!storeOfOne.open(":memory:"))
        std::abort();
    ServerStore* store = &storeOfOne;
    const std::string line = "EX_SNAPSHOT\t" + std::string(reinterpret_cast<const char*>(data), size);
    const auto fields = splitFields(line);
    StoredSnapshot s = snapshotOf(fields);
    s.uploadId = 1;
    s.device = "DEV-F";
    const std::int64_t id = store->addSnapshot(s);
    if (id <= 0)
        std::abort();
    bool found = false;
    for (const auto& back : store->snapshotsMatching("")) {
        if (back.id != id)
            continue;
        found = true;
        if (back.planName != s.planName || back.pointName != s.pointName || back.planPosition != s.planPosition
            || back.shotTime != s.shotTime || back.ci != s.ci || back.bid != s.bid || back.lenbid != s.lenbid
            || back.cell != s.cell || back.longitude != s.longitude || back.latitude != s.latitude)
            std::abort();
    }
    if (!found)
        std::abort();
    return 0;
}
