// The one access object of the local store: every table lives in the SQLite
// file "data.sqlite" in the documents folder. One connection behind one
// mutex, so every statement runs alone, in the order callers arrive, from
// any thread. Values always travel as bound parameters ("?"), never pasted
// into the statement text. Failures are not raised: a failed statement
// reads as if no row matched.
//
// The file is kept in write-ahead-log mode with synchronous=NORMAL: a
// commit appends its pages to the log and returns without waiting for the
// disk, and the log is synced only when it is copied back into the file.
// A committed row is in the operating system's hands when commit returns,
// so it survives a crash or kill of the application; only a power cut or a
// kernel crash can take back the last commits, and never leaves the file
// damaged. (FULL would sync the log at every commit, several milliseconds
// each on a phone's flash, for protection against power loss only.)
//
// Statements are prepared once and kept (a small cache by statement text),
// so a repeated statement costs only its binding and its steps. A table's
// create statement runs once per connection (ensureTable): every later
// record of the table only looks the name up.
#pragma once

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QStringList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// Values bound, in order, to the "?" placeholders of one statement.
using SqlValues = QVariantList;

class NQSqlBatch;

// The digests a marking expects, by row id (NQSqlBatch::setSentDigests):
// ids ascending. Looked up in id order, as a statement over a run of ids
// visits its rows, each look-up costs a comparison.
class NQSentDigests {
public:
    void reserve(qsizetype n) { m_rows.reserve(size_t(n)); }
    // Ids must come in ascending order.
    void append(qint64 id, qint64 digest) { m_rows.emplace_back(id, digest); }
    const qint64* find(qint64 id) const;

private:
    std::vector<std::pair<qint64, qint64>> m_rows;
    mutable size_t m_next = 0;
};

// The rows of a query by column: names[k] names value k of every row. The
// names stand in the order a QVariantMap keeps its keys (a name that comes
// twice keeps its last column), so one map can be refilled row by row in
// place. A page that is refilled (queryPage into a page) keeps the storage
// of its rows: its first `count` rows are the current ones.
struct NQRowPage {
    QStringList names;
    QList<QVariantList> rows;
    qsizetype count = 0;
    // With digest columns: the row_digest of those columns of each row.
    std::vector<qint64> digests;
};

class NQDatabase {
public:
    static NQDatabase& sharedInstance();

    // A statement without result (create, alter, insert, update, delete).
    // Returns whether it succeeded; callers of the record layer may ignore it.
    bool execSql(const QString& sql, const SqlValues& values = {});
    // An update or delete: how many rows it changed, or -1 when it failed.
    int execSqlChanges(const QString& sql, const SqlValues& values = {});
    // An insert: the new row's id, or -1 when SQLite rejected the statement.
    qint64 insertSql(const QString& sql, const SqlValues& values = {});
    // An insert that gives the new row back in the same statement (it ends
    // in "returning *"): the row as stored, as a "select *" would read it,
    // or nothing when SQLite rejected the statement.
    std::optional<QVariantMap> insertReturning(const QString& sql, const SqlValues& values = {});
    // The first row's column 0 as a 32-bit integer (text by its leading
    // digits, saturating); 0 when there is no row or the value is NULL.
    int rowCount(const QString& sql, const SqlValues& values = {});
    // Every row as a column-name -> value map (NULL columns have an invalid
    // QVariant entry), in SQLite's order; an empty list when there is none.
    QList<QVariantMap> queryArray(const QString& sql, const SqlValues& values = {});
    // The same rows without a map per row (large reads).
    NQRowPage queryPage(const QString& sql, const SqlValues& values = {});
    // The same into a page that is read again and again: each value is read
    // once, into rows whose storage the page keeps. With digestColumns, the
    // page also gets each row's digest of those columns (in the order of
    // the statement's columns), the value row_digest() of them would give,
    // worked out from the values read rather than by SQLite reading every
    // column a second time.
    void queryPage(const QString& sql, const SqlValues& values, NQRowPage& page, const QStringList& digestColumns = {});
    // The row at 0-based position n; nothing when n < 0 or there are n rows
    // or fewer.
    std::optional<QVariantMap> query(const QString& sql, int n, const SqlValues& values = {});
    // Whether the table has the column (names compared without case); false
    // when the table does not exist.
    bool columnExists(const QString& column, const QString& table);

    // Runs work inside one write transaction while holding the statement
    // lock: its statements run one after the other with no statement of
    // another thread between them, and land together or not at all. The
    // transaction is rolled back when work returns false or one of its
    // statements failed; returns whether it was committed. The work must
    // not call other operations of this object (the lock is not recursive).
    //
    // A commit that takes the write-ahead log past its size (1000 pages)
    // copies the log into the file at once (a checkpoint). With
    // Checkpoint::Deferred this commit leaves that to the next checkpoint
    // (checkpoint(), or the next commit): for large writes whose caller
    // checkpoints when it can wait for it.
    enum class Checkpoint { Auto, Deferred };
    bool transaction(const std::function<bool(NQSqlBatch&)>& work, Checkpoint checkpoint = Checkpoint::Auto);
    // Copies the write-ahead log into the file as far as no reader holds it
    // back (a passive checkpoint). Returns whether it ran.
    bool checkpoint();

