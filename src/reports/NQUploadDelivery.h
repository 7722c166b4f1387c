// The rows that went into record files: per table, each row's id, the
// digest of its columns as it was read when its line was written, and its
// task run. Once a file was delivered its rows are marked as sent in one
// transaction, each only while it still holds what was sent (same digest):
// a row committed or changed while the upload ran keeps upload=0 and goes
// out with the next upload. A task run counts as sent once every one of its
// results is sent. Kept per row: a few bytes, never the row.
//
// The upload column: 0 pending, 1 sent, and two values for rows set aside
// (not packed while set aside, kept in the database, their task run never
// counts as sent so that no clean-up of sent runs removes them): 2 when the
// row's line alone is larger than a record file may be, 3 when the server
// refused a file holding only that row while it took other files of the
// same kind. The uploader gives them another try later (pending again):
// rows with 3 once a day, rows with 2 when the file bounds change.
//
// Marking runs one statement per run of ids (see markAs): the digest each
// row must still have is looked up by the SQL function sent_digest(_id).
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <utility>
#include <vector>

class NQUploadDelivery {
public:
    static constexpr int UploadPending = 0;
    static constexpr int UploadSent = 1;
    static constexpr int UploadTooLarge = 2;
    static constexpr int UploadRefused = 3;

    // The name under which a packing select returns the row's digest.
    static constexpr const char* DigestColumn = "_sent_digest";
    // "select *, row_digest(<every column but _id and upload>) as _sent_digest
    // from <table>"; columns are those of the table now, which the delivery
    // remembers through addTable().
    static QString digestSelect(const QString& table, const QStringList& columns);
    // The digested columns of a table (every column but _id and upload).
    static QStringList digestColumns(const QString& table);

    // Starts a table with the columns its digests cover.
    void addTable(const QString& table, const QStringList& digestColumns);
    // One row as a digest select returned it, or as "select *" returned it
    // (its digest is then worked out from its values).
    void addRow(const QString& table, const QVariantMap& row);
    // One row by its id, its digest and its task run (a packing's page row).
    void addRow(const QString& table, int id, qint64 digest, int taskId);
    // Adds the rows of another delivery (a later copy of a row replaces an earlier one).
    void merge(const NQUploadDelivery& other);
    void clear() { m_tables.clear(); }

    bool isEmpty() const;
    int rowCount() const;
    QStringList tables() const;
    // The ids of the rows of a table, ascending.
    QList<int> ids(const QString& table) const;

    // Ids this far apart or closer are marked by one statement (see markAs).
    static constexpr qint64 MaxGapInRun = 64;

    // Marks every unchanged row as sent, all in one transaction (a statement
    // per run of ids, however many rows it holds), and then
    // the task runs among resultTables whose results are all sent. Returns
    // how many rows it marked, or -1 when the transaction failed (nothing
    // was marked). The log is not checkpointed by this commit: the caller
    // does it when it can wait for it (NQDatabase::checkpoint()).
    int markSent(const QStringList& resultTables = {}) const;
    // Sets the upload column of every unchanged pending row to a set-aside
    // value (UploadTooLarge, UploadRefused), in one transaction. Returns
    // how many rows it set aside, or -1 when the transaction failed.
    int setAside(int flag) const;

private:
    int markAs(int flag, const QStringList& resultTables) const;

    struct Sent {
        qint64 digest = 0;
        int taskId = -1;
    };
    // The rows of a table by ascending id: a packing adds them in id order,
    // so each is appended (no node per row); an id that comes again
    // replaces its entry.
    class Rows {
    public:
        using Entry = std::pair<int, Sent>;
        void insert(int id, const Sent& sent);
        const Sent* find(int id) const;
        qsizetype size() const { return qsizetype(m_rows.size()); }
        bool isEmpty() const { return m_rows.empty(); }
        void clear() { m_rows.clear(); }
        std::vector<Entry>::const_iterator begin() const { return m_rows.begin(); }
        std::vector<Entry>::const_iterator end() const { return m_rows.end(); }

    private:
        std::vector<Entry> m_rows;
    };
    struct Table {
        QStringList columns;
        Rows rows;
    };
    QMap<QString, Table> m_tables;
};
