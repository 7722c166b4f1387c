#include "core/NQDatabase.h"

#include "core/Conversions.h"
#include "platform/foundation/AppPaths.h"

#include <QDebug>
#include <sqlite3.h>

#include <cstring>
#include <vector>

#include <algorithm>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcDatabase, "plenvix.database")

namespace {

// The cache keeps this many prepared statements; the least recently used
// one goes first.
constexpr int kCachedStatements = 96;

// SQLite's own threshold for copying the write-ahead log into the file.
constexpr int kWalAutoCheckpointPages = 1000;

// One use of a prepared statement of the cache: bound, stepped, and reset
// again when the use ends, so that no read stays open between operations.
class Statement {
public:
    explicit Statement(sqlite3_stmt* stmt, bool owned = false, NQDatabase::Cached* cached = nullptr)
        : m_stmt(stmt), m_owned(owned), m_cached(cached)
    {
    }
    ~Statement()
    {
        if (m_owned) {
            sqlite3_finalize(m_stmt);
        } else if (m_stmt) {
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool valid() const { return m_stmt != nullptr; }
    sqlite3_stmt* get() const { return m_stmt; }

    bool bind(const SqlValues& values)
    {
        if (!m_stmt)
            return false;
        const int params = sqlite3_bind_parameter_count(m_stmt);
        if (params != values.size()) {
            qCDebug(lcDatabase) << "sqlite bind: statement has" << params << "parameters, got" << values.size();
            return false;
        }
        for (int i = 0; i < values.size(); ++i) {
            const QVariant& v = values.at(i);
            const int index = i + 1;
            int rc = SQLITE_OK;
            if (!v.isValid() || v.isNull()) {
                rc = sqlite3_bind_null(m_stmt, index);
            } else {
                switch (v.typeId()) {
                case QMetaType::Bool:
                    rc = sqlite3_bind_int(m_stmt, index, v.toBool() ? 1 : 0);
                    break;
                case QMetaType::Int:
                case QMetaType::UInt:
                case QMetaType::LongLong:
                case QMetaType::Long:
                case QMetaType::Short:
                case QMetaType::UShort:
                    rc = sqlite3_bind_int64(m_stmt, index, v.toLongLong());
                    break;
                case QMetaType::ULongLong:
                case QMetaType::ULong:
                    rc = sqlite3_bind_int64(m_stmt, index, qint64(qMin<quint64>(v.toULongLong(), quint64(INT64_MAX))));
                    break;
                case QMetaType::Double:
                case QMetaType::Float:
                    rc = sqlite3_bind_double(m_stmt, index, v.toDouble());
                    break;
                case QMetaType::QByteArray: {
                    const QByteArray bytes = v.toByteArray();
                    rc = sqlite3_bind_blob64(m_stmt, index, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
                    break;
                }
                default: {
                    const QByteArray text = v.toString().toUtf8();
                    rc = sqlite3_bind_text64(m_stmt, index, text.constData(), sqlite3_uint64(text.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
                    break;
                }
                }
            }
            if (rc != SQLITE_OK)
                return false;
        }
        return true;
    }

    QVariant column(int i) const
    {
        switch (sqlite3_column_type(m_stmt, i)) {
        case SQLITE_INTEGER:
            return QVariant(qint64(sqlite3_column_int64(m_stmt, i)));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_column_double(m_stmt, i));
        case SQLITE_TEXT:
            return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i)),
                                              sqlite3_column_bytes(m_stmt, i)));
        case SQLITE_BLOB:
            return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(m_stmt, i)),
                                       sqlite3_column_bytes(m_stmt, i)));
        default:
            return QVariant();
        }
    }

    // The column names in map order and the column of each (read once per
    // statement while it is kept).
    const NQDatabase::Cached& sortedNames(NQDatabase::Cached& scratch)
    {
        NQDatabase::Cached& names = m_cached ? *m_cached : scratch;
        const int prepares = sqlite3_stmt_status(m_stmt, SQLITE_STMTSTATUS_REPREPARE, 0);
        if (names.prepares != prepares || names.names.size() != sqlite3_column_count(m_stmt)) {
            // Read once per statement: the names in map order, so that each
            // row's map is built front to back without comparing keys.
            const int count = sqlite3_column_count(m_stmt);
            QList<QPair<QString, int>> sorted;
            for (int i = 0; i < count; ++i)
                sorted.append({QString::fromUtf8(sqlite3_column_name(m_stmt, i)), i});
            std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            // A name that comes twice keeps its last column, as a map would.
            names.names.clear();
            names.columns.clear();
            for (const auto& [name, index] : sorted) {
                if (!names.names.isEmpty() && names.names.last() == name) {
                    names.columns.last() = std::max(names.columns.last(), index);
                    continue;
                }
                names.names.append(name);
                names.columns.append(index);
            }
            names.prepares = prepares;
        }
        return names;
    }

    QVariantMap row()
    {
        NQDatabase::Cached scratch;
        const NQDatabase::Cached& names = sortedNames(scratch);
        QVariantMap map;
        for (qsizetype k = 0; k < names.names.size(); ++k)
            map.insert(map.cend(), names.names.at(k), column(names.columns.at(k)));
        return map;
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
    bool m_owned = false;
    NQDatabase::Cached* m_cached = nullptr;
};

