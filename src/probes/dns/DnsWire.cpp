/*
 * Encodes a DNS query for an IPv4 address and turns the reply's bytes into one result: state 0
 * with an address, 1 with a name server's name, or -1 with neither. A reply is parsed as a whole
 * before anything is taken from it, so one malformed record discards it all. Parsing moves a
 * single position through the message, and every section starts where the one before it ended. The
 * functions keep no state between calls.
 */
#include "DnsWire.h"

#include <cstdarg>
#include <cstdio>

namespace DnsWire {

namespace {

// Reads big-endian; the caller has checked that two bytes are there. The quint8 casts matter where
// char is signed: 01 80 must give 0x0180, and a sign-extended 0x80 would spoil the high byte.
quint16 read16(const char* p)
{
    return quint16((quint8(p[0]) << 8) | quint8(p[1]));
}

quint32 read32(const char* p)
{
    return (quint32(quint8(p[0])) << 24) | (quint32(quint8(p[1])) << 16) | (quint32(quint8(p[2])) << 8)
        | quint32(quint8(p[3]));
}

void append16(QByteArray& out, quint16 v)
{
    out.append(char(v >> 8));
    out.append(char(v & 0xFF));
}

// Needs four bytes, which readSection ensures for A records; longer data is ignored past the
// fourth.
QByteArray dottedIPv4(const QByteArray& data)
{
    return QByteArray::number(quint8(data[0])) + '.' + QByteArray::number(quint8(data[1])) + '.'
        + QByteArray::number(quint8(data[2])) + '.' + QByteArray::number(quint8(data[3]));
}

// Types whose RDATA is one name and nothing else, which lets readSection demand that the name fill
// it exactly.
bool rdataIsName(quint16 type)
{
    return type == TypeNS || type == TypeCNAME || type == TypePTR;
}

// Reads count records from pos on; keeps the first MaxRecordsKept.
bool readSection(const char* data, qsizetype size, qsizetype& pos, int count, QList<Record>& kept)
{
    // The count comes from the message header and may exceed what follows; the first record that
    // does not fit ends the loop with false.
    for (int i = 0; i < count; ++i) {
        Record record;
        qsizetype used = 0;
        std::optional<QByteArray> name = readDnsName(data, size, pos, &used);
        if (!name)
            return false;
        pos += used;
        // The fixed part after the name is ten bytes: type 2, class 2, TTL 4 and RDATA length 2.
        if (size - pos < 10)
            return false;
        record.name = *name;
        record.type = read16(data + pos);
        record.rrClass = read16(data + pos + 2);
        record.ttl = read32(data + pos + 4);
        const quint16 length = read16(data + pos + 8);
        pos += 10;
        if (size - pos < length)
            return false;
        record.data = QByteArray(data + pos, length);
        if (record.type == TypeA && length < 4)
            return false;
        if (rdataIsName(record.type)) {
            qsizetype nameUsed = 0;
            // The name's own bytes must lie inside the RDATA; pointers may
            // reach back into the message before it.
            std::optional<QByteArray> target = readDnsName(data, pos + length, pos, &nameUsed);
            if (!target || nameUsed != length)
                return false;
            record.dataName = *target;
        }
        // Records beyond the kept limit are still checked and stepped over, or the next section
        // would start at the wrong byte.
        pos += length;
        if (kept.size() < MaxRecordsKept)
            kept.append(record);
    }
    return true;
}

void appendf(std::string* trace, const char* format, ...) __attribute__((format(printf, 2, 3)));

void appendf(std::string* trace, const char* format, ...)
{
    char line[640];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had, so it is capped at what the
    // buffer holds: a 700-character line adds 639.
    if (n > 0)
        trace->append(line, size_t(qMin<int>(n, int(sizeof line) - 1)));
}

void traceReply(const Reply& reply, std::string* trace)
{
    // Counts the records kept, which can be fewer than the header figures readReply prints.
    appendf(trace, "\nAnswer Records : %d \n", int(reply.answers.size()));
    for (const Record& r : reply.answers) {
        appendf(trace, "Name : %s ", r.name.constData());
        if (r.type == TypeA)
            appendf(trace, "has IPv4 address : %s  ttl=%d", dottedIPv4(r.data).constData(), int(r.ttl));
        else if (r.type == TypeCNAME)
            appendf(trace, "has alias name : %s", r.dataName.constData());
        trace->append("\n");
    }
    appendf(trace, "\nAuthoritive Records : %d \n", int(reply.authorities.size()));
    for (const Record& r : reply.authorities) {
        appendf(trace, "Name : %s ", r.name.constData());
        if (r.type == TypeNS)
            appendf(trace, "has nameserver : %s", r.dataName.constData());
        trace->append("\n");
    }
    appendf(trace, "\nAdditional Records : %d \n", int(reply.additionals.size()));
    for (const Record& r : reply.additionals) {
        appendf(trace, "Name : %s ", r.name.constData());
        if (r.type == TypeA)
            appendf(trace, "has IPv4 address : %s", dottedIPv4(r.data).constData());
        trace->append("\n");
    }
}

} // namespace

// The name must end with a dot, as text after the last one is not encoded. "a.bc." becomes 1 'a' 2
// 'b' 'c' 0, six bytes.
std::optional<QByteArray> encodeDnsName(const QByteArray& dottedName)
{
    const qsizetype end = dottedName.lastIndexOf('.');
    if (end < 0)
        return std::nullopt;
    QByteArray out;
    qsizetype start = 0;
    while (start <= end) {
        const qsizetype dot = dottedName.indexOf('.', start);
        const qsizetype length = dot - start;
        // An empty label is refused because its zero length byte would end the name early; "."
        // alone therefore fails too.
        if (length <= 0 || length > MaxLabelBytes)
            return std::nullopt;
        out.append(char(length));
        out.append(dottedName.constData() + start, length);
        start = dot + 1;
    }
    out.append('\0');
    if (out.size() > MaxNameBytes)
        return std::nullopt;
    return out;
}

QByteArray buildQuery(quint16 id, const QByteArray& dottedName, int recursion)
{
    const std::optional<QByteArray> name = encodeDnsName(dottedName);
    if (!name)
        return {};
    QByteArray packet;
    packet.reserve(HeaderSize + name->size() + 4);
    append16(packet, id);
    append16(packet, (recursion & 1) ? 0x0100 : 0x0000);
    append16(packet, 1); // QDCOUNT
    append16(packet, 0); // ANCOUNT
    append16(packet, 0); // NSCOUNT
    append16(packet, 0); // ARCOUNT
    packet.append(*name);
    append16(packet, TypeA);
    append16(packet, ClassIN);
    return packet;
}

// Returns the name without its final dot, and the root name as empty text. consumed counts the
// bytes the name takes at offset, not those reached through a pointer.
std::optional<QByteArray> readDnsName(const char* message, qsizetype size, qsizetype offset, qsizetype* consumed)
{
    if (!message || offset < 0 || offset >= size)
        return std::nullopt;
    QByteArray dotted;
    qsizetype pos = offset;
    // Start of the run of labels being read: a pointer must lead before it,
    // so every jump goes strictly backwards and the walk always ends.
    qsizetype runStart = offset;
    qsizetype used = -1;
    int wireBytes = 0;
    for (;;) {
        if (pos >= size)
            return std::nullopt;
        const quint8 b = quint8(message[pos]);
        if (b == 0) {
            if (used < 0)
                used = pos - offset + 1;
            break;
        }
        if ((b & 0xC0) == 0xC0) {
            if (pos + 1 >= size)
                return std::nullopt;
            const qsizetype target = qsizetype(((b & 0x3F) << 8) | quint8(message[pos + 1]));
            // Set at the first pointer only, since later bytes lie elsewhere. A name at 40 made of
            // 3 'w' 'w' 'w' C0 0C has its pointer at 44, so 6 bytes are used and reading goes on
            // at 12.
            if (used < 0)
                used = pos - offset + 2;
            if (target >= runStart)
                return std::nullopt;
            pos = runStart = target;
            continue;
        }
        if (b > MaxLabelBytes)
            return std::nullopt; // 0x40 and 0x80 label types are not names
        if (size - pos - 1 < b)
            return std::nullopt;
        wireBytes += 1 + b;
        // The extra 1 is the closing zero byte. Labels reached through pointers count as well,
        // which bounds the expanded name.
        if (wireBytes + 1 > MaxNameBytes)
            return std::nullopt;
        dotted.append(message + pos + 1, b);
        dotted.append('.');
        pos += 1 + b;
    }
    if (!dotted.isEmpty())
        dotted.chop(1);
    if (consumed)
        *consumed = used;
    return dotted;
}

std::optional<Reply> parseReply(const char* data, qsizetype size)
{
    if (!data || size < HeaderSize)
        return std::nullopt;
    Reply reply;
    reply.id = read16(data);
    reply.flags = read16(data + 2);
    reply.questions = read16(data + 4);
    reply.answerCount = read16(data + 6);
    reply.authorityCount = read16(data + 8);
    reply.additionalCount = read16(data + 10);
    qsizetype pos = HeaderSize;
    // Questions are checked and skipped, not kept: a name, then two bytes each of type and class.
    for (int i = 0; i < reply.questions; ++i) {
        qsizetype used = 0;
        if (!readDnsName(data, size, pos, &used))
            return std::nullopt;
        pos += used;
        if (size - pos < 4)
            return std::nullopt;
        pos += 4;
    }
    // The order is that of the message, and || stops at the first failure, so no section is read
    // from a position left by a broken one.
    if (!readSection(data, size, pos, reply.answerCount, reply.answers)
        || !readSection(data, size, pos, reply.authorityCount, reply.authorities)
        || !readSection(data, size, pos, reply.additionalCount, reply.additionals))
        return std::nullopt;
    return reply;
}

DnsQueryResult readReply(const char* data, qsizetype size, int recursion, std::string* trace)
{
    DnsQueryResult result;
    result.state = -1;
    const std::optional<Reply> reply = parseReply(data, size);
    // The header counts are traced even when parsing failed, to help explain a malformed reply.
    if (trace && size >= HeaderSize) {
        appendf(trace, "\nThe response contains : ");
        appendf(trace, "\n %d Questions.", read16(data + 4));
        appendf(trace, "\n %d Answers.", read16(data + 6));
        appendf(trace, "\n %d Authoritative Servers.", read16(data + 8));
        appendf(trace, "\n %d Additional records.\n", read16(data + 10));
    }
    if (!reply) {
        if (trace)
            trace->append("\nThe reply is malformed; no address taken.\n");
        return result;
    }
    if (trace)
        traceReply(*reply, trace);
    // When recursion was asked for, a reply that does not repeat the question keeps state -1, even
    // if it carries answers.
    if ((recursion & 1) && reply->questions == 0)
        return result;
    // Aliases are passed over: a CNAME followed by an A record gives the A record's address. Owner
    // names are not compared with the name asked for.
    for (const Record& r : reply->answers) {
        if (r.type == TypeA) {
            result.state = 0;
            result.address = dottedIPv4(r.data);
            return result;
        }
    }
    // Reached only without an A answer: the first NS record is a delegation, so the address field
    // then holds a host name, cut to its size limit.
    for (const Record& r : reply->authorities) {
        if (r.type == TypeNS) {
            result.state = 1;
            result.address = r.dataName.left(DnsQueryResult::MaxAddressBytes);
            return result;
        }
    }
    return result;
}

// Reads the ID without parsing the rest, so a caller can skip a foreign datagram before judging it
// as the reply.
std::optional<quint16> messageId(const char* data, qsizetype size)
{
    if (!data || size < 2)
        return std::nullopt;
    return read16(data);
}

} // namespace DnsWire
