/*
 * Wraps one SQLite connection and serialises its use with a recursive mutex. One-off statements go
 * through exec or query, which share bindAndStep to prepare, bind, step and finalize; Statement
 * keeps a prepared statement for repeated runs. Failures come back as return values, with SQLite's
 * message usually kept in m_lastError. Statement takes no lock itself, so its user holds lock()
 * meanwhile, and it must be destroyed before the connection is closed, because sqlite3_close
 * refuses while a statement is unfinalized.
 */
#include "SqliteDb.h"

#include <sqlite3.h>

namespace plenvix::server {

SqliteDb::~SqliteDb()
{
    close();
}

// May be called again on an open object: the earlier connection is closed first, and if opening
// then fails the object is left closed.
bool SqliteDb::open(const std::string& path)
{
    std::lock_guard guard(m_mutex);
    if (m_db)
        sqlite3_close(m_db);
    m_db = nullptr;
    // SQLite's count of its memory use takes a global lock at every
    // allocation and nothing reads it (possible only before SQLite's first
    // use in the process). The connection is only used under m_mutex, so
    // it needs no lock of its own either.
    static const bool uncounted = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    (void)uncounted;
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails. It holds the message, so the
        // text is copied before the handle is closed.
        m_lastError = m_db ? sqlite3_errmsg(m_db) : "cannot open the database";
        if (m_db)
            sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    // Lets a statement wait up to five seconds for a lock held by another connection before it
    // fails as busy.
    sqlite3_busy_timeout(m_db, 5000);
    return true;
}

void SqliteDb::close()
{
    std::lock_guard guard(m_mutex);
    if (m_db)
        sqlite3_close(m_db);
    m_db = nullptr;
}

bool SqliteDb::isOpen() const
{
    std::lock_guard guard(m_mutex);
    return m_db != nullptr;
}

// Keeps other threads out across several calls, such as a whole transaction. The mutex is
// recursive, so the holder can still call exec and query.
std::unique_lock<std::recursive_mutex> SqliteDb::lock()
{
    return std::unique_lock(m_mutex);
}

// Returns a copy made under the lock. A later success does not clear the text, so it is meaningful
// only after a reported failure.
std::string SqliteDb::lastError() const
{
    std::lock_guard guard(m_mutex);
    return m_lastError;
}

bool SqliteDb::exec(const std::string& sql, const std::vector<SqlParam>& params, std::int64_t* insertedRowId)
{
    std::lock_guard guard(m_mutex);
    return bindAndStep(sql, params, nullptr, insertedRowId);
}

// Runs several statements separated by semicolons, without parameters. It stops at the first
// failure; statements before it keep their effect unless the script opened a transaction.
bool SqliteDb::execScript(const std::string& sql)
{
    std::lock_guard guard(m_mutex);
    if (!m_db)
        return false;
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        m_lastError = message ? message : "statement failed";
        sqlite3_free(message);
        return false;
    }
    return true;
}

// A failure does not show in the result: the rows read before it are returned, possibly none.
std::vector<SqlRow> SqliteDb::query(const std::string& sql, const std::vector<SqlParam>& params)
{
    std::lock_guard guard(m_mutex);
    std::vector<SqlRow> rows;
    bindAndStep(sql, params, &rows, nullptr);
    return rows;
}

// Expects the caller to hold m_mutex. Only the first statement in sql is compiled. With rows null,
// result rows are stepped over and discarded.
bool SqliteDb::bindAndStep(const std::string& sql, const std::vector<SqlParam>& params,
                           std::vector<SqlRow>* rows, std::int64_t* insertedRowId)
{
    if (!m_db) {
        m_lastError = "database not open";
        return false;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        m_lastError = sqlite3_errmsg(m_db);
        return false;
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
        // SQLite numbers parameters from 1, so params[0] fills the first placeholder.
        const int index = static_cast<int>(i) + 1;
        const SqlParam& p = params[i];
        if (std::holds_alternative<std::int64_t>(p)) {
            sqlite3_bind_int64(stmt, index, std::get<std::int64_t>(p));
        } else if (std::holds_alternative<std::string>(p)) {
            const std::string& s = std::get<std::string>(p);
            // SQLITE_TRANSIENT makes SQLite take its own copy of the text.
            sqlite3_bind_text(stmt, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(stmt, index);
        }
    }
    bool ok = true;
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            if (rows) {
                SqlRow row;
                const int n = sqlite3_column_count(stmt);
                row.reserve(static_cast<std::size_t>(n));
                for (int c = 0; c < n; ++c) {
                    // Every value is read as text, and NULL becomes an empty string. The text is
                    // fetched before the byte count because that call may convert the value, and
                    // the count then fits the converted form.
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                    const int bytes = sqlite3_column_bytes(stmt, c);
                    row.emplace_back(text ? std::string(text, static_cast<std::size_t>(bytes)) : std::string());
                }
                rows->push_back(std::move(row));
            }
            continue;
        }
        if (rc != SQLITE_DONE) {
            m_lastError = sqlite3_errmsg(m_db);
            ok = false;
        }
        break;
    }
    sqlite3_finalize(stmt);
    // The row id is the connection's latest insert, so it is meaningful only when this statement
    // inserted a row.
    if (ok && insertedRowId)
        *insertedRowId = sqlite3_last_insert_rowid(m_db);
    return ok;
}

// A failed prepare is not thrown: m_stmt stays null, bind then does nothing and run returns false.
SqliteDb::Statement::Statement(SqliteDb& db, const std::string& sql) : m_db(db)
{
    if (!m_db.m_db) {
        m_db.m_lastError = "database not open";
        return;
    }
    if (sqlite3_prepare_v2(m_db.m_db, sql.c_str(), static_cast<int>(sql.size()), &m_stmt, nullptr) != SQLITE_OK) {
        m_db.m_lastError = sqlite3_errmsg(m_db.m_db);
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
}

SqliteDb::Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

void SqliteDb::Statement::bind(int index, std::int64_t value)
{
    if (m_stmt)
        sqlite3_bind_int64(m_stmt, index, value);
}

// SQLITE_STATIC avoids a copy, so the characters behind text must stay alive and unchanged until
// run has returned.
void SqliteDb::Statement::bind(int index, std::string_view text)
{
    if (m_stmt)
        sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

// Steps to the end, discarding rows, and leaves the statement ready for the next round of bind and
// run.
bool SqliteDb::Statement::run(std::int64_t* insertedRowId)
{
    if (!m_stmt)
        return false;
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW)
        rc = sqlite3_step(m_stmt);
    const bool ok = rc == SQLITE_DONE;
    if (!ok)
        m_db.m_lastError = sqlite3_errmsg(m_db.m_db);
    else if (insertedRowId)
        *insertedRowId = sqlite3_last_insert_rowid(m_db.m_db);
    sqlite3_reset(m_stmt);
    // sqlite3_reset keeps the bindings. Clearing them drops the pointers to the caller's text, and
    // a parameter not bound again is NULL in the next run.
    sqlite3_clear_bindings(m_stmt);
    return ok;
}

} // namespace plenvix::server
