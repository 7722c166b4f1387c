/*
 * Turns a record object into SQL and back: the virtual hooks supply columns and values, the
 * functions here assemble the statement text, and the shared NQDatabase runs it. Writing goes from
 * commit() to insert() or update(), chosen by whether the row exists, and both pass their values
 * through bindable(). Reading goes through loadRow() into setValues(), or returns plain row maps
 * that leave the record untouched. The id ties the two together: a load or an insert sets it, and
 * commit(), update() and remove() find their row by it.
 */
#include "core/NQDbTableClass.h"

#include "core/Conversions.h"

#include <mutex>

namespace {
// One lock for every commit of every record of the process: the count and
// the insert (or update) with its reload never interleave with another
// commit.
std::recursive_mutex& commitLock()
{
    // Recursive because commit() still holds it when it calls insert(), which locks it again; a
    // plain mutex would deadlock there.
    static std::recursive_mutex lock;
    return lock;
}
}

NQDbTableClass::NQDbTableClass() = default;
NQDbTableClass::~NQDbTableClass() = default;

int NQDbTableClass::intOf(const QVariantMap& row, const QString& column)
{
    return intValue(row.value(column));
}

QString NQDbTableClass::textOf(const QVariantMap& row, const QString& column)
{
    return textValue(row.value(column));
}

int NQDbTableClass::intValue(const QVariant& v)
{
    return Conversions::toInt32(v);
}