// A pragma's rows are made when it is prepared, so it is never kept: it is
// prepared for one use and finalized after it.
bool isUncached(const QString& sql)
{
    return sql.trimmed().startsWith(QLatin1String("pragma"), Qt::CaseInsensitive);
}

sqlite3_stmt* prepareOnce(sqlite3* db, const QString& sql)
{
    if (!db)
        return nullptr;
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return nullptr;
    }
    return stmt;
}

// row_digest(...): a hash over the type and the bytes of every argument,
// eight bytes at a step (a value's type and size in one step, the last
// bytes of a text padded with zeros), then a final mix, as one signed
// 64-bit integer. Digests are compared within one process only. A page
// read (NQDatabase::queryPage with digest columns) works the same digest
// out of the values it reads, with the same code.
class RowDigest {
public:
    void add(sqlite3_value* value)
    {
        const int type = sqlite3_value_type(value);
        switch (type) {
        case SQLITE_INTEGER:
            mix(quint64(type));
            mix(quint64(sqlite3_value_int64(value)));
            break;
        case SQLITE_FLOAT: {
            const double v = sqlite3_value_double(value);
            quint64 bits;
            std::memcpy(&bits, &v, sizeof bits);
            mix(quint64(type));
            mix(bits);
            break;
        }
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const auto* bytes = static_cast<const unsigned char*>(
                type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(value)) : sqlite3_value_blob(value));
            size_t size = bytes ? size_t(sqlite3_value_bytes(value)) : 0;
            // The size goes in first, so the zeros that pad the last step
            // cannot be mistaken for bytes of the value.
            mix(quint64(type) | (quint64(size) << 8));
            for (; size >= 8; bytes += 8, size -= 8) {
                quint64 word;
                std::memcpy(&word, bytes, 8);
                mix(word);
            }
            if (size > 0) {
                quint64 word = 0;
                std::memcpy(&word, bytes, size);
                mix(word);
            }
            break;
        }
        default:
            mix(quint64(type));
            break;
        }
    }
    qint64 finish() const
    {
        quint64 h = m_h;
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
        return qint64(h);
    }

private:
    void mix(quint64 word)
    {
        m_h = (m_h ^ word) * 0x9e3779b97f4a7c15ULL;
        m_h ^= m_h >> 29;
    }
    quint64 m_h = 14695981039346656037ULL;
};

void rowDigest(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    RowDigest digest;
    for (int i = 0; i < argc; ++i)
        digest.add(argv[i]);
    sqlite3_result_int64(context, sqlite3_int64(digest.finish()));
}

