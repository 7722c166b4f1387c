/*
 * Turns requests and answers into single text lines and back again. Both parsers cut the line with
 * words(), then check its fields from left to right and stop at the first one that does not fit.
 * The formatters write the same fields in the same order and add a newline, which words() rejects
 * as a control byte, so a reader has to cut it off before parsing. Nothing is kept between calls.
 */
#include "platform/net/icmp/IcmpHelperProtocol.h"

#include <arpa/inet.h>
#include <cstring>
#include <vector>

namespace IcmpHelperProtocol {

namespace {

// Words separated by single spaces; nothing when there are more than
// maxWords, an empty word (two spaces, a leading or trailing space) or a
// byte outside printable ASCII.
std::optional<std::vector<std::string_view>> words(std::string_view line, std::size_t maxWords)
{
    // The + 1 counts the newline that was already cut off, so at most 127 bytes of text pass.
    if (line.size() + 1 > MaxLineLength)
        return std::nullopt;
    // Bytes from 0x80 up are negative where char is signed and fail the first test; where it is
    // unsigned they fail the second, as DEL does on both.
    for (char c : line) {
        if (c <= ' ' && c != ' ')
            return std::nullopt;
        if (static_cast<unsigned char>(c) > '~')
            return std::nullopt;
    }
    // The words are views into line and last only as long as the caller's buffer.
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t space = line.find(' ', start);
        const std::string_view word = line.substr(start, space == std::string_view::npos ? std::string_view::npos
                                                                                         : space - start);
        // An empty line fails here too, so a returned list has at least one word and callers may
        // read the first without asking.
        if (word.empty() || out.size() == maxWords)
            return std::nullopt;
        out.push_back(word);
        if (space == std::string_view::npos)
            break;
        start = space + 1;
    }
    return out;
}

// A decimal number of digits only (no sign, no leading zero) up to max.
std::optional<std::int64_t> number(std::string_view text, std::int64_t max)
{
    // INT64_MAX has 19 digits, so longer text cannot fit. "0" passes, "07" does not.
    if (text.empty() || text.size() > 19 || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = c - '0';
        // Tests before multiplying, so value never overflows. With max 65535 and value 6553, digit
        // 5 gives 65530 / 10 = 6553 and passes, while digit 6 gives 65529 / 10 = 6552 and is
        // refused. Callers pass a max of 255 or more, so max - digit stays positive.
        if (value > (max - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// The bound of 65535 is what makes the narrowing cast lossless.
std::optional<std::uint16_t> sequenceNumber(std::string_view text)
{
    if (auto value = number(text, 65535))
        return std::uint16_t(*value);
    return std::nullopt;
}

// Finds the family from the text itself, for answer lines, which do not name one. The order does
// not matter for the result: IPv6 text needs a colon, which dotted IPv4 cannot have.
std::optional<Address> anyAddress(std::string_view text)
{
    if (auto v4 = parseAddress(text, 4))
        return v4;
    return parseAddress(text, 6);
}

constexpr std::int64_t MaxTimeNs = INT64_MAX;

} // namespace

// For IPv4 only the first four bytes count; whatever the other twelve hold is ignored.
bool Address::operator==(const Address& other) const
{
    return family == other.family && std::memcmp(bytes, other.bytes, family == 6 ? 16 : 4) == 0;
}

std::optional<Address> parseAddress(std::string_view text, int family)
{
    // 45 characters is the longest IPv6 text, and the buffer's 46th byte holds the terminator. The
    // copy is needed because inet_pton wants a terminated string and a string_view need not end in
    // one.
    if (text.empty() || text.size() > 45)
        return std::nullopt;
    char buffer[46];
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    Address address;
    address.family = family;
    if (family == 4) {
        // inet_pton takes exactly four dotted decimal parts.
        if (::inet_pton(AF_INET, buffer, address.bytes) != 1)
            return std::nullopt;
    } else if (family == 6) {
        if (::inet_pton(AF_INET6, buffer, address.bytes) != 1)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    return address;
}

std::string addressText(const Address& address)
{
    // Zeroed first, so the result is an empty string if inet_ntop fails.
    char buffer[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(address.family == 6 ? AF_INET6 : AF_INET, address.bytes, buffer, sizeof buffer);
    return buffer;
}

bool isUnicast(const Address& address)
{
    const std::uint8_t* b = address.bytes;
    if (address.family == 4) {
        if (b[0] == 0)
            return false; // 0.0.0.0/8: "this network"
        if (b[0] >= 224 && b[0] <= 239)
            return false; // multicast
        if (b[0] == 255 && b[1] == 255 && b[2] == 255 && b[3] == 255)
            return false; // limited broadcast
        return true;
    }
    static const std::uint8_t zero[16] = {};
    if (std::memcmp(b, zero, 16) == 0)
        return false; // unspecified
    if (b[0] == 0xff)
        return false; // multicast
    static const std::uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(b, mapped, 12) == 0)
        return false; // an IPv4 address in IPv6 clothes
    return true;
}

// The first check that fails gives the one reason, and request is filled only when all have
// passed. The sequence is stored as soon as it is read, so that a later refusal can still name the
// request it belongs to.
RequestResult parseRequest(std::string_view line, int family)
{
    RequestResult result;
    const auto w = words(line, 5);
    if (!w || w->empty() || (*w)[0] != "echo") {
        result.reason = "not-an-echo";
        return result;
    }
    // Six or more words already failed in words() and were reported as not-an-echo, so this
    // catches an echo with too few.
    if (w->size() != 5) {
        result.reason = "malformed";
        return result;
    }
    result.sequence = sequenceNumber((*w)[1]);
    if (!result.sequence) {
        result.reason = "sequence";
        return result;
    }
    const auto target = parseAddress((*w)[2], family);
    if (!target) {
        // The second try only picks the reason: for family 4, "::1" gives "family" and "host"
        // gives "address".
        result.reason = anyAddress((*w)[2]) ? "family" : "address";
        return result;
    }
    if (!isUnicast(*target)) {
        result.reason = "not-unicast";
        return result;
    }
    const auto size = number((*w)[3], maxPayload(family));
    if (!size) {
        result.reason = "size";
        return result;
    }
    // number() accepts 0, which is no valid time-out, so the lower bound is tested apart.
    const auto timeout = number((*w)[4], MaxTimeoutMs);
    if (!timeout || *timeout < 1) {
        result.reason = "timeout";
        return result;
    }
    Request request;
    request.sequence = *result.sequence;
    request.target = *target;
    request.size = int(*size);
    request.timeoutMs = int(*timeout);
    result.request = request;
    return result;
}

std::string formatRequest(const Request& request)
{
    return "echo " + std::to_string(request.sequence) + ' ' + addressText(request.target) + ' '
           + std::to_string(request.size) + ' ' + std::to_string(request.timeoutMs) + '\n';
}

// The verb and the word count are matched together, so a known verb with a wrong number of words
// ends as no answer at all.
std::optional<Answer> parseAnswer(std::string_view line)
{
    const auto w = words(line, 5);
    if (!w)
        return std::nullopt;
    const std::string_view verb = (*w)[0];
    const std::size_t n = w->size();
    Answer a;
    if (verb == "ready" && n == 2) {
        // Not a sequence, but the identifier has the same range of 0 to 65535.
        const auto id = sequenceNumber((*w)[1]);
        if (!id)
            return std::nullopt;
        a.kind = Answer::Kind::Ready;
        a.identifier = *id;
        return a;
    }
    if (verb == "failed" && n == 2) {
        const auto code = number((*w)[1], 4095);
        if (!code)
            return std::nullopt;
        a.kind = Answer::Kind::Failed;
        a.code = int(*code);
        return a;
    }
    if (verb == "refused" && n == 3) {
        a.kind = Answer::Kind::Refused;
        // "-" stands for a request whose sequence could not be read; a.sequence then stays empty.
        if ((*w)[1] != "-") {
            a.sequence = sequenceNumber((*w)[1]);
            if (!a.sequence)
                return std::nullopt;
        }
        a.reason = std::string((*w)[2]);
        return a;
    }
    // All verbs left carry a sequence as second word. A lone word such as "ready" also gets here
    // and must stop before index 1 is read.
    if (n < 2)
        return std::nullopt;
    a.sequence = sequenceNumber((*w)[1]);
    if (!a.sequence)
        return std::nullopt;
    if (verb == "timeout" && n == 2) {
        a.kind = Answer::Kind::Timeout;
        return a;
    }
    if (verb == "send-failed" && n == 3) {
        const auto code = number((*w)[2], 4095);
        if (!code)
            return std::nullopt;
        a.kind = Answer::Kind::SendFailed;
        a.code = int(*code);
        return a;
    }
    // Both have five words and the sender's address in third place; only the last two differ in
    // meaning and range.
    if ((verb == "reply" || verb == "error") && n == 5) {
        const auto from = anyAddress((*w)[2]);
        if (!from)
            return std::nullopt;
        a.from = *from;
        if (verb == "reply") {
            const auto sent = number((*w)[3], MaxTimeNs);
            const auto received = number((*w)[4], MaxTimeNs);
            if (!sent || !received)
                return std::nullopt;
            a.kind = Answer::Kind::Reply;
            a.sentNs = *sent;
            a.receivedNs = *received;
        } else {
            // ICMP type and code are one byte each, hence 255.
            const auto type = number((*w)[3], 255);
            const auto code = number((*w)[4], 255);
            if (!type || !code)
                return std::nullopt;
            a.kind = Answer::Kind::Error;
            a.type = int(*type);
            a.icmpCode = int(*code);
        }
        return a;
    }
    return std::nullopt;
}

std::string formatAnswer(const Answer& a)
{
    // parseAnswer() takes "-" only after "refused", so the other kinds that carry a sequence must
    // have it set to be readable.
    const std::string seq = a.sequence ? std::to_string(*a.sequence) : std::string("-");
    switch (a.kind) {
    case Answer::Kind::Ready:
        return "ready " + std::to_string(a.identifier) + '\n';
    case Answer::Kind::Failed:
        return "failed " + std::to_string(a.code) + '\n';
    case Answer::Kind::Reply:
        return "reply " + seq + ' ' + addressText(a.from) + ' ' + std::to_string(a.sentNs) + ' '
               + std::to_string(a.receivedNs) + '\n';
    case Answer::Kind::Error:
        return "error " + seq + ' ' + addressText(a.from) + ' ' + std::to_string(a.type) + ' '
               + std::to_string(a.icmpCode) + '\n';
    case Answer::Kind::SendFailed:
        return "send-failed " + seq + ' ' + std::to_string(a.code) + '\n';
    case Answer::Kind::Timeout:
        return "timeout " + seq + '\n';
    case Answer::Kind::Refused:
        // An empty reason would leave a trailing space, which words() rejects, so a word is put in
        // its place. For the same cause a reason must be one word without spaces.
        return "refused " + seq + ' ' + (a.reason.empty() ? std::string("refused") : a.reason) + '\n';
    }
    // Reached only if kind holds a value outside the enumeration.
    return {};
}

} // namespace IcmpHelperProtocol
