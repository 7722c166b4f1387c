// Base of every stored record: one object stands for one row of one table
// in the local database. The base owns the row id (`_id`) and the table
// name, builds every statement from fixed pieces and the pieces that
// subclasses supply (columns, field names, values, update sets), and offers
// the loaders, counters and list queries that all records share.
//
// Subclasses keep one column order in createTableFields(), appendFields()
// and appendValues(); values are bound as parameters. A text value that is
// a null QString is stored as the text "(null)".
//
// Every text value a record stores is capped at MaxStoredTextChars (16,384
// UTF-16 characters; a character pair is never cut in two): names,
// addresses and comments come from test scripts, testers and servers, and
// one such field must not make a record, or an upload record line, many
// megabytes long. The longest text the system itself stores (a traceroute
// hop list of 255 IPv6 hops) stays well under it.
//
// Loading row n always hands the row (or no row) to setValues(): a load
// that finds nothing clears the record and leaves `_id` at 0.
#pragma once

#include "core/NQDatabase.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class NQDbTableClass {
public:
    static constexpr qsizetype MaxStoredTextChars = 16 * 1024;
    // The text as it is stored: at most MaxStoredTextChars characters.
    static QString cappedText(const QString& text);

    NQDbTableClass();
    virtual ~NQDbTableClass();
    NQDbTableClass(const NQDbTableClass&) = default;
    NQDbTableClass& operator=(const NQDbTableClass&) = default;

    int _id() const { return m_id; }
    void set_id(int id) { m_id = id; }
    const QString& getTableName() const { return tableName; }

    // "create table if not exists " + createTableFields().
    virtual void createTable();
    // Adds a text column when the table lacks it; old rows hold NULL there.
    // The default value is not used (kept for callers that pass one).
    void addColumn(const QString& column, const QVariant& defaultValue = QVariant());

    // Updates the row with the record's `_id` when it exists; inserts a
    // record that has no row yet (never stored, or a load that found
    // nothing). A record whose row was stored and has been deleted since is
    // not stored again: a late commit (a probe's end after a stop, a screen
    // closing a run that was cleaned up) never brings a removed row back.
    // Serialised with every other commit of the process.
    virtual void commit();
    // Inserts the record as a new row and reloads it (the new `_id`).
    // Returns false when SQLite rejected the row; the record then keeps
    // its `_id` and fields.
    virtual bool insert();
    // Writes the record's columns into its own row (" where _id=?"); a row
    // that is not there is not created.
    virtual void update();
    // Deletes the record's row; the record keeps its fields and `_id`, and a
    // later commit() of it stores nothing.
    void remove();
    void removeAll();
    void removeWithAppendSql(const QString& where, const SqlValues& args = {});

    int rowCount();
    int rowCountWith(const QString& where, const SqlValues& args = {});
    int unUploadCount();
    int groupCount();
    int groupCountWith(const QString& andCondition, const SqlValues& args = {});
    int ftpDownGroupCount();
    int ftpUpGroupCount();

    // Loads row n of "select * from T ".
    virtual void moveToPosition(int n);
    // Loads row n of "select * from T " + with.
    void moveToPosition(int n, const QString& with, const SqlValues& args = {});
    // Loads row n of a whole statement.
    void moveToPosition(const QString& statement, int n, const SqlValues& args = {});
    void moveTosql(const QString& where, const SqlValues& args = {});
    void moveToSelectWith(const QString& with, const SqlValues& args = {});
    void moveToActiveSelect();
    void moveToSilence();
    void moveToConfigPosition(int n);
    void moveToActivePosition(int n, int itemId);
    void moveToLast();
    // The `_id` of the first row with isSelect=1, or -1 (the record is
    // loaded with that row, or cleared).
    int getSelectPosition();
    int getPositionWithSql(const QString& andCondition, const SqlValues& args = {});

    // Hands a row read elsewhere (a map from "select *") to the record, as a
    // load would; an empty map clears it.
    void loadValues(const QVariantMap& row) { setValues(row); }

    QList<QVariantMap> getArray();
    QList<QVariantMap> getArrayWithParm(const QString& where, const SqlValues& args = {});
    QList<QVariantMap> getActiveSessionArrayWithSql(const QString& where, const SqlValues& args = {});
    QList<QVariantMap> getActiveSessionArray(int itemId);
    QList<QVariantMap> getConfigArrar(const QString& name);
    QList<QVariantMap> queryBSArray(const QString& statement, const SqlValues& args = {});

    // Reading helpers for setValues(): integer conversion (text by leading
    // digits, NULL/missing 0) and the stored text unchanged (null when NULL
    // or missing).
    static int intOf(const QVariantMap& row, const QString& column);
    static QString textOf(const QVariantMap& row, const QString& column);
    // The same for a value already looked up (invalid for a missing column).
    static int intValue(const QVariant& value);
    static QString textValue(const QVariant& value);

protected:
    // Base: "T (_id integer primary key autoincrement,"; a subclass appends
    // "a int,b text)".
    virtual void createTableFields(QString& sql) const;
    // A subclass appends its column names in order.
    virtual void appendFields(QStringList& fields) const;
    // A subclass appends its values in the same order.
    virtual void appendValues(SqlValues& values) const;
    // Base: " set " followed by "name=?" for every field, joined by ",",
    // with the values of appendValues(). No where clause.
    virtual void appendUpdateSets(QString& sql, SqlValues& values) const;
    // Base reads "_id"; a subclass reads its columns. An empty map means
    // "no row": every field takes its empty value.
    virtual void setValues(const QVariantMap& row);

    // Loads row n of a statement into the record (always calls setValues).
    // Returns whether a row was found.
    bool loadRow(const QString& statement, int n, const SqlValues& args = {});
    // Values ready to bind: null texts become "(null)", longer texts are
    // capped at MaxStoredTextChars.
    static SqlValues bindable(const SqlValues& values);
    static NQDatabase& db() { return NQDatabase::sharedInstance(); }
    // Whether the row of the record's (positive) `_id` was given by this
    // table and is gone: stored once, deleted since.
    bool wasDeleted() const;

    QString tableName;

private:
    int m_id = -1;
};
