// A small SQLite connection for the test server stand-in: one handle, one
// mutex, every statement with bound parameters. Failures come back as false
// or an empty result with the reason in lastError(); nothing throws.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace plenvix::server {

// A value bound to a statement parameter: NULL, an integer or a text.
using SqlParam = std::variant<std::nullptr_t, std::int64_t, std::string>;
// One result row, every column as text (NULL as the empty text).
using SqlRow = std::vector<std::string>;

class SqliteDb {
public:
    SqliteDb() = default;
    ~SqliteDb();
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    bool open(const std::string& path);
    void close();
    bool isOpen() const;

    // Runs one statement; returns the new row id for an insert (or 0).
    bool exec(const std::string& sql, const std::vector<SqlParam>& params = {},
              std::int64_t* insertedRowId = nullptr);
    // Runs several statements without parameters (schema set-up).
    bool execScript(const std::string& sql);
    std::vector<SqlRow> query(const std::string& sql, const std::vector<SqlParam>& params = {});

    // Holds the connection for a group of statements that must stay
    // together (a transaction). The statements above lock on their own,
    // so use the *Locked variants inside.
    std::unique_lock<std::recursive_mutex> lock();

    std::string lastError() const;

    // One statement prepared once and run many times (the rows of one
    // upload). Use it while holding lock(); a failed prepare or step sets
    // lastError() of its connection.
    class Statement {
    public:
        Statement(SqliteDb& db, const std::string& sql);
        ~Statement();
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;

        bool isValid() const { return m_stmt != nullptr; }
        // Parameters are numbered from 1. A text must stay unchanged until run() returned.
        void bind(int index, std::int64_t value);
        void bind(int index, std::string_view text);
        // Steps the statement to its end, then resets it for the next
        // bindings; the new row id for an insert.
        bool run(std::int64_t* insertedRowId = nullptr);

    private:
        SqliteDb& m_db;
        sqlite3_stmt* m_stmt = nullptr;
    };

private:
    bool bindAndStep(const std::string& sql, const std::vector<SqlParam>& params,
                     std::vector<SqlRow>* rows, std::int64_t* insertedRowId);

    mutable std::recursive_mutex m_mutex;
    sqlite3* m_db = nullptr;
    std::string m_lastError;
};

} // namespace plenvix::server