// sent_digest(id): the digest kept for the id by the marking in progress
// (NQSqlBatch::setSentDigests); NULL for any other id or outside a marking.
void sentDigest(sqlite3_context* context, int, sqlite3_value** argv)
{
    const auto* digests = *static_cast<const NQSentDigests* const*>(sqlite3_user_data(context));
    if (digests) {
        if (const qint64* digest = digests->find(qint64(sqlite3_value_int64(argv[0])))) {
            sqlite3_result_int64(context, sqlite3_int64(*digest));
            return;
        }
    }
    sqlite3_result_null(context);
}

// Whether a statement may drop a table or change its name.
bool changesSchema(const QString& sql)
{
    const QStringView text = QStringView(sql).trimmed();
    return text.startsWith(QLatin1String("drop"), Qt::CaseInsensitive)
           || text.startsWith(QLatin1String("alter"), Qt::CaseInsensitive);
}

bool execPlain(sqlite3* db, const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        qCDebug(lcDatabase) << "sqlite:" << sql << "failed:" << (error ? error : "");
        sqlite3_free(error);
        return false;
    }
    return true;
}

} // namespace

const qint64* NQSentDigests::find(qint64 id) const
{
    // The next id in order first; else a search from the start.
    if (m_next < m_rows.size() && m_rows[m_next].first == id)
        return &m_rows[m_next++].second;
    const auto at = std::lower_bound(m_rows.begin(), m_rows.end(), id,
                                     [](const std::pair<qint64, qint64>& row, qint64 want) { return row.first < want; });
    if (at == m_rows.end() || at->first != id)
        return nullptr;
    m_next = size_t(at - m_rows.begin()) + 1;
    return &at->second;
}

NQDatabase& NQDatabase::sharedInstance()
{
    // Created once, thread-safe, never released.
    static NQDatabase* instance = new NQDatabase();
    return *instance;
}

NQDatabase::NQDatabase()
{
    QMutexLocker lock(&m_mutex);
    openLocked(AppPaths::documentPath(QStringLiteral("data.sqlite")));
}

NQDatabase::~NQDatabase()
{
    QMutexLocker lock(&m_mutex);
    closeLocked();
}

