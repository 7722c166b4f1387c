// One upload record file while it is built: its lines are packed into the
// gzip member as they are written (only the packed bytes are kept), the
// rows whose lines it holds are remembered (id, digest and task run, to
// mark exactly those as sent once the file was delivered), and, for the
// BOB file, the home location its RCITY line carries. Every line is
// written by the record-file rule: a missing text counts as empty, every
// "(null)" is removed, then all UTF-8 bytes of the rest; the writer adds
// nothing between lines.
#pragma once

#include "core/NQCompression.h"
#include "core/NQDatabase.h"
#include "core/NQUtils.h"
#include "reports/NQUploadDelivery.h"

#include <QByteArray>
#include <QString>
#include <optional>

class NQReportClass;

class NQRecordFile {
public:
    // Pending rows are read this many at a time while a file is packed.
    static constexpr int RowsPerRead = 256;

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
    // The first pending row of the record's table that matches an extra
    // condition (" AND ..." with its values), read with its digest; the
    // record is loaded with it. Nothing when there is none.
    std::optional<QVariantMap> readFirstPending(NQReportClass& record, const QString& andCondition, const SqlValues& args);
    // One row already read (readFirstPending() or a "select *" map) with its
    // record's line.
    void writeRow(NQReportClass& record, const QVariantMap& row);
    // The same with a line made by the caller.
    void writeRow(const QString& table, const QVariantMap& row, const QString& line);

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
    std::optional<NQUtils::HomeLocation> m_homeLocation;
};
