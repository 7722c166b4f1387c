// The DNS query we send and the reader of replies: the exact query bytes,
// names in label form, and what a reply gives, well-formed or not. Every
// malformed reply gives no address, and the reader never reads outside the
// bytes it is given (the buffers here end exactly where the reply ends, so
// the sanitizer build catches any overrun).
#include "probes/dns/DnsWire.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A reply assembled field by field.
struct Msg {
    QByteArray bytes;

    Msg& u8(int v)
    {
        bytes.append(char(v));
        return *this;
    }
    Msg& u16(int v) { return u8((v >> 8) & 0xFF).u8(v & 0xFF); }
    Msg& u32(quint32 v) { return u16(int(v >> 16)).u16(int(v & 0xFFFF)); }
    Msg& raw(const QByteArray& b)
    {
        bytes.append(b);
        return *this;
    }
    Msg& name(const QByteArray& dotted)
    {
        for (const QByteArray& label : dotted.split('.'))
            if (!label.isEmpty())
                u8(int(label.size())).raw(label);
        return u8(0);
    }
    Msg& header(int an, int ns = 0, int ar = 0, int qd = 1, int id = 0x1234, int flags = 0x8180)
    {
        return u16(id).u16(flags).u16(qd).u16(an).u16(ns).u16(ar);
    }
    Msg& question(const QByteArray& dotted) { return name(dotted).u16(1).u16(1); }
    Msg& record(int type, const QByteArray& rdata, const QByteArray& owner = QByteArray("\xc0\x0c", 2))
    {
        return raw(owner).u16(type).u16(1).u32(300).u16(int(rdata.size())).raw(rdata);
    }
    static QByteArray a(int a, int b, int c, int d) 
    {
        const char bytes[4] = {char(a), char(b), char(c), char(d)};
        return QByteArray(bytes, 4);
    }
    static QByteArray labels(const QByteArray& dotted) { return Msg().name(dotted).bytes; }
};

// The reply in a buffer of exactly its size, so any overrun is seen.
DnsQueryResult readExact(const QByteArray& reply, int recursion = 1, std::string* trace = nullptr)
{
    std::unique_ptr<char[]> copy(new char[size_t(qMax<qsizetype>(reply.size(), 1))]);
    memcpy(copy.get(), reply.constData(), size_t(reply.size()));
    return DnsWire::readReply(copy.get(), reply.size(), recursion, trace);
}

} // namespace

TEST(DnsWire, QueryBytesForAKnownName)
{
    const QByteArray query = DnsWire::buildQuery(0xBEEF, "www.example.com.", 1);
    const QByteArray expected = QByteArray::fromHex("beef" "0100" "0001" "0000" "0000" "0000"
                                                    "03777777" "076578616d706c65" "03636f6d" "00"
                                                    "0001" "0001");
    EXPECT_EQ(query.toHex(), expected.toHex());
    EXPECT_EQ(query.size(), 16 + 17) << "16 bytes plus the name in label form";

    EXPECT_EQ(DnsWire::buildQuery(1, "a.b.", 0).mid(2, 2).toHex(), "0000") << "RD clear without recursion";
    EXPECT_EQ(DnsWire::buildQuery(1, "a.b.", 3).mid(2, 2).toHex(), "0100") << "only the lowest bit counts";
    EXPECT_TRUE(DnsWire::buildQuery(1, "a..b.", 1).isEmpty());
}