void NQDatabase::openLocked(const QString& path)
{
    m_path = path;
    const QByteArray file = path.toUtf8();
    // SQLite's count of its memory use takes a global lock at every
    // allocation (several per row read or written); nothing here reads the
    // count. Possible only before SQLite's first use in the process, else
    // it stays as it is.
    static const bool uncounted = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    Q_UNUSED(uncounted);
    // Every use of the connection holds m_mutex, so SQLite's own lock per
    // call (a mutex round per column read) is left out.
    if (sqlite3_open_v2(file.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        qCWarning(lcDatabase) << "cannot open the database" << path << (m_db ? sqlite3_errmsg(m_db) : "");
        sqlite3_close(m_db);
        m_db = nullptr;
        return;
    }
    // Another connection (the base-station bulk load) may hold the file for
    // a moment: wait for it rather than failing the statement.
    sqlite3_busy_timeout(m_db, 5000);
    // Write-ahead log, synced at checkpoints only (see the header).
    execPlain(m_db, "PRAGMA journal_mode=WAL");
    execPlain(m_db, "PRAGMA synchronous=NORMAL");
    // Room for the pages of a large upload (read for its lines, then
    // written when its rows are marked) so that they are read once and are
    // not spilled to the log mid-transaction; filled only as pages are used.
    execPlain(m_db, "PRAGMA cache_size=-16384");
    sqlite3_create_function_v2(m_db, DigestFunction, -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, rowDigest,
                               nullptr, nullptr, nullptr);
    // Not deterministic: its answers change from one marking to the next.
    sqlite3_create_function_v2(m_db, SentDigestFunction, 1, SQLITE_UTF8, &m_sentDigests, sentDigest, nullptr, nullptr,
                               nullptr);
}

void NQDatabase::closeLocked()
{
    for (const Cached& c : std::as_const(m_statements))
        sqlite3_finalize(c.statement);
    m_statements.clear();
    m_tables.clear();
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

void NQDatabase::reopen(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    closeLocked();
    openLocked(path.isEmpty() ? AppPaths::documentPath(QStringLiteral("data.sqlite")) : path);
}

QString NQDatabase::path() const
{
    QMutexLocker lock(&m_mutex);
    return m_path;
}

void NQDatabase::setStatementObserver(std::function<void(const QString&)> observer)
{
    QMutexLocker lock(&m_observerMutex);
    m_observer = std::move(observer);
}

void NQDatabase::notify(const QString& sql)
{
    std::function<void(const QString&)> observer;
    {
        QMutexLocker lock(&m_observerMutex);
        observer = m_observer;
    }
    // Called with no lock held: the observer may lock whatever it needs.
    if (observer)
        observer(sql);
}

sqlite3_stmt* NQDatabase::prepareLocked(const QString& sql, Cached** entry)
{
    if (entry)
        *entry = nullptr;
    if (!m_db)
        return nullptr;
    if (isUncached(sql))
        return prepareOnce(m_db, sql);
    const auto found = m_statements.find(sql);
    if (found != m_statements.end()) {
        found->lastUse = ++m_uses;
        if (entry)
            *entry = &found.value();
        return found->statement;
    }
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v3(m_db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &stmt, &tail) != SQLITE_OK
        || !stmt) {
        qCDebug(lcDatabase) << "sqlite prepare failed:" << sqlite3_errmsg(m_db) << "in" << sql;
        sqlite3_finalize(stmt);
        // A table may have gone behind our back: check each one again.
        m_tables.clear();
        return nullptr;
    }
    if (m_statements.size() >= kCachedStatements) {
        auto oldest = m_statements.begin();
        for (auto it = m_statements.begin(); it != m_statements.end(); ++it)
            if (it->lastUse < oldest->lastUse)
                oldest = it;
        sqlite3_finalize(oldest->statement);
        m_statements.erase(oldest);
    }
    Cached cached;
    cached.statement = stmt;
    cached.lastUse = ++m_uses;
    const auto inserted = m_statements.insert(sql, cached);
    if (entry)
        *entry = &inserted.value();
    return stmt;
}

void NQDatabase::forgetTablesFor(const QString& sql)
{
    if (changesSchema(sql))
        m_tables.clear();
}

bool NQDatabase::ensureTable(const QString& table, const QString& createSql)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_tables.contains(table))
            return true;
    }
    notify(createSql);
    QMutexLocker lock(&m_mutex);
    Statement stmt(prepareLocked(createSql), isUncached(createSql));
    if (!stmt.valid())
        return false;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        qCDebug(lcDatabase) << "sqlite statement failed:" << sqlite3_errmsg(m_db) << "in" << createSql;
        return false;
    }
    m_tables.insert(table);
    return true;
}

bool NQDatabase::isTableEnsured(const QString& table) const
{
    QMutexLocker lock(&m_mutex);
    return m_tables.contains(table);
}

bool NQDatabase::execSql(const QString& sql, const SqlValues& values)
{
    notify(sql);
    QMutexLocker lock(&m_mutex);
    forgetTablesFor(sql);
    Statement stmt(prepareLocked(sql), isUncached(sql));
    if (!stmt.bind(values))
        return false;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        qCDebug(lcDatabase) << "sqlite statement failed:" << sqlite3_errmsg(m_db) << "in" << sql;
        m_tables.clear(); // a table may have gone behind our back
        return false;
    }
    return true;
}

int NQDatabase::execSqlChanges(const QString& sql, const SqlValues& values)
{
    notify(sql);
    QMutexLocker lock(&m_mutex);
    forgetTablesFor(sql);
    Statement stmt(prepareLocked(sql), isUncached(sql));
    if (!stmt.bind(values))
        return -1;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        qCDebug(lcDatabase) << "sqlite statement failed:" << sqlite3_errmsg(m_db) << "in" << sql;
        m_tables.clear(); // a table may have gone behind our back
        return -1;
    }
    return sqlite3_changes(m_db);
}

