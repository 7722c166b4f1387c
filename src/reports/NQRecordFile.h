// One upload record file while it is built: its lines are packed into the
// gzip member as they are written (only the packed bytes are kept), the
// rows whose lines it holds are remembered (id, digest and task run, to
// mark exactly those as sent once the file was delivered), and, for the
// BOB file, the home location its RCITY line carries. Every line is
// written by the record-file rule: a missing text counts as empty, every
// "(null)" is removed, then all UTF-8 bytes of the rest; the writer adds
// nothing between lines.
//
// A file may be bounded (Bounds): at most so many text bytes (inflated) and
// rows. Packing then stops before the row that would pass either bound; a
// TableCursor remembers where each table stands, so the next file goes on
// from there. A row whose line alone does not fit beside the header lines
// is not written; the file lists it (tooLarge()) for the caller to set aside.
#pragma once

#include "core/NQCompression.h"
#include "core/NQDatabase.h"
#include "core/NQUtils.h"
#include "reports/NQUploadDelivery.h"

#include <QByteArray>
#include <QString>
#include <limits>
#include <optional>

class NQReportClass;

class NQRecordFile {
public:
    // Pending rows are read this many at a time while a file is packed.
    static constexpr int RowsPerRead = 256;

    struct Bounds {
        qint64 maxTextBytes = std::numeric_limits<qint64>::max();
        int maxRows = std::numeric_limits<int>::max();
    };
    // Where the packing of one table stands: the rows after `after` up to
    // `last`, the newest pending row when the table's packing began (-1: not
    // begun), so packing ends however fast rows arrive.
    struct TableCursor {
        qint64 after = 0;
        qint64 last = -1;
        bool done = false;
        friend bool operator==(const TableCursor&, const TableCursor&) = default;
    };
    // A row left out for its size.
    struct TooLargeRow {
        QString table;
        int id = 0;
        qint64 lineBytes = 0;
    };

    NQRecordFile(const QString& fileName, const QString& logClass);
    NQRecordFile(NQRecordFile&&) noexcept = default;
    NQRecordFile& operator=(NQRecordFile&&) noexcept = default;

    QString fileName() const { return m_fileName; }   // "ios.eob.gz", "ios.bob.gz", "ios.ss.gz"
    QString logClass() const { return m_logClass; }   // "eob", "bob", "ss"

    // writeOutputStream: one line by the record-file rule.
    void writeLine(const QString& text);
    // Every pending row of the record's table (upload=0, id order, those
    // there when it starts): the row's record line, and the row remembered
    // for the marking. Rows are read a page at a time, so memory does not
    // grow with the number of rows. Returns how many it wrote.
    int writePendingRows(NQReportClass& record);
    // The same within the file's bounds, from where the cursor stands; the
    // cursor moves past every row written or left out for its size. Stops
    // when the table has no more rows (cursor.done) or the file is full.
    int writePendingRows(NQReportClass& record, TableCursor& cursor);

    void setBounds(const Bounds& bounds) { m_bounds = bounds; }
    const Bounds& bounds() const { return m_bounds; }
    // The next row would pass a bound.
    bool isFull() const { return m_full; }
    // Rows written (not counting header lines).
    int rowCount() const { return m_rowCount; }
    // Rows left out because their line alone passes the bound, with their
    // digests for setting them aside, and what to log of them.
    const NQUploadDelivery& tooLarge() const { return m_tooLarge; }
    const QList<TooLargeRow>& tooLargeRows() const { return m_tooLargeRows; }
    // The first pending row of the record's table that matches an extra
    // condition (" AND ..." with its values), read with its digest; the
    // record is loaded with it. Nothing when there is none.
    std::optional<QVariantMap> readFirstPending(NQReportClass& record, const QString& andCondition, const SqlValues& args);
    // One row already read (readFirstPending() or a "select *" map) with its
    // record's line.
    void writeRow(NQReportClass& record, const QVariantMap& row);
    // The same with a line made by the caller.
    void writeRow(const QString& table, const QVariantMap& row, const QString& line);
    // A line's bytes by the record-file rule.
    QByteArray encodeLine(const QString& text);

    // The packed file: one gzip member (level 9). Ends the packing.
    QByteArray gzip() const;
    // The text of the lines, unpacked again (tests and diagnostics).
    QByteArray text() const;
    // Text bytes written so far.
    qint64 textSize() const { return m_writer.textSize(); }

    const NQUploadDelivery& delivery() const { return m_delivery; }
    const std::optional<NQUtils::HomeLocation>& homeLocation() const { return m_homeLocation; }
    void setHomeLocation(const NQUtils::HomeLocation& location) { m_homeLocation = location; }

private:
    QString m_fileName;
    QString m_logClass;
    mutable NQGzipWriter m_writer;
    QString m_line; // the line being written, without its "(null)"s
    mutable std::optional<QByteArray> m_packed;
    NQUploadDelivery m_delivery;
    Bounds m_bounds;
    bool m_full = false;
    int m_rowCount = 0;
    qint64 m_headerBytes = 0; // text bytes before the first row
    NQUploadDelivery m_tooLarge;
    QList<TooLargeRow> m_tooLargeRows;
    std::optional<NQUtils::HomeLocation> m_homeLocation;
};
