#pragma once
// The kernel filter of a raw ICMP socket that waits for echo replies: only
// replies and the error messages that may quote a request wake the reader;
// echo requests (our own on loopback among them) and the rest are dropped by
// the kernel. Plain C++, shared by the echo component and the ICMP helper.

namespace IcmpReplyFilter {

// Sets the filter on a raw ICMPv6 (v6) or ICMP socket; false when the kernel
// refused it (the reader then sees, and skips, more kinds of packet).
bool apply(int fd, bool v6);

} // namespace IcmpReplyFilter