qint64 NQDatabase::insertSql(const QString& sql, const SqlValues& values)
{
    notify(sql);
    QMutexLocker lock(&m_mutex);
    Statement stmt(prepareLocked(sql), isUncached(sql));
    if (!stmt.bind(values))
        return -1;
    if (sqlite3_step(stmt.get()) != SQLITE_DONE) {
        qCDebug(lcDatabase) << "sqlite insert failed:" << sqlite3_errmsg(m_db) << "in" << sql;
        m_tables.clear(); // a table may have gone behind our back
        return -1;
    }
    if (sqlite3_changes(m_db) == 0)
        return -1;
    return sqlite3_last_insert_rowid(m_db);
}

std::optional<QVariantMap> NQDatabase::insertReturning(const QString& sql, const SqlValues& values)
{
    notify(sql);
    QMutexLocker lock(&m_mutex);
    Cached* cached = nullptr;
    sqlite3_stmt* prepared = prepareLocked(sql, &cached);
    Statement stmt(prepared, isUncached(sql), cached);
    if (!stmt.bind(values))
        return std::nullopt;
    int rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_ROW) {
        if (rc != SQLITE_DONE) {
            qCDebug(lcDatabase) << "sqlite insert failed:" << sqlite3_errmsg(m_db) << "in" << sql;
            m_tables.clear(); // a table may have gone behind our back
        }
        return std::nullopt;
    }
    QVariantMap row = stmt.row();
    // The insert is complete only once the statement has run to its end.
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        qCDebug(lcDatabase) << "sqlite insert failed:" << sqlite3_errmsg(m_db) << "in" << sql;
        m_tables.clear(); // a table may have gone behind our back
        return std::nullopt;
    }
    return row;
}

int NQDatabase::rowCount(const QString& sql, const SqlValues& values)
{
    notify(sql);
    QMutexLocker lock(&m_mutex);
    Statement stmt(prepareLocked(sql), isUncached(sql));
    if (!stmt.bind(values))
        return 0;
    if (sqlite3_step(stmt.get()) != SQLITE_ROW)
        return 0;
    return Conversions::toInt32(stmt.column(0));
}

QList<QVariantMap> NQDatabase::queryArray(const QString& sql, const SqlValues& values)
{
    notify(sql);
    QMutexLocker lock(&m_mutex);
    QList<QVariantMap> rows;
    Cached* cached = nullptr;
    sqlite3_stmt* prepared = prepareLocked(sql, &cached);
    Statement stmt(prepared, isUncached(sql), cached);
    if (!stmt.bind(values))
        return rows;
    while (sqlite3_step(stmt.get()) == SQLITE_ROW)
        rows.append(stmt.row());
    return rows;
}

NQRowPage NQDatabase::queryPage(const QString& sql, const SqlValues& values)
{
    NQRowPage page;
    queryPage(sql, values, page);
    return page;
}

