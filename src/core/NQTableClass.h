// Base of the dictionary-backed records: the column values live in one
// dictionary keyed by column name instead of in typed fields, and every
// statement is built from the ordered list of column names. The row id is
// kept under "rowid" ("-1" for a record not yet stored).
//
// Columns carry no SQL type; every value is stored as the text it reads as
// (numbers as decimal digits, booleans as 0 or 1, a missing value as
// "(null)"). Values are bound as parameters.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

class NQTableClass {
public:
    NQTableClass();
    virtual ~NQTableClass();
    NQTableClass(const NQTableClass&) = default;
    NQTableClass& operator=(const NQTableClass&) = default;

    // "create table if not exists T ( rowid integer primary key
    // autoincrement, c1, c2, ...)".
    void createTable();
    // Updates the row with the record's rowid when there is one; inserts a
    // record never stored. A row that was stored and has been deleted since
    // is not stored again.
    void commit();
    // Inserts the columns as a new row and reads it back (the new rowid).
    // Returns false when SQLite rejected the row; the record is then left
    // as it was.
    bool insert();
    // Writes every column into the record's own row.
    void update();
    // Merges the last row of the table into the values (nothing when the
    // table is empty).
    void moveToLast();

    int rowid() const;
    void setRowid(int rowid);

    const QString& getTableName() const { return tableName; }
    const QStringList& fieldNames() const { return fieldNamesArray; }
    const QVariantMap& values() const { return valuesDict; }

protected:
    // Appends a column with its starting value (a leaf class's construction).
    void appendField(const QString& column, const QVariant& startValue);
    void setValue(const QString& column, const QVariant& value) { valuesDict.insert(column, value); }
    QString textValue(const QString& column) const;
    int intValue(const QString& column) const;
    bool boolValue(const QString& column) const;

    QString tableName;
    QStringList fieldNamesArray;
    QVariantMap valuesDict;

private:
    bool loadInto(const QString& statement, int n, const QVariantList& args = {});
};
