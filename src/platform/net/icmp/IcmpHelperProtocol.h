// The line protocol between the echo component and plenvix-icmp-helper, the
// small program that alone holds cap_net_raw. The helper keeps its raw ICMP
// socket to itself: the application asks it for echoes, one line each, on
// the helper's standard input, and reads what became of them on its standard
// output. Nothing else can be asked: no raw packet, no header option, no
// address but the one named in the request.
//
// Requests (application -> helper), one line of at most MaxLineLength bytes:
//   echo <sequence> <address> <size> <timeout-ms>
//     sequence 0..65535, address in the helper's family (dotted IPv4 or
//     IPv6 text, unicast only), size = payload bytes 0..maxPayload(family),
//     timeout-ms 1..MaxTimeoutMs.
//
// Answers (helper -> application), one line each:
//   ready <identifier>                  the socket is open, capabilities gone
//   failed <errno>                      the socket could not be opened (exits)
//   reply <seq> <from> <sent-ns> <received-ns>
//                                       the echo came back; times on the
//                                       system clock: sent right at sendto,
//                                       received as the kernel stamped it
//   error <seq> <from> <type> <code>    an ICMP error quoting the request
//   send-failed <seq> <errno>           sendto refused the request
//   timeout <seq>                       no answer within the request's time-out
//   refused <seq|-> <reason>            the request was not accepted
//                                       (not-an-echo, malformed, sequence,
//                                       address, family, not-unicast, size,
//                                       timeout, duplicate, busy, rate,
//                                       too-long: the helper then exits)
//
// The payload of a request of n bytes is bytes 0, 1, 2, ... (each modulo
// 256), so both sides know what goes on the wire and what must come back.
// Pure functions, no Qt: the helper links this file alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace IcmpHelperProtocol {

// Longest line either side accepts, the newline included.
constexpr std::size_t MaxLineLength = 128;
constexpr int MaxTimeoutMs = 60000;
// Requests the helper keeps open at once; more are refused.
constexpr int MaxPendingRequests = 64;
// Echoes the helper sends in any one second; more are refused.
constexpr int MaxRequestsPerSecond = 100;
// Payload bounds: what one IPv4 datagram carries with its 20-byte header and
// the 8-byte ICMP header; an ICMPv6 message fills the IPv6 payload.
constexpr int MaxPayloadIPv4 = 65535 - 20 - 8;
constexpr int MaxPayloadIPv6 = 65535 - 8;
inline int maxPayload(int family) { return family == 6 ? MaxPayloadIPv6 : MaxPayloadIPv4; }

// An address of one family (4 or 6) in network byte order; IPv4 uses the
// first four bytes.
struct Address {
    int family = 4;
    std::uint8_t bytes[16] = {};
    bool operator==(const Address& other) const;
};
std::optional<Address> parseAddress(std::string_view text, int family);
std::string addressText(const Address& address);
// Unicast: not unspecified, loopback allowed, not multicast, not the IPv4
// limited broadcast, not 0.0.0.0/8, not an IPv4-mapped IPv6 address.
bool isUnicast(const Address& address);

struct Request {
    std::uint16_t sequence = 0;
    Address target;
    int size = 0;
    int timeoutMs = 0;
};

struct RequestResult {
    std::optional<Request> request;
    // Why it was refused (one word), and the sequence when it could be read.
    std::string reason;
    std::optional<std::uint16_t> sequence;
};

// One request line (without its newline) for a helper of this family.
RequestResult parseRequest(std::string_view line, int family);
std::string formatRequest(const Request& request); // with the newline

struct Answer {
    enum class Kind { Ready, Failed, Reply, Error, SendFailed, Timeout, Refused };
    Kind kind = Kind::Refused;
    std::uint16_t identifier = 0;             // Ready
    int code = 0;                             // Failed, SendFailed: errno
    std::optional<std::uint16_t> sequence;    // all but Ready and Failed (Refused: maybe)
    Address from;                             // Reply, Error
    std::int64_t sentNs = 0;                  // Reply
    std::int64_t receivedNs = 0;              // Reply
    int type = 0;                             // Error: ICMP type and code
    int icmpCode = 0;
    std::string reason;                       // Refused
};

// One answer line (without its newline); nothing when it is not one.
std::optional<Answer> parseAnswer(std::string_view line);
std::string formatAnswer(const Answer& answer); // with the newline

// Byte i of every echo payload.
inline std::uint8_t payloadByte(std::size_t i) { return std::uint8_t(i & 0xff); }

} // namespace IcmpHelperProtocol
