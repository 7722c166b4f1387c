// The host of a target address, as the ping, pre-test ping, traceroute and
// DNS probes take it out of a target row's `Dest`: every "http://" removed,
// then what stands before the first "/", then what stands before the first
// ":". A missing (null) address gives the empty text.
#pragma once

#include <QString>

namespace NQTargetHost {

QString hostOfDest(const QString& dest);

} // namespace NQTargetHost
