#include "reports/NQUploadDelivery.h"

#include "core/Conversions.h"
#include "core/NQDatabase.h"

#include <QSet>
#include <algorithm>

namespace {
QString quoted(const QString& name)
{
    QString q = name;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QString digestOf(const QStringList& columns)
{
    QStringList q;
    for (const QString& c : columns)
        q << quoted(c);
    return QStringLiteral("%1(%2)").arg(QString::fromLatin1(NQDatabase::DigestFunction), q.join(QLatin1Char(',')));
}
} // namespace

QStringList NQUploadDelivery::digestColumns(const QString& table)
{
    QStringList columns = NQDatabase::sharedInstance().columns(table);
    columns.removeIf([](const QString& c) {
        return c.compare(QLatin1String("_id"), Qt::CaseInsensitive) == 0
               || c.compare(QLatin1String("upload"), Qt::CaseInsensitive) == 0;
    });
    return columns;
}

QString NQUploadDelivery::digestSelect(const QString& table, const QStringList& columns)
{
    return QStringLiteral("select *, %1 as %2 from %3").arg(digestOf(columns), QString::fromLatin1(DigestColumn), table);
}

void NQUploadDelivery::Rows::insert(int id, const Sent& sent)
{
    if (m_rows.empty() || m_rows.back().first < id) {
        m_rows.emplace_back(id, sent);
        return;
    }
    const auto at = std::lower_bound(m_rows.begin(), m_rows.end(), id,
                                     [](const Entry& e, int want) { return e.first < want; });
    if (at != m_rows.end() && at->first == id)
        at->second = sent;
    else
        m_rows.insert(at, Entry(id, sent));
}

const NQUploadDelivery::Sent* NQUploadDelivery::Rows::find(int id) const
{
    const auto at = std::lower_bound(m_rows.begin(), m_rows.end(), id,
                                     [](const Entry& e, int want) { return e.first < want; });
    return at != m_rows.end() && at->first == id ? &at->second : nullptr;
}

void NQUploadDelivery::addTable(const QString& table, const QStringList& digestColumns)
{
    Table& t = m_tables[table];
    if (t.columns != digestColumns) {
        t.columns = digestColumns;
        t.rows.clear(); // digests of other columns cannot be compared
    }
}

void NQUploadDelivery::addRow(const QString& table, const QVariantMap& row)
{
    if (!row.contains(QStringLiteral("_id")))
        return;
    if (!m_tables.contains(table))
        addTable(table, digestColumns(table));
    const auto t = m_tables.find(table);
    Sent sent;
    static const QString digestKey = QString::fromLatin1(DigestColumn);
    if (row.contains(digestKey)) {
        sent.digest = row.value(digestKey).toLongLong();
    } else {
        // A row read without its digest ("select *"): the same values bound
        // again give the digest that the stored row has.
        QStringList marks;
        SqlValues values;
        for (const QString& c : std::as_const(t->columns)) {
            marks << QStringLiteral("?");
            values << row.value(c);
        }
        const std::optional<QVariantMap> digest = NQDatabase::sharedInstance().query(
            QStringLiteral("select %1(%2) as d").arg(QString::fromLatin1(NQDatabase::DigestFunction), marks.join(QLatin1Char(','))),
            0, values);
        sent.digest = digest ? digest->value(QStringLiteral("d")).toLongLong() : 0;
    }
    sent.taskId = Conversions::toInt32(row.value(QStringLiteral("taskId")));
    t->rows.insert(Conversions::toInt32(row.value(QStringLiteral("_id"))), sent);
}

void NQUploadDelivery::addRow(const QString& table, int id, qint64 digest, int taskId)
{
    if (!m_tables.contains(table))
        addTable(table, digestColumns(table));
    Sent sent;
    sent.digest = digest;
    sent.taskId = taskId;
    m_tables[table].rows.insert(id, sent);
}

void NQUploadDelivery::merge(const NQUploadDelivery& other)
{
    for (auto t = other.m_tables.begin(); t != other.m_tables.end(); ++t) {
        addTable(t.key(), t->columns);
        Table& mine = m_tables[t.key()];
        for (const Rows::Entry& r : t->rows)
            mine.rows.insert(r.first, r.second);
    }
}

bool NQUploadDelivery::isEmpty() const
{
    return rowCount() == 0;
}

int NQUploadDelivery::rowCount() const
{
    int n = 0;
    for (const Table& t : m_tables)
        n += int(t.rows.size());
    return n;
}

QStringList NQUploadDelivery::tables() const
{
    QStringList names;
    for (auto t = m_tables.begin(); t != m_tables.end(); ++t)
        if (!t->rows.isEmpty())
            names << t.key();
    return names;
}

QList<int> NQUploadDelivery::ids(const QString& table) const
{
    QList<int> out;
    const auto t = m_tables.constFind(table);
    if (t == m_tables.constEnd())
        return out;
    out.reserve(t->rows.size());
    for (const Rows::Entry& r : t->rows)
        out << r.first;
    return out;
}

int NQUploadDelivery::markSent(const QStringList& resultTables) const
{
    return markAs(UploadSent, resultTables);
}

int NQUploadDelivery::setAside(int flag) const
{
    if (flag != UploadTooLarge && flag != UploadRefused)
        return -1;
    return markAs(flag, {});
}

int NQUploadDelivery::markAs(int flag, const QStringList& resultTables) const
{
    if (isEmpty())
        return 0;
    NQDatabase& db = NQDatabase::sharedInstance();
    // Which tables exist and can tell their pending task runs, asked before
    // the transaction (a statement on a missing table would undo it).
    QStringList taskTables;
    for (const QString& table : resultTables)
        if (db.columnExists(QStringLiteral("taskId"), table) && db.columnExists(QStringLiteral("upload"), table))
            taskTables << table;
    const bool tasksHaveFlag = !taskTables.isEmpty() && db.columnExists(QStringLiteral("upload"), QStringLiteral("Task_Manager"));

    int marked = 0;
    const bool committed = db.transaction([&](NQSqlBatch& batch) {
        QSet<int> sentTasks;
        for (auto t = m_tables.begin(); t != m_tables.end(); ++t) {
            if (t->rows.isEmpty())
                continue;
            // One statement per run of ids: each row of the run is marked
            // only while it is pending and still holds what was sent (its
            // digest is the one kept for its id); a row of the run that is
            // not ours has no kept digest and stays as it is.
            NQSentDigests digests;
            digests.reserve(t->rows.size());
            for (const Rows::Entry& r : t->rows) {
                digests.append(r.first, r.second.digest);
                // The task runs that may now be sent in full; the check
                // below keeps those with a result still not sent.
                if (r.second.taskId > 0)
                    sentTasks.insert(r.second.taskId);
            }
            batch.setSentDigests(&digests);
            const QString sql = QStringLiteral("update %1 set upload=? where _id>=? AND _id<=? AND upload=0 AND %2=%3(_id)")
                                    .arg(quoted(t.key()), digestOf(t->columns), QString::fromLatin1(NQDatabase::SentDigestFunction));
            auto r = t->rows.begin();
            while (r != t->rows.end()) {
                const qint64 first = r->first;
                qint64 last = first;
                // A short gap (rows sent, set aside or not ours) costs less
                // than another statement.
                for (++r; r != t->rows.end() && r->first - last <= MaxGapInRun; ++r)
                    last = r->first;
                const int changed = batch.exec(sql, {flag, first, last});
                if (changed < 0) {
                    batch.setSentDigests(nullptr);
                    return false;
                }
                marked += changed;
            }
            batch.setSentDigests(nullptr);
        }
        if (!tasksHaveFlag || sentTasks.isEmpty())
            return true;
        // Only runs that Task_Manager holds as unsent can change.
        QSet<int> unsentRuns;
        for (const QVariantMap& row : batch.queryArray(QStringLiteral("select _id from Task_Manager where upload is not 1"))) {
            const int task = Conversions::toInt32(row.value(QStringLiteral("_id")));
            if (sentTasks.contains(task))
                unsentRuns.insert(task);
        }
        sentTasks = unsentRuns;
        if (sentTasks.isEmpty())
            return true;
        // A task run counts as sent once all of its results are sent (a run
        // with a result set aside stays unsent, so it and its results are
        // kept): one pass per table for the runs with a result not sent.
        QSet<int> pendingTasks;
        for (const QString& table : std::as_const(taskTables))
            for (const QVariantMap& row : batch.queryArray(QStringLiteral("select distinct taskId from %1 where upload<>1").arg(quoted(table))))
                pendingTasks.insert(Conversions::toInt32(row.value(QStringLiteral("taskId"))));
        for (const int task : std::as_const(sentTasks))
            if (!pendingTasks.contains(task))
                batch.exec(QStringLiteral("update Task_Manager set upload=1 where _id=?"), {task});
        return !batch.failed();
    }, NQDatabase::Checkpoint::Deferred); // the rows' pages go into the file at the caller's next checkpoint
    return committed ? marked : -1;
}