void NQDatabase::queryPage(const QString& sql, const SqlValues& values, NQRowPage& page, const QStringList& digestColumns)
{
    notify(sql);
    QMutexLocker lock(&m_mutex);
    page.count = 0;
    page.digests.clear();
    Cached* cached = nullptr;
    sqlite3_stmt* prepared = prepareLocked(sql, &cached);
    Statement stmt(prepared, isUncached(sql), cached);
    if (!stmt.bind(values)) {
        page.rows.clear();
        return;
    }
    Cached scratch;
    const Cached& names = stmt.sortedNames(scratch);
    if (page.names != names.names) {
        page.names = names.names;
        page.rows.clear(); // rows of another layout are not reused
    }
    const qsizetype count = names.columns.size();
    sqlite3_stmt* const s = stmt.get();
    // The statement columns that the digest covers, in statement order (the
    // order of the columns in the table for "select *").
    const int all = sqlite3_column_count(s);
    std::vector<int> digestAt;
    if (!digestColumns.isEmpty()) {
        for (int i = 0; i < all; ++i)
            if (digestColumns.contains(QString::fromUtf8(sqlite3_column_name(s, i))))
                digestAt.push_back(i);
    }
    // The values of the current row by statement column, each looked up once.
    std::vector<sqlite3_value*> byColumn(size_t(all), nullptr);
    // A text that a column repeats from the row before (the device, the
    // target, the network of a run of results) shares that row's string.
    struct LastText {
        QByteArray bytes;
        QVariant value;
    };
    std::vector<LastText> last(static_cast<size_t>(count));
    while (sqlite3_step(s) == SQLITE_ROW) {
        // Each value is read once, straight into the page's row, whose
        // storage is kept from page to page.
        if (page.count == page.rows.size())
            page.rows.append(QVariantList());
        QVariantList& row = page.rows[page.count++];
        row.clear(); // keeps its capacity
        row.reserve(count);
        for (qsizetype k = 0; k < count; ++k) {
            const int column = names.columns.at(k);
            // One look-up of the column (each sqlite3_column_* call makes
            // its own), then its type and contents from its value.
            sqlite3_value* const value = sqlite3_column_value(s, column);
            byColumn[size_t(column)] = value;
            const int type = sqlite3_value_type(value);
            if (type == SQLITE_INTEGER) {
                row.emplaceBack(qint64(sqlite3_value_int64(value)));
                continue;
            }
            if (type != SQLITE_TEXT) {
                row.append(stmt.column(column));
                continue;
            }
            const char* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
            const int bytes = sqlite3_value_bytes(value);
            LastText& seen = last[size_t(k)];
            if (!seen.value.isValid() || seen.bytes.size() != bytes || std::memcmp(seen.bytes.constData(), text, size_t(bytes)) != 0) {
                seen.bytes.resize(bytes);
                std::memcpy(seen.bytes.data(), text, size_t(bytes));
                seen.value = QVariant(QString::fromUtf8(text, bytes));
            }
            row.append(seen.value);
        }
        if (!digestColumns.isEmpty()) {
            RowDigest digest;
            for (const int column : digestAt)
                digest.add(byColumn[size_t(column)] ? byColumn[size_t(column)] : sqlite3_column_value(s, column));
            page.digests.push_back(digest.finish());
        }
    }
    // Rows past the end keep their storage for the next page.
}

std::optional<QVariantMap> NQDatabase::query(const QString& sql, int n, const SqlValues& values)
{
    notify(sql);
    if (n < 0)
        return std::nullopt;
    QMutexLocker lock(&m_mutex);
    Cached* cached = nullptr;
    sqlite3_stmt* prepared = prepareLocked(sql, &cached);
    Statement stmt(prepared, isUncached(sql), cached);
    if (!stmt.bind(values))
        return std::nullopt;
    for (qint64 i = 0; i <= n; ++i) {
        if (sqlite3_step(stmt.get()) != SQLITE_ROW)
            return std::nullopt;
    }
    return stmt.row();
}

bool NQDatabase::columnExists(const QString& column, const QString& table)
{
    QMutexLocker lock(&m_mutex);
    if (!m_db)
        return false;
    // The table name cannot be bound in a pragma; pass it as a quoted
    // identifier so no name can break the statement.
    QString quoted = table;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    Statement stmt(prepareOnce(m_db, QStringLiteral("PRAGMA table_info(\"%1\")").arg(quoted)), true);
    if (!stmt.valid())
        return false;
    while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 1)));
        if (name.compare(column, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void NQDatabase::withConnection(const std::function<void(sqlite3*)>& work)
{
    QMutexLocker lock(&m_mutex);
    work(m_db);
    // The work may have dropped or made tables.
    m_tables.clear();
}

QStringList NQDatabase::columns(const QString& table)
{
    QMutexLocker lock(&m_mutex);
    QStringList names;
    QString quoted = table;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    Statement stmt(prepareOnce(m_db, QStringLiteral("PRAGMA table_info(\"%1\")").arg(quoted)), true);
    if (!stmt.valid())
        return names;
    while (sqlite3_step(stmt.get()) == SQLITE_ROW)
        names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 1)));
    return names;
}

