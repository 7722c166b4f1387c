// zlib packing for what travels to and from the test server: the gzip
// record files of the report upload (one gzip member, level 9) and the
// inflating of downloaded zlib or gzip files (the header decides), with a
// cap on the inflated size so that a small download cannot fill memory.
#pragma once

#include <QByteArray>
#include <memory>
#include <optional>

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
// whole text. The text is gathered in blocks that a thread of the writer
// packs while the caller writes on (a few blocks at most wait for it).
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

    // The size of the blocks handed to the packing thread, and how many may
    // wait for it before write() waits.
    static constexpr qsizetype BlockBytes = 64 * 1024;
    static constexpr int WaitingBlocks = 4;

private:
    struct Packer;
    std::unique_ptr<Packer> m_packer;
    QByteArray m_pending;
    QByteArray m_out;
    qint64 m_textSize = 0;
    bool m_finished = false;
};