    // Runs a table's create statement ("create table if not exists ...") the
    // first time the table is asked for on this connection; later calls do
    // nothing. Returns whether the table is known to exist. A statement that
    // drops or alters a table, and one that fails to prepare (a table gone
    // behind our back), make every table be checked again.
    bool ensureTable(const QString& table, const QString& createSql);
    // Whether ensureTable() has made sure of the table on this connection.
    bool isTableEnsured(const QString& table) const;

    // The column names of a table in table order; empty when it does not exist.
    QStringList columns(const QString& table);

    // The SQL function row_digest(...) exists on the connection: a 64-bit
    // digest of the types and values of its arguments, so that a caller can
    // tell later, in one statement, whether a row still holds what it read.
    static constexpr const char* DigestFunction = "row_digest";
    // sent_digest(id): the digest a marking expects of the row with that id
    // (NQSqlBatch::setSentDigests), so that one statement marks a whole run
    // of ids, each row only while it still holds what was sent.
    static constexpr const char* SentDigestFunction = "sent_digest";

    // Runs work with the connection while holding the statement lock, for
    // bulk loads that need one transaction. The connection may be null when
    // the file could not be opened. The work must not call back into this
    // object or commit records: the lock is not recursive.
    void withConnection(const std::function<void(sqlite3*)>& work);

    // The database file in use.
    QString path() const;

    // Closes the current file and opens another one (tests root every test
    // in its own temporary home). An empty path means the documents folder.
    void reopen(const QString& path = QString());

    // Sees every statement text before it runs (tests check statement
    // sequences with it); the statements of a transaction are seen once it
    // ended, each text once. The observer is called without any lock of
    // this object held, so it may take locks of its own. Pass nullptr to stop.
    void setStatementObserver(std::function<void(const QString&)> observer);

    NQDatabase(const NQDatabase&) = delete;
    NQDatabase& operator=(const NQDatabase&) = delete;

private:
    friend class NQSqlBatch;
    NQDatabase();
    ~NQDatabase();
    void openLocked(const QString& path);
    void closeLocked();
    void notify(const QString& sql);
    // Forgets the tables made sure of when the statement may drop one.
    void forgetTablesFor(const QString& sql);
public:
    // A kept statement and what rows read from it share: their column
    // names in name order, valid while SQLite has not prepared it anew.
    struct Cached {
        sqlite3_stmt* statement = nullptr;
        quint64 lastUse = 0;
        QStringList names;   // column names, sorted
        QList<int> columns;  // the column index of each sorted name
        int prepares = -1;   // SQLite's re-prepare count when names were read
    };

private:
    // A prepared statement for the text, from the cache when it was prepared
    // before (reset, bindings cleared); null when it does not prepare. The
    // entry is set for a kept statement (valid until the next prepare).
    sqlite3_stmt* prepareLocked(const QString& sql, Cached** entry = nullptr);

    mutable QMutex m_mutex;
    sqlite3* m_db = nullptr;
    QString m_path;
    QHash<QString, Cached> m_statements;
    quint64 m_uses = 0;
    QSet<QString> m_tables; // tables made sure of on this connection
    // The digests that sent_digest(_id) answers with during a marking.
    const NQSentDigests* m_sentDigests = nullptr;

    QMutex m_observerMutex;
    std::function<void(const QString&)> m_observer;
};

// The statements of one transaction (NQDatabase::transaction). Each
// statement text is prepared once and reused for every call.
class NQSqlBatch {
public:
    // A statement without result rows; how many rows it changed, or -1
    // when it failed (the transaction is then rolled back).
    int exec(const QString& sql, const SqlValues& values = {});
    // The same, keeping the first column of every result row (the ids of
    // an "update ... returning _id").
    int exec(const QString& sql, const SqlValues& values, QList<qint64>& firstColumn);
    // Every row of a query as column-name -> value maps.
    QList<QVariantMap> queryArray(const QString& sql, const SqlValues& values = {});
    bool failed() const { return m_failed; }
    // What the SQL function sent_digest(id) answers for the rest of the
    // transaction: the digest kept for the id, NULL for an id not kept.
    // The digests must outlive the statements that use them.
    void setSentDigests(const NQSentDigests* digests);

private:
    friend class NQDatabase;
    explicit NQSqlBatch(NQDatabase& db) : m_db(db) {}
    int execRows(const QString& sql, const SqlValues& values, QList<qint64>* firstColumn);
    NQDatabase& m_db;
    bool m_failed = false;
    QStringList m_seen;
    // The statement of the last exec(), reused while the same text comes
    // again (a statement run once per row): no lookup by its text.
    QString m_lastSql;
    sqlite3_stmt* m_lastStatement = nullptr;
};
