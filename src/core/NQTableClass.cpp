#include "core/NQTableClass.h"

#include "core/Conversions.h"
#include "core/NQDatabase.h"

namespace {

const QString kRowId = QStringLiteral("rowid");

// The text a value is stored as: numbers in decimal, booleans 0 or 1, a
// missing value "(null)".
QString storedText(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return QStringLiteral("(null)");
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    const QString text = v.toString();
    if (text.isNull() && v.typeId() == QMetaType::QString)
        return QStringLiteral("(null)");
    return text;
}

NQDatabase& db() { return NQDatabase::sharedInstance(); }

} // namespace

NQTableClass::NQTableClass()
{
    valuesDict.insert(kRowId, QStringLiteral("-1"));
}

NQTableClass::~NQTableClass() = default;

void NQTableClass::appendField(const QString& column, const QVariant& startValue)
{
    fieldNamesArray << column;
    valuesDict.insert(column, startValue);
}

int NQTableClass::rowid() const
{
    return Conversions::toInt32(valuesDict.value(kRowId));
}

void NQTableClass::setRowid(int rowid)
{
    valuesDict.insert(kRowId, rowid);
}

QString NQTableClass::textValue(const QString& column) const
{
    const QVariant v = valuesDict.value(column);
    if (!v.isValid() || v.isNull())
        return QString();
    return v.toString();
}

int NQTableClass::intValue(const QString& column) const
{
    return Conversions::toInt32(valuesDict.value(column));
}

bool NQTableClass::boolValue(const QString& column) const
{
    const QVariant v = valuesDict.value(column);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray) {
        // A text is true when it starts (after blanks) with Y, y, T, t or a
        // non-zero number.
        const QString text = v.toString().trimmed();
        if (text.startsWith(QLatin1Char('Y'), Qt::CaseInsensitive) || text.startsWith(QLatin1Char('T'), Qt::CaseInsensitive))
            return true;
        return Conversions::leadingInt64(text) != 0;
    }
    return Conversions::toInt32(v) != 0;
}

void NQTableClass::createTable()
{
    // Once per process (per database file).
    if (db().isTableEnsured(tableName))
        return;
    db().ensureTable(tableName, QStringLiteral("create table if not exists %1 ( rowid integer primary key autoincrement, %2)")
                                    .arg(tableName, fieldNamesArray.join(QStringLiteral(", "))));
}

void NQTableClass::commit()
{
    // Never stored: row ids start at 1, so there is no row to look for.
    if (rowid() <= 0) {
        insert();
        return;
    }
    const int count = db().rowCount(QStringLiteral("select count(*) from %1 where rowid=?").arg(tableName), {rowid()});
    if (count != 0) {
        update();
        return;
    }
    // Row ids come from AUTOINCREMENT and are never reused: an id that the
    // table's sequence has given and that has no row was stored and deleted
    // since, and stays deleted. An id this database never gave (a record
    // kept across a change of the database file) is stored as new.
    const bool deleted = db().rowCount(QStringLiteral("select count(*) from sqlite_sequence where name=? and seq>=?"),
                                       {tableName, rowid()})
        != 0;
    if (!deleted)
        insert();
}

bool NQTableClass::insert()
{
    QStringList marks;
    QVariantList args;
    for (const QString& column : fieldNamesArray) {
        marks << QStringLiteral("?");
        args << storedText(valuesDict.value(column));
    }
    // The new row comes back from the insert itself (its rowid and the
    // texts as stored), so no other writer's row can be read in its place.
    const std::optional<QVariantMap> row = db().insertReturning(
        QStringLiteral("insert into %1 (%2) values (%3) returning *")
            .arg(tableName, fieldNamesArray.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
        args);
    if (!row)
        return false; // rejected: the record is left as it was
    for (auto it = row->cbegin(); it != row->cend(); ++it)
        valuesDict.insert(it.key(), it.value());
    return true;
}

void NQTableClass::update()
{
    QStringList sets;
    QVariantList args;
    for (const QString& column : fieldNamesArray) {
        sets << column + QStringLiteral(" = ?");
        args << storedText(valuesDict.value(column));
    }
    args << rowid();
    db().execSql(QStringLiteral("update %1 set %2 where rowid=?").arg(tableName, sets.join(QLatin1Char(','))), args);
}

void NQTableClass::moveToLast()
{
    const int count = db().rowCount(QStringLiteral("select count(*) from %1 ").arg(tableName));
    loadInto(QStringLiteral("select * from %1 ").arg(tableName), count - 1);
}

bool NQTableClass::loadInto(const QString& statement, int n, const QVariantList& args)
{
    const std::optional<QVariantMap> row = db().query(statement, n, args);
    if (!row)
        return false;
    for (auto it = row->cbegin(); it != row->cend(); ++it)
        valuesDict.insert(it.key(), it.value());
    return true;
}
