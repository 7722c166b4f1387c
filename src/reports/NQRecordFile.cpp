#include "reports/NQRecordFile.h"

#include "core/Conversions.h"
#include "core/NQDatabase.h"
#include "reports/NQReportClass.h"
#include "reports/NQSnapshotReader.h"

#include <QDebug>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRecordFile, "plenvix.reports")

NQRecordFile::NQRecordFile(const QString& fileName, const QString& logClass)
    : m_fileName(fileName), m_logClass(logClass)
{
}

void NQRecordFile::writeLine(const QString& text)
{
    if (m_packed) {
        qCWarning(lcRecordFile) << "record file" << m_fileName << "already packed; line dropped";
        return;
    }
    m_writer.write(encodeLine(text));
}

QByteArray NQRecordFile::encodeLine(const QString& text)
{
    // Every "(null)" of the text left out, as QString::remove() does (left
    // to right, in the text as given), into one buffer kept for all lines.
    static constexpr char16_t marker[] = u"(null)";
    constexpr qsizetype markerSize = 6;
    const QStringView rest(text);
    const QStringView needle(marker, markerSize);
    // The next "(null)" from a position: a search for its first character
    // (a fast one for a single character), then a comparison.
    auto next = [rest, needle](qsizetype from) -> qsizetype {
        for (qsizetype at = rest.indexOf(u'(', from); at >= 0; at = rest.indexOf(u'(', at + 1))
            if (rest.size() - at >= markerSize && rest.sliced(at, markerSize) == needle)
                return at;
        return -1;
    };
    qsizetype at = next(0);
    if (at < 0)
        return text.toUtf8();
    m_line.resize(0);
    qsizetype copied = 0;
    while (at >= 0) {
        m_line.append(rest.sliced(copied, at - copied));
        copied = at + markerSize;
        at = next(copied);
    }
    m_line.append(rest.sliced(copied));
    return m_line.toUtf8();
}

int NQRecordFile::writePendingRows(NQReportClass& record)
{
    TableCursor cursor;
    return writePendingRows(record, cursor);
}

int NQRecordFile::writePendingRows(NQReportClass& record, TableCursor& cursor)
{
    if (cursor.done || m_full)
        return 0;
    if (m_packed) {
        qCWarning(lcRecordFile) << "record file" << m_fileName << "already packed; rows not written";
        return 0;
    }
    NQDatabase& db = NQDatabase::sharedInstance();
    const QString table = record.getTableName();
    const QStringList columns = NQUploadDelivery::digestColumns(table);
    if (columns.isEmpty()) {
        cursor.done = true;
        return 0;
    }
    m_delivery.addTable(table, columns);
    if (cursor.last < 0) {
        // The rows there now; rows committed while the upload runs wait for
        // the next upload.
        cursor.last = db.queryArray(QStringLiteral("select max(_id) as m from %1 where upload=0").arg(table))
                          .value(0)
                          .value(QStringLiteral("m"))
                          .toLongLong();
    }
    // Each row is read once, into a page whose storage is kept from page to
    // page, with its digest worked out from the values read.
    const QString pageSql = QStringLiteral("select * from %1 where upload=0 AND _id>? AND _id<=? order by _id limit %2")
                                .arg(table)
                                .arg(RowsPerRead);
    int written = 0;
    const NQSnapshotReader::Cache snapshots;
    // Rows are loaded by column position where the record can (no map per
    // row); else into one map whose keys are set once and whose values are
    // replaced row by row (nothing keeps the map, so it is never copied).
    std::optional<NQColumnIndex> index;
    QVariantMap row;
    NQRowPage rows;
    qsizetype idColumn = -1;
    qsizetype taskColumn = -1;
    for (;;) {
        db.queryPage(pageSql, {cursor.after, cursor.last}, rows, columns);
        if (!index || rows.names != index->names()) {
            index.emplace(rows.names);
            row.clear();
            for (const QString& name : rows.names)
                row.insert(row.cend(), name, QVariant());
            idColumn = index->position(QStringLiteral("_id"));
            taskColumn = index->position(QStringLiteral("taskId"));
        }
        if (idColumn < 0 || qsizetype(rows.digests.size()) != rows.count) {
            qCWarning(lcRecordFile) << "record file: table" << table << "has no row ids; its rows are not packed";
            cursor.done = true;
            return written;
        }
        for (qsizetype r = 0; r < rows.count; ++r) {
            const QVariantList& values = rows.rows.at(r);
            if (m_rowCount >= m_bounds.maxRows) {
                m_full = true;
                return written;
            }
            if (!record.loadColumns(*index, values)) {
                qsizetype k = 0;
                for (auto it = row.begin(); it != row.end(); ++it)
                    it.value() = values.at(k++);
                record.loadValues(row);
            }
            const QByteArray line = encodeLine(record.toReportStr());
            const qint64 id = values.at(idColumn).toLongLong();
            const qint64 digest = rows.digests[size_t(r)];
            const int taskId = Conversions::toInt32(NQColumnIndex::value(values, taskColumn));
            if (m_rowCount == 0)
                m_headerBytes = textSize();
            if (m_headerBytes + line.size() > m_bounds.maxTextBytes) {
                // Too large for any file: left out, and the packing goes on.
                m_tooLarge.addRow(table, int(id), digest, taskId);
                m_tooLargeRows.append({table, int(id), line.size()});
                cursor.after = id;
                continue;
            }
            if (textSize() + line.size() > m_bounds.maxTextBytes) {
                m_full = true;
                return written;
            }
            m_writer.write(line);
            m_delivery.addRow(table, int(id), digest, taskId);
            ++m_rowCount;
            ++written;
            cursor.after = id;
        }
        if (rows.count < RowsPerRead) {
            cursor.done = true;
            return written;
        }
    }
}

std::optional<QVariantMap> NQRecordFile::readFirstPending(NQReportClass& record, const QString& andCondition,
                                                          const SqlValues& args)
{
    const QString table = record.getTableName();
    const QStringList columns = NQUploadDelivery::digestColumns(table);
    if (columns.isEmpty())
        return std::nullopt;
    m_delivery.addTable(table, columns);
    std::optional<QVariantMap> row = NQDatabase::sharedInstance().query(
        NQUploadDelivery::digestSelect(table, columns) + QStringLiteral(" where upload=0") + andCondition
            + QStringLiteral(" order by _id"),
        0, args);
    if (row)
        record.loadValues(*row);
    return row;
}

void NQRecordFile::writeRow(NQReportClass& record, const QVariantMap& row)
{
    record.loadValues(row);
    writeRow(record.getTableName(), row, record.toReportStr());
}

void NQRecordFile::writeRow(const QString& table, const QVariantMap& row, const QString& line)
{
    writeLine(line);
    m_delivery.addRow(table, row);
    ++m_rowCount;
}

QByteArray NQRecordFile::gzip() const
{
    if (!m_packed)
        m_packed = m_writer.finish();
    return *m_packed;
}

QByteArray NQRecordFile::text() const
{
    const QByteArray packed = gzip();
    return NQCompression::inflate(packed, std::max<qint64>(1, m_writer.textSize())).value_or(QByteArray());
}