bool NQDatabase::transaction(const std::function<bool(NQSqlBatch&)>& work, Checkpoint checkpoint)
{
    NQSqlBatch batch(*this);
    bool committed = false;
    {
        QMutexLocker lock(&m_mutex);
        if (m_db && execPlain(m_db, "BEGIN IMMEDIATE")) {
            const bool wanted = work(batch);
            m_sentDigests = nullptr;
            if (checkpoint == Checkpoint::Deferred)
                sqlite3_wal_autocheckpoint(m_db, 0);
            if (wanted && !batch.failed() && execPlain(m_db, "COMMIT"))
                committed = true;
            else
                execPlain(m_db, "ROLLBACK");
            if (checkpoint == Checkpoint::Deferred)
                sqlite3_wal_autocheckpoint(m_db, kWalAutoCheckpointPages);
        }
    }
    for (const QString& sql : std::as_const(batch.m_seen))
        notify(sql);
    return committed;
}

void NQSqlBatch::setSentDigests(const NQSentDigests* digests)
{
    m_db.m_sentDigests = digests;
}

int NQSqlBatch::exec(const QString& sql, const SqlValues& values)
{
    return execRows(sql, values, nullptr);
}

int NQSqlBatch::exec(const QString& sql, const SqlValues& values, QList<qint64>& firstColumn)
{
    return execRows(sql, values, &firstColumn);
}

bool NQDatabase::checkpoint()
{
    QMutexLocker lock(&m_mutex);
    return m_db && sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) == SQLITE_OK;
}

// The batch runs inside NQDatabase::transaction, which holds the lock.
int NQSqlBatch::execRows(const QString& sql, const SqlValues& values, QList<qint64>* firstColumn)
{
    // The same text object as last time (a kept statement is only dropped
    // when another one is prepared, which resets this).
    const bool again = m_lastStatement && sql.size() == m_lastSql.size() && sql.constData() == m_lastSql.constData();
    sqlite3_stmt* prepared = m_lastStatement;
    bool owned = false;
    if (!again) {
        if (!m_seen.contains(sql))
            m_seen << sql;
        m_db.forgetTablesFor(sql);
        m_lastStatement = nullptr;
        prepared = m_db.prepareLocked(sql);
        owned = isUncached(sql);
        if (!owned) {
            m_lastSql = sql;
            m_lastStatement = prepared;
        }
    }
    Statement stmt(prepared, owned);
    if (!stmt.bind(values)) {
        m_failed = true;
        return -1;
    }
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        if (firstColumn)
            firstColumn->append(qint64(sqlite3_column_int64(stmt.get(), 0)));
    }
    if (rc != SQLITE_DONE) {
        qCDebug(lcDatabase) << "sqlite statement failed:" << sqlite3_errmsg(m_db.m_db) << "in" << sql;
        m_db.m_tables.clear();
        m_failed = true;
        return -1;
    }
    return sqlite3_changes(m_db.m_db);
}

QList<QVariantMap> NQSqlBatch::queryArray(const QString& sql, const SqlValues& values)
{
    if (!m_seen.contains(sql))
        m_seen << sql;
    m_lastStatement = nullptr; // a prepare may drop the kept one
    QList<QVariantMap> rows;
    NQDatabase::Cached* cached = nullptr;
    sqlite3_stmt* prepared = m_db.prepareLocked(sql, &cached);
    Statement stmt(prepared, isUncached(sql), cached);
    if (!stmt.bind(values)) {
        m_failed = true;
        return rows;
    }
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW)
        rows.append(stmt.row());
    if (rc != SQLITE_DONE) {
        m_failed = true;
        rows.clear();
    }
    return rows;
}