TEST(DnsWire, NamesInLabelForm)
{
    const QByteArray label63(63, 'x');
    const QByteArray label64(64, 'x');
    // 4 labels of 63 and one of 1: 4 * 64 + 2 + 1 = 259 bytes, too long; 3 of
    // 63 and one of 61: 3 * 64 + 62 + 1 = 255, the most there is.
    const QByteArray longest = label63 + '.' + label63 + '.' + label63 + '.' + QByteArray(61, 'y') + '.';
    const QByteArray tooLong = label63 + '.' + label63 + '.' + label63 + '.' + QByteArray(62, 'y') + '.';
    struct Case {
        QByteArray dotted;
        std::optional<QByteArray> labels;
    } cases[] = {
        {"a.plenvix.test.", Msg::labels("a.plenvix.test")},
        {"a.plenvix.test", Msg::labels("a.plenvix")}, // text after the last "." is left out
        {"single.", Msg::labels("single")},
        {label63 + ".", Msg::labels(label63)},
        {label64 + ".", std::nullopt},
        {longest, Msg::labels(longest)},
        {tooLong, std::nullopt},
        {"", std::nullopt},
        {"nodot", std::nullopt},
        {".", std::nullopt},
        {"a..b.", std::nullopt},
        {".a.", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = DnsWire::encodeDnsName(c.dotted);
        ASSERT_EQ(got.has_value(), c.labels.has_value()) << c.dotted.constData();
        if (got) {
            EXPECT_EQ(got->toHex(), c.labels->toHex()) << c.dotted.constData();
        }
    }
    EXPECT_EQ(DnsWire::encodeDnsName(longest)->size(), 255);
}

TEST(DnsWire, ReadsNamesWithCompressionAndCountsTheirBytes)
{
    // "plenvix.test" at 12, then "a" + pointer to 12 at 26, then a bare
    // pointer to 26 at 30.
    Msg m;
    m.header(0).name("plenvix.test");
    ASSERT_EQ(m.bytes.size(), 26);
    m.u8(1).raw("a").u16(0xC000 | 12);
    m.u16(0xC000 | 26);
    qsizetype used = 0;
    EXPECT_EQ(DnsWire::readDnsName(m.bytes.constData(), m.bytes.size(), 12, &used), QByteArray("plenvix.test"));
    EXPECT_EQ(used, 14);
    EXPECT_EQ(DnsWire::readDnsName(m.bytes.constData(), m.bytes.size(), 26, &used), QByteArray("a.plenvix.test"));
    EXPECT_EQ(used, 4) << "the label and the pointer";
    EXPECT_EQ(DnsWire::readDnsName(m.bytes.constData(), m.bytes.size(), 30, &used), QByteArray("a.plenvix.test"));
    EXPECT_EQ(used, 2);

    const QByteArray root(1, '\0');
    EXPECT_EQ(DnsWire::readDnsName(root.constData(), 1, 0, &used), QByteArray(""));
    EXPECT_EQ(used, 1);
}

TEST(DnsWire, MalformedNamesAreRejected)
{
    const QByteArray head = Msg().header(0).bytes; // 12 bytes before every name
    QByteArray longName;
    for (int i = 0; i < 5; ++i)
        longName += char(63) + QByteArray(63, 'x');
    longName += '\0';
    QByteArray exactly255; // 3 * 64 + 62 + 1
    for (int i = 0; i < 3; ++i)
        exactly255 += char(63) + QByteArray(63, 'x');
    exactly255 += char(61) + QByteArray(61, 'y') + '\0';
    ASSERT_EQ(exactly255.size(), 255);
    QByteArray over255; // 3 * 64 + 63 + 1
    for (int i = 0; i < 3; ++i)
        over255 += char(63) + QByteArray(63, 'x');
    over255 += char(62) + QByteArray(62, 'y') + '\0';
    ASSERT_EQ(over255.size(), 256);

    struct Case {
        const char* what;
        QByteArray name; // placed at offset 12
        bool readable;
    } cases[] = {
        {"pointer to itself", QByteArray::fromHex("c00c"), false},
        {"pointer forward", QByteArray::fromHex("c00e00"), false},
        {"two pointers in a ring", QByteArray::fromHex("01" "61" "c00c"), false},
        {"label over 255 bytes in all", longName, false},
        {"255 bytes in all", exactly255, true},
        {"256 bytes in all", over255, false},
        {"label type 0x40", QByteArray::fromHex("4161" "00"), false},
        {"label type 0x80", QByteArray::fromHex("8161" "00"), false},
        {"label past the end", QByteArray::fromHex("0561"), false},
        {"no final zero", QByteArray::fromHex("0161"), false},
        {"pointer cut in half", QByteArray::fromHex("c0"), false},
        {"nothing at all", QByteArray(), false},
    };
    for (const Case& c : cases) {
        const QByteArray message = head + c.name;
        std::unique_ptr<char[]> exact(new char[size_t(message.size())]);
        memcpy(exact.get(), message.constData(), size_t(message.size()));
        qsizetype used = -1;
        const auto name = DnsWire::readDnsName(exact.get(), message.size(), 12, &used);
        EXPECT_EQ(name.has_value(), c.readable) << c.what;
    }
    // A pointer to an earlier pointer that leads back past the name's start.
    Msg ring;
    ring.header(0).u16(0xC000 | 14).u16(0xC000 | 12);
    qsizetype used = 0;
    EXPECT_FALSE(DnsWire::readDnsName(ring.bytes.constData(), ring.bytes.size(), 14, &used));
    EXPECT_FALSE(DnsWire::readDnsName(ring.bytes.constData(), ring.bytes.size(), 12, &used));
    EXPECT_FALSE(DnsWire::readDnsName(ring.bytes.constData(), ring.bytes.size(), 99, &used));
}

TEST(DnsWire, WhatEachReplyGives)
{
    const QByteArray q = Msg().question("www.plenvix.test").bytes;
    const QByteArray ns1 = Msg::labels("ns1.plenvix.test");
    const QByteArray longNs = Msg::labels(QByteArray(60, 'n') + "." + QByteArray(60, 'm') + ".example");
    QByteArray manyA;
    for (int i = 1; i <= 25; ++i)
        manyA += Msg().record(1, Msg::a(10, 0, 0, i)).bytes;
    QByteArray cnamesThenA; // 20 aliases, then the address as the 21st record
    for (int i = 0; i < 20; ++i)
        cnamesThenA += Msg().record(5, Msg::labels("alias.example")).bytes;
    cnamesThenA += Msg().record(1, Msg::a(10, 9, 9, 9)).bytes;

    struct Case {
        const char* what;
        QByteArray reply;
        int state;
        QByteArray address;
        int recursion = 1;
    } cases[] = {
        {"one A", Msg().header(1).raw(q).record(1, Msg::a(192, 0, 2, 10)).bytes, 0, "192.0.2.10"},
        {"CNAME then A", Msg().header(2).raw(q).record(5, Msg::labels("a.plenvix.test")).record(1, Msg::a(192, 0, 2, 11)).bytes,
         0, "192.0.2.11"},
        {"several A: the first", Msg().header(3).raw(q).record(1, Msg::a(10, 0, 0, 1)).record(1, Msg::a(10, 0, 0, 2))
                                     .record(1, Msg::a(10, 0, 0, 3)).bytes,
         0, "10.0.0.1"},
        {"25 A: the first", Msg().header(25).raw(q).raw(manyA).bytes, 0, "10.0.0.1"},
        {"A beyond the 20 kept", Msg().header(21).raw(q).raw(cnamesThenA).bytes, -1, ""},
        {"NS only", Msg().header(0, 2, 1).raw(q).record(2, ns1).record(2, Msg::labels("ns2.plenvix.test"))
                        .record(1, Msg::a(192, 0, 2, 53), ns1).bytes,
         1, "ns1.plenvix.test"},
        {"NS name cut to 99 bytes", Msg().header(0, 1).raw(q).record(2, longNs).bytes, 1,
         (QByteArray(60, 'n') + "." + QByteArray(60, 'm')).left(99)},
        {"NXDOMAIN with SOA", Msg().header(0, 1, 0, 1, 0x1234, 0x8183).raw(q)
                                  .record(6, Msg::labels("ns1.plenvix.test") + Msg::labels("admin.plenvix.test")
                                                 + QByteArray(20, '\1'))
                                  .bytes,
         -1, ""},
        {"A in the additional section only", Msg().header(0, 0, 1).raw(q).record(1, Msg::a(10, 1, 1, 1)).bytes, -1, ""},
        {"no question, recursion asked", Msg().header(1, 0, 0, 0).record(1, Msg::a(10, 0, 0, 1), Msg::labels("x")).bytes,
         -1, ""},
        {"no question, no recursion", Msg().header(1, 0, 0, 0).record(1, Msg::a(10, 0, 0, 1), Msg::labels("x")).bytes, 0,
         "10.0.0.1", 0},
        {"EDNS OPT record with empty RDATA", Msg().header(1, 0, 1).raw(q).record(1, Msg::a(10, 0, 0, 7))
                                                 .raw(QByteArray(1, '\0')).u16(41).u16(1232).u32(0).u16(0).bytes,
         0, "10.0.0.7"},
        // malformed: no address whatever it holds
        {"empty datagram", QByteArray(), -1, ""},
        {"shorter than a header", Msg().header(1).bytes.left(11), -1, ""},
        {"header only, counts promise records", Msg().header(1).bytes, -1, ""},
        {"counts beyond the datagram", Msg().header(40).raw(q).record(1, Msg::a(10, 0, 0, 1)).bytes, -1, ""},
        {"question count beyond the datagram", Msg().header(1, 0, 0, 9).raw(q).record(1, Msg::a(10, 0, 0, 1)).bytes, -1, ""},
        {"A record past the end", Msg().header(1).raw(q).record(1, Msg::a(10, 0, 0, 1)).bytes.chopped(2), -1, ""},
        {"fixed part past the end", Msg().header(1).raw(q).raw(QByteArray::fromHex("c00c00010001")).bytes, -1, ""},
        {"A with 2 address bytes", Msg().header(1).raw(q).record(1, QByteArray("\x0a\x01", 2)).bytes, -1, ""},
        {"owner name loops", Msg().header(1).raw(q).record(1, Msg::a(10, 0, 0, 1), QByteArray::fromHex("c022")).bytes,
         -1, ""},
        {"CNAME target loops", Msg().header(2).raw(q).record(5, QByteArray::fromHex("c02e")).record(1, Msg::a(10, 0, 0, 1))
                                   .bytes,
         -1, ""},
        {"NS name longer than its RDATA", Msg().header(0, 1).raw(q).raw(QByteArray::fromHex("c00c000200010000012c0002"))
                                              .raw(ns1).bytes,
         -1, ""},
        {"malformed additional record spoils the reply", Msg().header(1, 0, 1).raw(q).record(1, Msg::a(10, 0, 0, 1))
                                                            .raw(QByteArray::fromHex("c00c0001")).bytes,
         -1, ""},
    };
    for (const Case& c : cases) {
        const DnsQueryResult r = readExact(c.reply, c.recursion);
        EXPECT_EQ(r.state, c.state) << c.what;
        EXPECT_EQ(r.address, c.address) << c.what;
        EXPECT_EQ(r.seconds, 0.0f) << c.what << ": seconds are the query routine's";
        EXPECT_LE(r.address.size(), DnsQueryResult::MaxAddressBytes) << c.what;
    }
}

TEST(DnsWire, TraceOfAReply)
{
    const QByteArray q = Msg().question("cname.plenvix.test").bytes;
    const QByteArray reply = Msg().header(2, 1, 1).raw(q).record(5, Msg::labels("a.plenvix.test"))
                                 .record(1, Msg::a(192, 0, 2, 10), Msg::labels("a.plenvix.test"))
                                 .record(2, Msg::labels("ns1.plenvix.test"), Msg::labels("plenvix.test"))
                                 .record(1, Msg::a(192, 0, 2, 53), Msg::labels("ns1.plenvix.test"))
                                 .bytes;
    std::string trace;
    const DnsQueryResult r = readExact(reply, 1, &trace);
    EXPECT_EQ(r.address, "192.0.2.10");
    EXPECT_EQ(trace, "\nThe response contains : "
                     "\n 1 Questions."
                     "\n 2 Answers."
                     "\n 1 Authoritative Servers."
                     "\n 1 Additional records.\n"
                     "\nAnswer Records : 2 \n"
                     "Name : cname.plenvix.test has alias name : a.plenvix.test\n"
                     "Name : a.plenvix.test has IPv4 address : 192.0.2.10  ttl=300\n"
                     "\nAuthoritive Records : 1 \n"
                     "Name : plenvix.test has nameserver : ns1.plenvix.test\n"
                     "\nAdditional Records : 1 \n"
                     "Name : ns1.plenvix.test has IPv4 address : 192.0.2.53\n");
}
