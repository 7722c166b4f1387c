// zlib packing for what travels to and from the test server: the gzip
// record files of the report upload (one gzip member, level 9) and the
// inflating of downloaded zlib or gzip files (the header decides), with a
// cap on the inflated size so that a small download cannot fill memory.
#pragma once

#include <QByteArray>
#include <memory>
#include <optional>

struct z_stream_s;

class NQCompression {
public:
    // The bytes as one gzip member: deflate level 9, window bits 15 with the
    // gzip wrapper, memory level 8, default strategy. Empty input gives a
    // valid member of an empty text.
    static QByteArray gzip(const QByteArray& data);

    // Inflates one zlib or gzip stream; bytes after its end are ignored.
    // Nothing when the input is empty, not zlib or gzip, broken, cut off,
    // or would inflate to more than maxOutput bytes.
    static std::optional<QByteArray> inflate(const QByteArray& data, qint64 maxOutput);
};

// The same gzip member, packed as the text arrives: only the compressed
// bytes are kept, so a record file of any length costs its packed size plus
// a fixed window. The bytes equal those of NQCompression::gzip() over the
// whole text.
class NQGzipWriter {
public:
    NQGzipWriter();
    ~NQGzipWriter();
    NQGzipWriter(NQGzipWriter&&) noexcept;
    NQGzipWriter& operator=(NQGzipWriter&&) noexcept;

    // Packs more text; ignored after finish().
    void write(const QByteArray& text);
    // Ends the member (first call) and returns all its bytes; empty when
    // zlib failed.
    QByteArray finish();
    bool isFinished() const { return m_finished; }
    // Text bytes taken so far.
    qint64 textSize() const { return m_textSize; }

private:
    void pump(const char* text, qsizetype size, int flush);
    // Text is gathered to this size before it is packed: deflate's cost per
    // call outweighs a record line's own.
    static constexpr qsizetype PendingBytes = 64 * 1024;

    std::unique_ptr<z_stream_s> m_zs;
    QByteArray m_pending;
    QByteArray m_out;
    qint64 m_textSize = 0;
    bool m_ok = false;
    bool m_finished = false;
};
