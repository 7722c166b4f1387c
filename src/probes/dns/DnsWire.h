// DNS messages on the wire for the name-lookup probe: the label form of a
// name, the A query we send, and the reader of the reply, which takes the
// first IPv4 address of the answer section or, failing that, the first name
// server of the authority section.
//
// The reader is bounds-checked from end to end and never reads outside the
// bytes it is given. A reply is judged once, as a whole: a name longer than
// 255 bytes in label form, a label length of 64 to 191, a compression
// pointer that does not point before the name it is read for (so chains
// always end), counts that promise more records than the datagram holds, a
// record or an address running past its end, or a datagram shorter than
// the 12-byte header all make it malformed, and a malformed reply gives no
// address. A section may hold any number of records; the first 20 of each
// are kept and searched.
#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>
#include <optional>
#include <string>

// The outcome of one query exchange.
struct DnsQueryResult {
    // 0: an IPv4 address was taken from the answer section; 1: no address,
    // but a name server's name was taken from the authority section;
    // -1: nothing taken (also: no reply, or a malformed one).
    qint32 state = -1;
    // The dotted address (state 0), the name server's name cut to
    // MaxAddressBytes (state 1), empty otherwise.
    QByteArray address;
    // From right before the query was sent to the arrival of the reply;
    // 0 when no reply came.
    float seconds = 0;

    static constexpr int MaxAddressBytes = 99; // 100 with a C string's terminator
};

namespace DnsWire {

constexpr int HeaderSize = 12;
constexpr int MaxNameBytes = 255;    // a name in label form, final zero included
constexpr int MaxLabelBytes = 63;
constexpr int MaxRecordsKept = 20;   // per section
constexpr int MaxDatagram = 65536;

constexpr quint16 TypeA = 1;
constexpr quint16 TypeNS = 2;
constexpr quint16 TypeCNAME = 5;
constexpr quint16 TypePTR = 12;
constexpr quint16 ClassIN = 1;

// The label form of a dotted name that ends with ".": for every "." one
// length byte and the text since the previous "."; a zero byte ends it.
// Text after the last "." is not encoded. Nothing for a name without a
// final ".", with an empty label, a label over 63 bytes, or over 255 bytes
// in all.
std::optional<QByteArray> encodeDnsName(const QByteArray& dottedName);

// The A/IN query with one question: ID, flags (RD from the lowest bit of
// recursion, all else 0), QDCOUNT 1, the other counts 0, the name, QTYPE 1,
// QCLASS 1. Empty when the name cannot be encoded.
QByteArray buildQuery(quint16 id, const QByteArray& dottedName, int recursion);

// Reads a name at offset of the message (RFC 1035, with compression) and
// gives it dotted, without the final "." (the root name is the empty text).
// *consumed gets the bytes the name takes at offset: up to and including
// its zero byte, or up to and including the first pointer. Nothing when the
// name is malformed (see above) or runs past size.
std::optional<QByteArray> readDnsName(const char* message, qsizetype size, qsizetype offset, qsizetype* consumed);

struct Record {
    QByteArray name;
    quint16 type = 0;
    quint16 rrClass = 0;
    quint32 ttl = 0;
    QByteArray data;     // raw RDATA
    QByteArray dataName; // the RDATA as a name, for NS, CNAME and PTR records
};

struct Reply {
    quint16 id = 0;
    quint16 flags = 0;
    quint16 questions = 0;
    quint16 answerCount = 0;
    quint16 authorityCount = 0;
    quint16 additionalCount = 0;
    // The first MaxRecordsKept records of each section.
    QList<Record> answers;
    QList<Record> authorities;
    QList<Record> additionals;

    bool isResponse() const { return flags & 0x8000; }
    int rcode() const { return flags & 0x000F; }
};

// The whole reply, or nothing when it is malformed.
std::optional<Reply> parseReply(const char* data, qsizetype size);

// What the query routine takes out of a reply: state and address of a
// DnsQueryResult (seconds are the caller's). recursion is the flag the query
// was sent with: with it set, a reply without a question takes nothing.
// With trace, the diagnostic trace of the reply is appended to it.
DnsQueryResult readReply(const char* data, qsizetype size, int recursion, std::string* trace = nullptr);

// The ID in the header of a message, when it has a header.
std::optional<quint16> messageId(const char* data, qsizetype size);

} // namespace DnsWire
