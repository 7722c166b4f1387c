// The host of a target address: the one rule by which every probe that
// reaches a target by its host alone (ping, the rate tests' pre-test ping,
// traceroute, DNS, the page probes' own name lookups and socket, the video
// probes' server lookup) takes it out of a row's address.
//
// Taken away, in this order: white space around the address; every
// "http://" (as the stored rows have always been read, so "http://http://h"
// is "h"); a leading scheme of any kind ("https://", "ftp://", ...);
// everything from the first "/", "?" or "#"; user information up to the last
// "@"; then the port. A bracketed IPv6 address gives what stands between the
// brackets ("[::1]:8080" is "::1"); an IPv6 address written without
// brackets ("fe80::1") is kept whole, as it has no port; anything else is
// cut before its first ":". A missing (null) address gives the empty text,
// and so does an opening bracket without its closing one.
#pragma once

#include <QString>

namespace NQTargetHost {

QString hostOfDest(const QString& dest);

} // namespace NQTargetHost
