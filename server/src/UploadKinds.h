// The report upload: LogUploadRequest as the first part of a multipart body,
// then the gzip record file ("eob", "bob" or "ss") and, for "ss", the
// snapshot picture. The record file is unpacked and kept line by line; the
// EX_SNAPSHOT lines of "ss" files become indoor snapshots with the picture.
// Taken files are answered with StatusCode 200, refused ones without "200".
#pragma once

#include "KindRegistry.h"
#include "ServerStore.h"

#include <string>
#include <vector>

namespace plenvix::server {

void addUploadKinds(KindRegistry& registry);

// Inflated record files larger than this are refused.
inline constexpr std::size_t kMaxRecordFileBytes = 64u << 20;

// The indoor snapshot an EX_SNAPSHOT record line (split at tabs, tag
// first) describes; missing fields are empty, hex texts decoded.
StoredSnapshot snapshotOf(const std::vector<std::string>& fields);

} // namespace plenvix::server