QString NQDbTableClass::textValue(const QVariant& v)
{
    // Must come before the null test: a null QString is returned as it is, so callers can still
    // tell it from an empty one.
    if (v.typeId() == QMetaType::QString) // the usual case, without a conversion
        return *static_cast<const QString*>(v.constData());
    if (!v.isValid() || v.isNull())
        return QString();
    if (v.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(v.toByteArray());
    return v.toString();
}

QString NQDbTableClass::cappedText(const QString& text)
{
    if (text.size() <= MaxStoredTextChars)
        return text;
    // If the last kept character (index 16383) is the first half of a surrogate pair, its second
    // half at index 16384 would be cut off. The text then ends one character earlier, at 16383
    // characters, so no lone half is stored.
    qsizetype keep = MaxStoredTextChars;
    if (text.at(keep - 1).isHighSurrogate())
        --keep;
    return text.left(keep);
}

// Used for the values a record stores, by insert() and update(). Conditions and their arguments go
// to the database as given, so a search for a missing text has to look for "(null)". An empty but
// non-null text stays empty.
SqlValues NQDbTableClass::bindable(const SqlValues& values)
{
    SqlValues out;
    out.reserve(values.size());
    for (const QVariant& v : values) {
        if (v.typeId() == QMetaType::QString) {
            const QString text = v.toString();
            if (text.isNull())
                out.append(QStringLiteral("(null)"));
            else if (text.size() > MaxStoredTextChars)
                out.append(cappedText(text));
            else
                out.append(v);
        } else if (!v.isValid()) {
            out.append(QStringLiteral("(null)"));
        } else {
            out.append(v);
        }
    }
    return out;
}

void NQDbTableClass::createTableFields(QString& sql) const
{
    sql += QStringLiteral("%1 (").arg(tableName);
    sql += QStringLiteral("_id integer primary key autoincrement,");
}

void NQDbTableClass::appendFields(QStringList&) const {}
void NQDbTableClass::appendValues(SqlValues&) const {}

// With the fields a and b this appends " set a=?,b=?" and then the two values. The placeholders
// have no names, so appendFields() and appendValues() must agree in order and number, or values
// land in the wrong columns.
void NQDbTableClass::appendUpdateSets(QString& sql, SqlValues& values) const
{
    sql += QStringLiteral(" set ");
    QStringList fields;
    appendFields(fields);
    QStringList sets;
    for (const QString& f : fields)
        sets << f + QStringLiteral("=?");
    sql += sets.join(QLatin1Char(','));
    appendValues(values);
}

// An empty map yields 0 for the id, which commit() treats as a record without a row.
void NQDbTableClass::setValues(const QVariantMap& row)
{
    set_id(intOf(row, QStringLiteral("_id")));
}

void NQDbTableClass::createTable()
{
    // Once per process (per database file): every later record of the
    // table only looks its name up.
    if (db().isTableEnsured(tableName))
        return;
    QString sql = QStringLiteral("create table if not exists ");
    createTableFields(sql);
    db().ensureTable(tableName, sql);
}

// The table must exist first: for a missing table columnExists() also answers false, and the alter
// statement then fails without a report.
void NQDbTableClass::addColumn(const QString& column, const QVariant&)
{
    if (!db().columnExists(column, tableName))
        db().execSql(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 text").arg(tableName, column));
}

void NQDbTableClass::commit()
{
    std::lock_guard<std::recursive_mutex> lock(commitLock());
    // A record that was never stored (or whose load found nothing) has no
    // row: ids start at 1, so there is nothing to look for.
    if (m_id <= 0) {
        insert();
        return;
    }
    const int count = db().rowCount(QStringLiteral("select count(*) from %1 where _id=?").arg(tableName), {m_id});
    if (count != 0)
        update();
    else if (!wasDeleted())
        insert();
}

// Example: with a sequence of 7, id 5 without a row counts as deleted, so commit() stores nothing.
// Id 9 does not, so commit() inserts the record and it takes the new id that SQLite gives.
bool NQDbTableClass::wasDeleted() const
{
    // Ids are given by AUTOINCREMENT and never reused: the table's sequence
    // holds the largest id it ever gave. An id at or below it that has no row
    // was stored and has been deleted since (a stopped run's clean-up, a
    // removed history entry); one above it was never given by this database
    // (a record kept across a change of the database file).
    return db().rowCount(QStringLiteral("select count(*) from sqlite_sequence where name=? and seq>=?"),
                         {tableName, m_id})
        != 0;
}

bool NQDbTableClass::insert()
{
    std::lock_guard<std::recursive_mutex> lock(commitLock());
    QStringList fields;
    appendFields(fields);
    SqlValues values;
    appendValues(values);
    // One mark per value, while the column list comes from appendFields(); SQLite rejects the
    // insert when the two counts differ.
    QStringList marks;
    for (int i = 0; i < values.size(); ++i)
        marks << QStringLiteral("?");
    // The new row comes back from the insert itself, as stored (its id,
    // "(null)" for a missing text, capped texts), so no other writer's row
    // can be read in its place and no second statement is needed.
    const QString sql = QStringLiteral("insert into %1 (%2) values (%3) returning *")
                            .arg(tableName, fields.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    const std::optional<QVariantMap> row = db().insertReturning(sql, bindable(values));
    if (!row)
        return false; // rejected: the record keeps its own `_id`
    setValues(*row);
    return true;
}

// The row is not read back, unlike in insert(): a text that was capped or stored as "(null)" keeps
// its original form in the record until the next load.
void NQDbTableClass::update()
{
    QString sql = QStringLiteral("update %1 ").arg(tableName);
    SqlValues values;
    appendUpdateSets(sql, values);
    sql += QStringLiteral(" where _id=?");
    // Appended last because its placeholder stands after those of the set list.
    values.append(m_id);
    db().execSql(sql, bindable(values));
}

void NQDbTableClass::remove()
{
    db().execSql(QStringLiteral("delete from %1 where _id=?").arg(tableName), {m_id});
}

// The table's id sequence survives this: if 5 was the largest id given, the next insert gets 6,
// and a commit() of a record whose row was removed here still stores nothing.
void NQDbTableClass::removeAll()
{
    db().execSql(QStringLiteral("delete from %1 ").arg(tableName));
}

void NQDbTableClass::removeWithAppendSql(const QString& where, const SqlValues& args)
{
    // The condition is joined on after arg() has run, so a percent sign in it, as in a like
    // pattern, is not taken for a placeholder.
    db().execSql(QStringLiteral("delete from %1 ").arg(tableName) + where, args);
}

int NQDbTableClass::rowCount()
{
    return db().rowCount(QStringLiteral("select count(*) from %1").arg(tableName));
}

// The condition must not be empty: a statement that ends in WHERE does not prepare, and the result
// would be 0.
int NQDbTableClass::rowCountWith(const QString& where, const SqlValues& args)
{
    return db().rowCount(QStringLiteral("select count(*) from %1 WHERE ").arg(tableName) + where, args);
}

// Rows whose upload is NULL are not counted, since NULL=0 is not true in SQL.
int NQDbTableClass::unUploadCount()
{
    return db().rowCount(QStringLiteral("select count(*) from %1 where upload=0").arg(tableName));
}

// The inner select leaves one row per distinct Name and the outer one counts those: the names a,
// a, b give 2. A count(*) placed directly beside the GROUP BY would give the size of a group
// instead.
int NQDbTableClass::groupCount()
{
    return db().rowCount(QStringLiteral("select count(*) from (select * from %1 WHERE isSilence=0 AND isCustomer=0 GROUP BY Name)").arg(tableName));
}

// The condition follows an existing where clause, so it has to start with "and" or a similar
// operator. Customer rows are included here unless it excludes them.
int NQDbTableClass::groupCountWith(const QString& andCondition, const SqlValues& args)
{
    return db().rowCount(QStringLiteral("select count(*) from (select * from %1 WHERE isSilence=0 ").arg(tableName)
                             + andCondition + QStringLiteral(" GROUP BY Name)"),
                         args);
}

int NQDbTableClass::ftpDownGroupCount()
{
    return db().rowCount(QStringLiteral("select count(*) from (select * from %1 WHERE TransMode=1 GROUP BY Name)").arg(tableName));
}

int NQDbTableClass::ftpUpGroupCount()
{
    return db().rowCount(QStringLiteral("select count(*) from (select * from %1 WHERE TransMode=2 GROUP BY Name)").arg(tableName));
}

bool NQDbTableClass::loadRow(const QString& statement, int n, const SqlValues& args)
{
    const std::optional<QVariantMap> row = db().query(statement, n, args);
    setValues(row.value_or(QVariantMap()));
    return row.has_value();
}

// The statement has no order by, so n counts in whatever order SQLite returns the rows; the
// overload with extra text can add one.
void NQDbTableClass::moveToPosition(int n)
{
    loadRow(QStringLiteral("select * from %1 ").arg(tableName), n);
}

void NQDbTableClass::moveToPosition(int n, const QString& with, const SqlValues& args)
{
    loadRow(QStringLiteral("select * from %1 ").arg(tableName) + with, n, args);
}

void NQDbTableClass::moveToPosition(const QString& statement, int n, const SqlValues& args)
{
    loadRow(statement, n, args);
}

void NQDbTableClass::moveTosql(const QString& where, const SqlValues& args)
{
    loadRow(QStringLiteral("select * from %1 where %2 ").arg(tableName, where), 0, args);
}

void NQDbTableClass::moveToSelectWith(const QString& with, const SqlValues& args)
{
    loadRow(QStringLiteral("select * from %1 ").arg(tableName) + with, 0, args);
}

void NQDbTableClass::moveToActiveSelect()
{
    loadRow(QStringLiteral("select * from %1 WHERE isSilence=0 AND isSelect=1").arg(tableName), 0);
}

void NQDbTableClass::moveToSilence()
{
    loadRow(QStringLiteral("select * from %1 WHERE isSilence=1").arg(tableName), 0);
}

// Uses the same filter and grouping as groupCount(), so n runs from 0 to that count minus 1. The
// other columns come from one row of the group, which SQLite picks.
void NQDbTableClass::moveToConfigPosition(int n)
{
    loadRow(QStringLiteral("select * from %1 WHERE isSilence=0 AND isCustomer=0 GROUP BY Name").arg(tableName), n);
}

void NQDbTableClass::moveToActivePosition(int n, int itemId)
{
    loadRow(QStringLiteral("select * from %1 WHERE ID = ?").arg(tableName), n, {itemId});
}

// Three rows load position 2. An empty table gives position -1, which finds nothing and clears the
// record.
void NQDbTableClass::moveToLast()
{
    const int count = db().rowCount(QStringLiteral("select count(*) from %1 ").arg(tableName));
    loadRow(QStringLiteral("select * from %1 ").arg(tableName), count - 1);
}

// The result is a row id, not a 0-based position for moveToPosition(), and the call overwrites
// whatever the record held.
int NQDbTableClass::getSelectPosition()
{
    if (!loadRow(QStringLiteral("select * from %1 where isSelect=1").arg(tableName), 0))
        return -1;
    return m_id;
}

int NQDbTableClass::getPositionWithSql(const QString& andCondition, const SqlValues& args)
{
    if (!loadRow(QStringLiteral("select * from %1 where isSelect=1 ").arg(tableName) + andCondition, 0, args))
        return -1;
    return m_id;
}

QList<QVariantMap> NQDbTableClass::getArray()
{
    return db().queryArray(QStringLiteral("select * from %1").arg(tableName));
}

QList<QVariantMap> NQDbTableClass::getArrayWithParm(const QString& where, const SqlValues& args)
{
    return db().queryArray(QStringLiteral("select * from %1 WHERE ").arg(tableName) + where, args);
}

QList<QVariantMap> NQDbTableClass::getActiveSessionArrayWithSql(const QString& where, const SqlValues& args)
{
    return getArrayWithParm(where, args);
}

QList<QVariantMap> NQDbTableClass::getActiveSessionArray(int itemId)
{
    return db().queryArray(QStringLiteral("select * from %1 WHERE ID = ?").arg(tableName), {itemId});
}

QList<QVariantMap> NQDbTableClass::getConfigArrar(const QString& name)
{
    return db().queryArray(QStringLiteral("select * from %1 WHERE Name = ?").arg(tableName), {name});
}

// Runs the statement as given, so it may read other tables than the record's own.
QList<QVariantMap> NQDbTableClass::queryBSArray(const QString& statement, const SqlValues& args)
{
    return db().queryArray(statement, args);
}
