// The row queries of every task class, per run mode, in one place (see
// NQTaskRowRules.h for what an item and a run mode are). Where an item
// query names a direction (`TransMode` 1 download, 2 upload) the direction
// only picks the item; the item's rows are taken whatever their direction,
// and the task picks each row's probe by the row's own `TransMode`.
#pragma once

#include "tasks/NQTaskRowRules.h"

namespace NQTaskRules {
// Ping, DNS and traceroute: targets chosen one by one (`customerSelected`);
// a customer run takes every row of the first chosen customer item.
const NQRowRules& pickedTargets();
// HTTP page and video: one-key runs take the script's `OneClickSelected`
// targets, other runs the chosen ones; customer runs as selected runs.
const NQRowRules& pages();
// HTTP download rate (also the combined download-and-upload task but for
// its one-key item).
const NQRowRules& httpRate();
const NQRowRules& httpUploadRate();
const NQRowRules& httpDownloadAndUploadRate();
// FTP, both directions and one direction.
const NQRowRules& ftp();
const NQRowRules& ftpDownload();
const NQRowRules& ftpUpload();
} // namespace NQTaskRules
