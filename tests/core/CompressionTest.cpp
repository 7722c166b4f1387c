// gzip packing of record files and inflating of downloaded files: one gzip
// member at the highest level, zlib and gzip both read back, and broken,
// cut-off or oversized input refused.
#include "core/NQCompression.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace {
QByteArray zlibPacked(const QByteArray& in)
{
    uLongf size = compressBound(uLong(in.size()));
    QByteArray out(qsizetype(size), '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(in.constData()),
                  uLong(in.size()), 6) != Z_OK)
        return {};
    out.resize(qsizetype(size));
    return out;
}
} // namespace

TEST(Compression, GzipIsOneMemberAtLevelNineThatInflatesBack)
{
    QByteArray text;
    for (int i = 0; i < 2000; ++i)
        text += "SILENCE_PING3\t" + QByteArray::number(i) + "\t中文\t\r\n";
    const QByteArray packed = NQCompression::gzip(text);
    ASSERT_GE(packed.size(), 18);
    EXPECT_EQ(quint8(packed[0]), 0x1f);
    EXPECT_EQ(quint8(packed[1]), 0x8b);
    EXPECT_EQ(quint8(packed[2]), 8);    // deflate
    EXPECT_EQ(quint8(packed[8]), 2);    // extra flags: maximum compression
    EXPECT_LT(packed.size(), text.size() / 10);
    EXPECT_EQ(NQCompression::inflate(packed, 1 << 24), text);
    // An empty text is still a whole member.
    EXPECT_EQ(NQCompression::inflate(NQCompression::gzip(QByteArray()), 10), QByteArray());
}

TEST(Compression, InflateReadsZlibAndGzipAndRefusesWhatIsNotWhole)
{
    const QByteArray text = QByteArray("<BsList><Bs CITY_ID='1'/></BsList>").repeated(50);
    EXPECT_EQ(NQCompression::inflate(zlibPacked(text), 1 << 20), text);
    EXPECT_EQ(NQCompression::inflate(NQCompression::gzip(text), 1 << 20), text);
    // Bytes after the end of the stream are ignored.
    EXPECT_EQ(NQCompression::inflate(NQCompression::gzip(text) + "trailing", 1 << 20), text);

    const QByteArray gz = NQCompression::gzip(text);
    EXPECT_FALSE(NQCompression::inflate(gz.left(gz.size() / 2), 1 << 20)); // cut off
    EXPECT_FALSE(NQCompression::inflate(gz.left(gz.size() - 4), 1 << 20));  // trailer missing
    QByteArray corrupt = gz;
    corrupt[gz.size() / 2] = char(corrupt[gz.size() / 2] ^ 0x55);
    EXPECT_FALSE(NQCompression::inflate(corrupt, 1 << 20));
    EXPECT_FALSE(NQCompression::inflate(text, 1 << 20));                    // not packed
    EXPECT_FALSE(NQCompression::inflate(QByteArray(), 1 << 20));
    EXPECT_FALSE(NQCompression::inflate(gz, text.size() - 1));              // over the cap
    EXPECT_EQ(NQCompression::inflate(gz, text.size()), text);               // exactly the cap
}

TEST(Compression, PackingAsTheTextArrivesGivesTheSameMember)
{
    // Text larger than the deflate window, fed in pieces of every size.
    QByteArray text;
    quint32 seed = 7;
    for (int i = 0; i < 40000; ++i) {
        seed = seed * 1103515245u + 12345u;
        text += "SILENCE_PING3\t" + QByteArray::number(seed % 977) + "\t中文\t\r\n";
    }
    for (const qsizetype piece : {qsizetype(1), qsizetype(223), qsizetype(65536), text.size()}) {
        SCOPED_TRACE(piece);
        NQGzipWriter writer;
        for (qsizetype at = 0; at < text.size(); at += piece)
            writer.write(text.mid(at, piece));
        EXPECT_EQ(writer.textSize(), text.size());
        const QByteArray packed = writer.finish();
        EXPECT_EQ(packed, NQCompression::gzip(text));
        EXPECT_EQ(writer.finish(), packed); // finishing again changes nothing
        writer.write("late");               // and nothing is added afterwards
        EXPECT_EQ(writer.finish(), packed);
    }
    // No text at all is still one whole member.
    NQGzipWriter empty;
    EXPECT_EQ(NQCompression::inflate(empty.finish(), 16), QByteArray(""));
}
