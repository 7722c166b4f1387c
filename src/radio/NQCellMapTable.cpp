#include "radio/NQCellMapTable.h"

#include "radio/NQCellMapFile.h"
#include "radio/NQLiveSignalSource.h"

#include <QDebug>
#include <QRegularExpression>
#include <sqlite3.h>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcCellMapTable, "plenvix.radio")

NQCellMapTable::NQCellMapTable()
{
    tableName = table();
    createTable();
}

void NQCellMapTable::createTableFields(QString& sql) const
{
    NQDbTableClass::createTableFields(sql);
    QStringList parts;
    for (const QString& column : NQCellMapFile::columns())
        parts << column + QStringLiteral(" text");
    sql += parts.join(QLatin1Char(',')) + QLatin1Char(')');
}

void NQCellMapTable::appendFields(QStringList& fields) const
{
    fields << NQCellMapFile::columns();
}

void NQCellMapTable::appendValues(SqlValues& values) const
{
    for (const QString& column : NQCellMapFile::columns()) {
        // A Bs attribute map names the coordinates by their GCJ-02 names.
        QVariant v = m_bsData.value(column);
        if (!v.isValid())
            v = m_bsData.value(NQCellMapFile::attributeOf(column));
        values << (v.isValid() ? v.toString() : QStringLiteral(""));
    }
}

void NQCellMapTable::setValues(const QVariantMap& row)
{
    NQDbTableClass::setValues(row);
    m_bsData = row;
}

bool NQCellMapTable::isHasCellData()
{
    return db().rowCount(QStringLiteral("select count(*) from %1").arg(tableName)) > 0;
}

QList<QVariantMap> NQCellMapTable::queryBSbyLonMin(double lonMin, double lonMax, double latMin, double latMax)
{
    // Stored texts become numbers for the comparison; an empty coordinate
    // is no position and never inside a box.
    return db().queryArray(QStringLiteral("SELECT * FROM %1 where LONGITUDE <> '' AND LATITUDE <> '' AND "
                                          "CAST(LONGITUDE AS REAL) BETWEEN ? AND ? AND "
                                          "CAST(LATITUDE AS REAL) BETWEEN ? AND ?")
                               .arg(tableName),
                           {lonMin, lonMax, latMin, latMax});
}

namespace {
// A key value as the statement compares it: a number (the stored text is
// compared with it as text), or nothing for an empty or non-numeric value.
std::optional<QVariant> numberOf(const QString& text)
{
    static const QRegularExpression integer(QStringLiteral("^\\s*[+-]?\\d+\\s*$"));
    static const QRegularExpression decimal(QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?\\s*$"));
    if (integer.match(text).hasMatch()) {
        bool ok = false;
        const qint64 v = text.trimmed().toLongLong(&ok);
        if (ok)
            return QVariant(v);
    }
    if (decimal.match(text).hasMatch()) {
        bool ok = false;
        const double v = text.trimmed().toDouble(&ok);
        if (ok)
            return QVariant(v);
    }
    return std::nullopt;
}
} // namespace

std::optional<QVariantMap> NQCellMapTable::getCurrentServerCell()
{
    NQLiveSignalSource::refresh();
    QMap<int, QString> values;
    for (int key : {int(NQLiveSignalSource::NetworkMode), int(NQLiveSignalSource::CellId),
                    int(NQLiveSignalSource::LAC), int(NQLiveSignalSource::PID), int(NQLiveSignalSource::TAC),
                    int(NQLiveSignalSource::SID), int(NQLiveSignalSource::NID),
                    int(NQLiveSignalSource::BaseStationId)})
        values.insert(key, NQLiveSignalSource::text(key));
    return serverCellFor(values);
}

std::optional<QVariantMap> NQCellMapTable::serverCellFor(const QMap<int, QString>& keyValues)
{
    using K = NQLiveSignalSource;
    const QString modeText = keyValues.value(K::NetworkMode);
    const int mode = numberOf(modeText).value_or(QVariant(0)).toInt();
    QStringList columns;
    QList<int> keys;
    if (mode == 1 || mode == 3) {
        columns = {QStringLiteral("NCODE"), QStringLiteral("CELLID"), QStringLiteral("LAC")};
        keys = {K::NetworkMode, K::CellId, K::LAC};
    } else if (mode == 8) {
        columns = {QStringLiteral("NCODE"), QStringLiteral("L_CELLID"), QStringLiteral("L_PCI"), QStringLiteral("L_TAC")};
        keys = {K::NetworkMode, K::CellId, K::PID, K::TAC};
    } else {
        columns = {QStringLiteral("NCODE"), QStringLiteral("SID"), QStringLiteral("NID"), QStringLiteral("BID")};
        keys = {K::NetworkMode, K::SID, K::NID, K::BaseStationId};
    }
    SqlValues args;
    QStringList conditions;
    for (int i = 0; i < columns.size(); ++i) {
        const std::optional<QVariant> number = numberOf(keyValues.value(keys[i]));
        if (!number)
            return std::nullopt;
        args << *number;
        conditions << columns[i] + QStringLiteral(" = ?");
    }
    const std::optional<QVariantMap> row =
        db().query(QStringLiteral("SELECT * FROM %1 where ").arg(tableName) + conditions.join(QStringLiteral(" AND ")), 0,
                   args);
    if (row)
        setValues(*row);
    return row;
}

namespace {
bool exec(sqlite3* db, const char* sql)
{
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK)
        qCDebug(lcCellMapTable) << "BSMap:" << sql << "failed:" << (error ? error : "");
    sqlite3_free(error);
    return rc == SQLITE_OK;
}
} // namespace

bool NQCellMapTable::replaceAll(const QList<QVariantMap>& cells)
{
    const QStringList columns = NQCellMapFile::columns();
    QStringList marks;
    for (int i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    const QByteArray insert = QStringLiteral("insert into %1 (%2) values (%3)")
                                  .arg(tableName, columns.join(QLatin1Char(',')), marks.join(QLatin1Char(',')))
                                  .toUtf8();
    const QByteArray remove = QStringLiteral("delete from %1").arg(tableName).toUtf8();
    bool stored = false;
    db().withConnection([&](sqlite3* connection) {
        if (!connection || !exec(connection, "BEGIN IMMEDIATE"))
            return;
        bool ok = exec(connection, remove.constData());
        sqlite3_stmt* statement = nullptr;
        if (ok && sqlite3_prepare_v2(connection, insert.constData(), int(insert.size()), &statement, nullptr) != SQLITE_OK) {
            qCDebug(lcCellMapTable) << "BSMap: insert not prepared:" << sqlite3_errmsg(connection);
            ok = false;
        }
        for (int n = 0; ok && n < cells.size(); ++n) {
            const QVariantMap& cell = cells[n];
            sqlite3_reset(statement);
            for (int i = 0; i < columns.size(); ++i) {
                const QByteArray text = cell.value(columns[i]).toString().toUtf8();
                sqlite3_bind_text64(statement, i + 1, text.constData(), sqlite3_uint64(text.size()), SQLITE_TRANSIENT,
                                    SQLITE_UTF8);
            }
            if (sqlite3_step(statement) != SQLITE_DONE) {
                qCDebug(lcCellMapTable) << "BSMap: cell not stored:" << sqlite3_errmsg(connection);
                ok = false;
            }
        }
        sqlite3_finalize(statement);
        stored = ok && exec(connection, "COMMIT");
        if (!stored)
            exec(connection, "ROLLBACK");
    });
    return stored;
}
