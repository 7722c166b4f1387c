#include "reports/NQSilenceLogUploader.h"

#include "reports/NQIndoorPlanClass.h"
#include "core/BusiMsgReplyChecks.h"
#include "core/Conversions.h"
#include "core/NQDatabase.h"
#include "core/NQUtils.h"
#include "reports/EX_ALIVE4.h"
#include "reports/EX_CELLMARK.h"
#include "reports/EX_H3.h"
#include "reports/FileInfoLine.h"
#include "reports/NQFeedback0Report.h"
#include "reports/NQFeedbackReport.h"
#include "reports/NQLogUploadBody.h"
#include "reports/NQPlanConfig.h"
#include "reports/NQRadioCoverageReport.h"
#include "reports/NQReportDNS.h"
#include "reports/NQReportFTP.h"
#include "reports/NQReportHttp.h"
#include "reports/NQReportHttpRate.h"
#include "reports/NQReportMediaRate.h"
#include "reports/NQReportPing.h"
#include "reports/NQReportTraceRoute.h"
#include "reports/NQScoreReport.h"
#include "reports/RCITY.h"

#include <QBuffer>
#include <climits>
#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDebug>
#include <QEventLoop>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <functional>
#include <future>
#include <optional>
#include <utility>
#include <vector>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcReportUpload, "plenvix.upload")

namespace {

using RecordFactory = std::function<std::unique_ptr<NQReportClass>()>;

template <typename T>
RecordFactory factory()
{
    return [] { return std::make_unique<T>(); };
}

// The tables of each file, in the order their lines are written.
const std::vector<RecordFactory>& eobRecords()
{
    static const std::vector<RecordFactory> records = {factory<NQFeedbackReport>(), factory<NQFeedback0Report>(),
                                                       factory<NQScoreReport>(), factory<NQPlanConfig>()};
    return records;
}

const std::vector<RecordFactory>& bobRecords()
{
    static const std::vector<RecordFactory> records = {
        factory<NQReportFTP>(),        factory<NQReportHttp>(), factory<NQReportHttpRate>(),
        factory<NQReportMediaRate>(),  factory<NQReportTraceRoute>(), factory<NQReportDNS>(),
        factory<NQReportPing>(),       factory<NQRadioCoverageReport>()};
    return records;
}

// Whether a table has a pending row: the first one found answers, with no
// count over a large backlog.
bool hasPending(NQReportClass& record)
{
    return NQDatabase::sharedInstance().rowCount(
               QStringLiteral("select exists(select 1 from %1 where upload=0)").arg(record.getTableName()))
           != 0;
}

bool anyPending(const std::vector<RecordFactory>& records)
{
    for (const RecordFactory& make : records)
        if (hasPending(*make()))
            return true;
    return false;
}

void writeHeader(NQRecordFile& file, const QString& type)
{
    FileInfoLine info;
    info.setType(type);
    file.writeLine(info.toString());
    file.writeLine(EX_H3().toString());
}

void joinThread(std::thread& thread)
{
    if (!thread.joinable())
        return;
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach(); // a listener starting the next run from the worker itself
    else
        thread.join();
}

// Delivered: an answer (the exchange takes only a successful HTTP status
// for one, so an error page fails whatever its text says, "retry in 2000
// ms") with "200" in its text.
bool delivered(const BusiMsgResult& r)
{
    return r.replied && BusiMsgReplyChecks::containsOk(r.body, BusiMsgReplyChecks::TextEncoding::Ascii);
}

// Refused: the server read the request and will not take it as it is (a
// client-error status); time-outs and "slow down" answers are failures.
bool refusedByServer(const BusiMsgResult& r)
{
    return r.complete && r.httpStatus >= 400 && r.httpStatus <= 499 && r.httpStatus != 408 && r.httpStatus != 429;
}

bool allDone(const std::vector<NQRecordFile::TableCursor>& cursors)
{
    return std::all_of(cursors.begin(), cursors.end(), [](const NQRecordFile::TableCursor& c) { return c.done; });
}

QString failureOf(const BusiMsgResult& r)
{
    if (!r.replied)
        return r.error; // "HTTP status 503" for an error page
    return QStringLiteral("reply without 200");
}

QString kindName(bool eob)
{
    return eob ? QStringLiteral("EOB") : QStringLiteral("BOB");
}

// The retry state of set-aside rows: when rows refused alone were last
// given another try (milliseconds since the epoch), and the text bound of a
// record file under which rows were found too large.
const QString kRefusedTried = QStringLiteral("refused_tried");
const QString kTooLargeBound = QStringLiteral("too_large_bound");

QString retryTable()
{
    return QString::fromLatin1(NQSilenceLogUploader::RetryTable);
}

void ensureRetryTable()
{
    NQDatabase::sharedInstance().ensureTable(
        retryTable(), QStringLiteral("create table if not exists %1 (name text primary key, value text)").arg(retryTable()));
}

std::optional<qint64> retryValue(const QString& name)
{
    ensureRetryTable();
    const QList<QVariantMap> rows = NQDatabase::sharedInstance().queryArray(
        QStringLiteral("select value from %1 where name=?").arg(retryTable()), {name});
    if (rows.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 v = rows.first().value(QStringLiteral("value")).toString().toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

QString setRetryValueSql()
{
    return QStringLiteral("insert or replace into %1 (name, value) values (?, ?)").arg(retryTable());
}

void setRetryValue(const QString& name, qint64 value)
{
    ensureRetryTable();
    NQDatabase::sharedInstance().execSql(setRetryValueSql(), {name, QString::number(value)});
}

// Rows refused alone are due another try a day after the last one (or when
// the clock went back past it).
bool refusedRetryDue(const std::optional<qint64>& tried, qint64 now)
{
    return !tried || now - *tried >= NQSilenceLogUploader::SetAsideRetryMs || now < *tried;
}

void shutdownShared()
{
    NQSilenceLogUploader::sharedInstance().shutdown();
}

} // namespace

NQSilenceLogUploader& NQSilenceLogUploader::sharedInstance()
{
    // Created once, thread-safe, never released; its workers are stopped
    // when the application object goes away.
    static NQSilenceLogUploader* instance = [] {
        auto* uploader = new NQSilenceLogUploader();
        qAddPostRoutine(shutdownShared);
        return uploader;
    }();
    static const bool installed = [] {
        installAsRegistrationUpload();
        return true;
    }();
    Q_UNUSED(installed);
    return *instance;
}

void NQSilenceLogUploader::installAsRegistrationUpload()
{
    NQUtils::setRegistrationUploadStarter([] {
        NQSilenceLogUploader& u = sharedInstance();
        u.setIsRegist(true);
        u.start();
    });
}

NQSilenceLogUploader::NQSilenceLogUploader() = default;

NQSilenceLogUploader::~NQSilenceLogUploader()
{
    shutdown();
}

const QStringList& NQSilenceLogUploader::eobTables()
{
    static const QStringList names = {QStringLiteral("Feedback_Report"), QStringLiteral("Feedback0_Report"),
                                      QStringLiteral("Score_Report"), QStringLiteral("plan_config")};
    return names;
}

const QStringList& NQSilenceLogUploader::bobTables()
{
    static const QStringList names = {
        QStringLiteral("Report_FTP"),        QStringLiteral("Report_Http"),  QStringLiteral("Report_HttpRate"),
        QStringLiteral("Report_MedioRate"),  QStringLiteral("Report_Traceroute"), QStringLiteral("Report_DNS"),
        QStringLiteral("Report_Ping"),       QStringLiteral("RadioCoverage_Report")};
    return names;
}

// ---- properties ----

std::shared_ptr<LogUploaderDelegate> NQSilenceLogUploader::delegate() const
{
    QMutexLocker lock(&m_mutex);
    return m_delegate;
}

void NQSilenceLogUploader::setDelegate(std::shared_ptr<LogUploaderDelegate> delegate)
{
    QMutexLocker lock(&m_mutex);
    m_delegate = std::move(delegate);
}

bool NQSilenceLogUploader::isRegist() const
{
    QMutexLocker lock(&m_mutex);
    return m_isRegist;
}

void NQSilenceLogUploader::setIsRegist(bool on)
{
    QMutexLocker lock(&m_mutex);
    m_isRegist = on;
}

bool NQSilenceLogUploader::isUploading() const
{
    QMutexLocker lock(&m_mutex);
    return m_uploadingFlag || m_resultsInFlight;
}

void NQSilenceLogUploader::setIsUploading(bool on)
{
    QMutexLocker lock(&m_mutex);
    m_uploadingFlag = on;
}

NQIndoorData NQSilenceLogUploader::indoorData() const
{
    QMutexLocker lock(&m_mutex);
    return m_indoorData;
}

void NQSilenceLogUploader::setIndoorData(const NQIndoorData& data)
{
    QMutexLocker lock(&m_mutex);
    m_indoorData = data;
}

QImage NQSilenceLogUploader::indoorImage() const
{
    QMutexLocker lock(&m_mutex);
    return m_indoorImage;
}

void NQSilenceLogUploader::setIndoorImage(const QImage& image)
{
    QMutexLocker lock(&m_mutex);
    m_indoorImage = image;
}

// ---- counts ----

bool NQSilenceLogUploader::getEobCnt()
{
    return anyPending(eobRecords());
}

bool NQSilenceLogUploader::getBobCnt()
{
    // plan_config counts here too, so pending plan runs alone post both files.
    NQPlanConfig plans;
    return anyPending(bobRecords()) || hasPending(plans);
}

bool NQSilenceLogUploader::hasUnUploadReport()
{
    return getEobCnt() || getBobCnt();
}

int NQSilenceLogUploader::getSSBobCnt(const QString& planId)
{
    return int(NQIndoorData().getAllPlanDataToUpload(Conversions::leadingInt(planId)).size());
}

// ---- runs ----

bool NQSilenceLogUploader::start()
{
    std::thread previous;
    {
        QMutexLocker lock(&m_mutex);
        if (m_stopping || m_uploadingFlag || m_resultsInFlight)
            return false;
        m_uploadingFlag = true;
        m_resultsInFlight = true;
        previous = std::move(m_resultsThread);
    }
    // The previous run has ended; its thread only has to be collected.
    joinThread(previous);
    if (const auto listener = delegate())
        listener->onLogUploadStart();
    QMutexLocker lock(&m_mutex);
    if (m_stopping) {
        m_uploadingFlag = false;
        m_resultsInFlight = false;
        lock.unlock();
        if (const auto listener = delegate())
            listener->onLogUploadFailed();
        return false;
    }
    m_resultsThread = std::thread([this] { runResults(); });
    return true;
}

void NQSilenceLogUploader::runResults()
{
    RunState run;
    // Set-aside rows that are due another try count as pending from here on.
    SetAsideCounts before;
    run.released = releaseSetAside(&before);
    run.before = before;
    // Both counts are taken before anything is sent: a delivered EOB file
    // marks its plan runs at once, and they count for the BOB file too.
    const bool bobDue = getBobCnt();
    // A refused EOB step does not hold up the BOB files; a failed one ends
    // the run.
    const Step eob = getEobCnt() || isRegist() ? sendResults(Kind::Eob, run) : Step::Delivered;
    Step bob = Step::Failed;
    if (eob != Step::Failed)
        bob = bobDue || isRegist() ? sendResults(Kind::Bob, run) : Step::Delivered;
    logSetAside(run);
    const bool ok = eob == Step::Delivered && bob == Step::Delivered;
    if (const auto listener = delegate()) {
        if (ok)
            listener->onLogUploadSuccess();
        else
            listener->onLogUploadFailed();
    }
    QMutexLocker lock(&m_mutex);
    m_uploadingFlag = false;
    m_resultsInFlight = false;
}

bool NQSilenceLogUploader::startWithPlanID(int planId)
{
    std::thread previous;
    {
        QMutexLocker lock(&m_mutex);
        if (m_stopping || m_indoorInFlight)
            return false;
        m_indoorInFlight = true;
        previous = std::move(m_indoorThread);
    }
    joinThread(previous);
    if (const auto listener = delegate())
        listener->onLogUploadStart();
    QMutexLocker lock(&m_mutex);
    if (m_stopping) {
        m_indoorInFlight = false;
        lock.unlock();
        if (const auto listener = delegate())
            listener->onLogUploadFinished({{QStringLiteral("All_Count"), QStringLiteral("0")},
                                           {QStringLiteral("Success_Count"), QStringLiteral("0")}});
        return false;
    }
    m_indoorThread = std::thread([this, planId] { runIndoor(planId); });
    return true;
}

void NQSilenceLogUploader::runIndoor(int planId)
{
    setIndoorData(NQIndoorData());
    const QString planText = QString::number(planId);
    int attempts = 0;
    int deliveredPosts = 0;
    QMap<int, int> postsPerRow;
    for (;;) {
        {
            QMutexLocker lock(&m_mutex);
            if (m_stopping)
                break;
        }
        const QList<QVariantMap> pending = NQIndoorData().getAllPlanDataToUpload(planId);
        if (pending.isEmpty())
            break;
        const int rowId = Conversions::toInt32(pending.first().value(QStringLiteral("_id")));
        // The same snapshot is posted again at once after a failure, a
        // bounded number of times; then the run ends and reports the counts.
        if (postsPerRow.value(rowId) >= MaxPostsPerSnapshot) {
            qCWarning(lcReportUpload) << "indoor upload: snapshot" << rowId << "of plan" << planId << "not delivered after"
                       << MaxPostsPerSnapshot << "posts; giving up";
            break;
        }
        postsPerRow[rowId] += 1;
        ++attempts;
        if (sendIndoorDataSSEob(planText))
            ++deliveredPosts;
    }
    if (const auto listener = delegate())
        listener->onLogUploadFinished({{QStringLiteral("All_Count"), QString::number(attempts)},
                                       {QStringLiteral("Success_Count"), QString::number(deliveredPosts)}});
    QMutexLocker lock(&m_mutex);
    m_indoorInFlight = false;
}

// ---- steps ----

NQRecordFile NQSilenceLogUploader::composeResults(Kind kind, std::vector<NQRecordFile::TableCursor>& cursors,
                                                  const NQRecordFile::Bounds& bounds)
{
    const bool eob = kind == Kind::Eob;
    NQRecordFile file(eob ? QStringLiteral("ios.eob.gz") : QStringLiteral("ios.bob.gz"),
                      eob ? QStringLiteral("eob") : QStringLiteral("bob"));
    file.setBounds(bounds);
    writeHeader(file, eob ? QStringLiteral("21") : QStringLiteral("22"));
    if (!eob) {
        // The home location goes along until a BOB file carrying it was delivered.
        if (const std::optional<NQUtils::HomeLocation> home = NQUtils::phoneLocationToUpload()) {
            file.writeLine(RCITY().toString());
            file.setHomeLocation(*home);
        }
    }
    file.writeLine(EX_ALIVE4().toString());
    if (eob)
        file.writeLine(EX_CELLMARK().toString());
    const std::vector<RecordFactory>& records = eob ? eobRecords() : bobRecords();
    cursors.resize(records.size());
    for (size_t i = 0; i < records.size() && !file.isFull(); ++i)
        file.writePendingRows(*records[i](), cursors[i]);
    return file;
}

NQRecordFile NQSilenceLogUploader::GetEobFileHeadStr()
{
    std::vector<NQRecordFile::TableCursor> cursors;
    return composeResults(Kind::Eob, cursors, recordFileBounds());
}

NQRecordFile NQSilenceLogUploader::GetBobFileHeadStr()
{
    std::vector<NQRecordFile::TableCursor> cursors;
    return composeResults(Kind::Bob, cursors, recordFileBounds());
}

NQRecordFile NQSilenceLogUploader::GetSSFileHeadStr(const QString& planId)
{
    NQRecordFile file(QStringLiteral("ios.ss.gz"), QStringLiteral("ss"));
    writeHeader(file, QStringLiteral("23"));
    file.writeLine(EX_ALIVE4().toString());
    file.writeLine(EX_CELLMARK().toString());
    NQIndoorData data;
    if (const std::optional<QVariantMap> row = file.readFirstPending(data, QStringLiteral(" AND planID = ?"), {planId})) {
        setIndoorData(data);
        file.writeRow(data.getTableName(), *row, data.toReportStr(planId));
    }
    return file;
}

bool NQSilenceLogUploader::sendEob()
{
    if (!getEobCnt() && !isRegist())
        return true;
    RunState run;
    return sendResults(Kind::Eob, run) == Step::Delivered;
}

bool NQSilenceLogUploader::sendBob()
{
    if (!getBobCnt() && !isRegist())
        return true;
    RunState run;
    return sendResults(Kind::Bob, run) == Step::Delivered;
}

NQSilenceLogUploader::Step NQSilenceLogUploader::sendResults(Kind kind, RunState& run)
{
    const NQRecordFile::Bounds bounds = recordFileBounds();
    const QByteArray kindText = kindName(kind == Kind::Eob).toLatin1();
    const char* const kindOf = kindText.constData();
    std::vector<NQRecordFile::TableCursor> cursors;
    int rowLimit = bounds.maxRows;
    int refusals = 0;
    // Whether a file of this kind was delivered in this step: only that
    // shows the server takes files of this kind, so that a row it refuses
    // alone is the fault (a delivered file of the other kind does not).
    bool kindDelivered = false;
    // Rows of this step refused alone while no file of the kind was
    // delivered: pending until one is.
    NQUploadDelivery refusedAlone;
    int refusedAloneCount = 0;
    Step outcome = Step::Delivered;
    // The next file, packed on a helper thread while this one is posted and
    // settled, from the cursors this one ends at: taken when this one was
    // delivered (the cursors then stand where it starts), else dropped.
    using Packed = std::pair<NQRecordFile, std::vector<NQRecordFile::TableCursor>>;
    struct Ahead {
        std::vector<NQRecordFile::TableCursor> from;
        int rowLimit = 0;
        std::future<Packed> packed;
    };
    std::optional<Ahead> ahead;
    for (int files = 0;; ++files) {
        {
            QMutexLocker lock(&m_mutex);
            if (m_stopping)
                return Step::Failed;
        }
        // Packed from where the last delivered file ended; the cursors move
        // on only once this file is settled.
        std::vector<NQRecordFile::TableCursor> next;
        std::optional<NQRecordFile> packedAhead;
        if (ahead) {
            Packed done = ahead->packed.get();
            if (ahead->from == cursors && ahead->rowLimit == rowLimit) {
                packedAhead.emplace(std::move(done.first));
                next = std::move(done.second);
            }
            ahead.reset();
        }
        if (!packedAhead) {
            next = cursors;
            packedAhead.emplace(composeResults(kind, next, {bounds.maxTextBytes, rowLimit}));
        }
        const NQRecordFile file = std::move(*packedAhead);
        for (const NQRecordFile::TooLargeRow& row : file.tooLargeRows())
            qCWarning(lcReportUpload).noquote() << QStringLiteral("report upload: row %1 of %2 set aside (upload=%3, kept in the "
                                                   "database): its record line of %4 bytes is larger than a record "
                                                   "file may be (%5 bytes)")
                                        .arg(row.id)
                                        .arg(row.table)
                                        .arg(NQUploadDelivery::UploadTooLarge)
                                        .arg(row.lineBytes)
                                        .arg(bounds.maxTextBytes);
        run.setAsideTooLarge += setAside(file.tooLarge(), NQUploadDelivery::UploadTooLarge, bounds.maxTextBytes);
        // Files without rows are posted only as the first of a registration.
        if (file.rowCount() == 0 && (files > 0 || !isRegist())) {
            cursors = std::move(next);
            break;
        }
        // More rows to come (and no home location whose sending the next
        // file would have to wait for): pack the next file meanwhile.
        if (!allDone(next) && rowLimit == bounds.maxRows && !file.homeLocation()) {
            Ahead a;
            a.from = next;
            a.rowLimit = rowLimit;
            a.packed = std::async(std::launch::async, [this, kind, from = next, limit = rowLimit, bytes = bounds.maxTextBytes]() mutable {
                NQRecordFile following = composeResults(kind, from, {bytes, limit});
                following.gzip();
                return Packed(std::move(following), std::move(from));
            });
            ahead = std::move(a);
        }
        const BusiMsgResult r = postRecordFile(file);
        if (delivered(r)) {
            // The file's rows are sent now, whatever becomes of the next file.
            settle(file.delivery());
            if (file.homeLocation())
                NQUtils::setPhoneLocationUploaded(*file.homeLocation());
            cursors = std::move(next);
            kindDelivered = true;
            if (!refusedAlone.isEmpty()) {
                // The server takes files of this kind: the rows it refused
                // alone are the fault.
                qCWarning(lcReportUpload) << "report upload:" << refusedAlone.rowCount() << kindOf
                           << "rows refused alone are set aside (upload=" << NQUploadDelivery::UploadRefused
                           << ", kept in the database): the server took another" << kindOf << "file";
                run.setAsideRefused += setAside(refusedAlone, NQUploadDelivery::UploadRefused, bounds.maxTextBytes);
                refusedAlone.clear();
                rowLimit = bounds.maxRows;
            }
            if (allDone(cursors))
                break;
            continue;
        }
        if (!refusedByServer(r)) {
            qCInfo(lcReportUpload) << "report upload:" << file.fileName() << "not delivered:" << failureOf(r);
            return Step::Failed;
        }
        ++refusals;
        if (file.rowCount() > 1) {
            rowLimit = std::max(1, file.rowCount() / 2);
            qCInfo(lcReportUpload) << "report upload:" << file.fileName() << "of" << file.rowCount() << "rows refused:" << failureOf(r)
                    << "- its rows go again in files of" << rowLimit << "rows";
        } else if (file.rowCount() == 0) {
            qCInfo(lcReportUpload) << "report upload:" << file.fileName() << "without rows refused:" << failureOf(r);
            outcome = Step::Refused;
            break;
        } else {
            // One row refused alone: passed over for the rest of this run.
            cursors = std::move(next);
            if (kindDelivered) {
                qCWarning(lcReportUpload) << "report upload:" << file.fileName() << "holding one row refused:" << failureOf(r)
                           << "- the row is set aside (upload=" << NQUploadDelivery::UploadRefused
                           << ", kept in the database): the server took another" << kindOf << "file";
                run.setAsideRefused += setAside(file.delivery(), NQUploadDelivery::UploadRefused, bounds.maxTextBytes);
                rowLimit = bounds.maxRows;
            } else {
                qCInfo(lcReportUpload) << "report upload:" << file.fileName() << "holding one row refused:" << failureOf(r)
                        << "- the row stays pending unless another" << kindOf << "file is delivered";
                refusedAlone.merge(file.delivery());
                if (++refusedAloneCount >= MaxRowsRefusedAlone) {
                    qCInfo(lcReportUpload) << "report upload: the server refuses every" << file.fileName()
                            << "file; the rows stay pending for the next upload";
                    outcome = Step::Refused;
                    break;
                }
            }
            if (allDone(cursors))
                break;
        }
        if (refusals >= MaxRefusalsPerStep) {
            qCInfo(lcReportUpload) << "report upload:" << refusals << "refusals of" << file.fileName()
                    << "files in one run; the rows left stay pending for the next upload";
            outcome = Step::Refused;
            break;
        }
    }
    if (!refusedAlone.isEmpty()) {
        qCInfo(lcReportUpload) << "report upload:" << refusedAlone.rowCount() << kindOf
                << "rows refused alone stay pending: no" << kindOf << "file was delivered in this run";
        outcome = Step::Refused;
    }
    return outcome;
}

int NQSilenceLogUploader::setAside(const NQUploadDelivery& rows, int flag, qint64 maxTextBytes)
{
    if (rows.isEmpty())
        return 0;
    const int n = rows.setAside(flag);
    if (n < 0) {
        qCWarning(lcReportUpload) << "report upload: rows could not be set aside yet; they stay pending";
        return 0;
    }
    if (n > 0 && flag == NQUploadDelivery::UploadRefused) {
        // The day until their next try starts now, unless a day is running.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (refusedRetryDue(retryValue(kRefusedTried), now))
            setRetryValue(kRefusedTried, now);
    } else if (n > 0 && flag == NQUploadDelivery::UploadTooLarge) {
        setRetryValue(kTooLargeBound, maxTextBytes);
    }
    return n;
}

NQSilenceLogUploader::SetAsideCounts NQSilenceLogUploader::setAsideCounts()
{
    SetAsideCounts counts;
    NQDatabase& db = NQDatabase::sharedInstance();
    const auto count = [&db](const QStringList& tables, int& refused, int& tooLarge) {
        for (const QString& table : tables) {
            const QList<QVariantMap> rows = db.queryArray(
                QStringLiteral("select upload, count(*) as n from %1 where upload in (%2, %3) group by upload")
                    .arg(table)
                    .arg(NQUploadDelivery::UploadTooLarge)
                    .arg(NQUploadDelivery::UploadRefused));
            for (const QVariantMap& row : rows) {
                const int n = Conversions::toInt32(row.value(QStringLiteral("n")));
                if (Conversions::toInt32(row.value(QStringLiteral("upload"))) == NQUploadDelivery::UploadRefused)
                    refused += n;
                else
                    tooLarge += n;
            }
        }
    };
    count(eobTables(), counts.eobRefused, counts.eobTooLarge);
    count(bobTables(), counts.bobRefused, counts.bobTooLarge);
    return counts;
}

int NQSilenceLogUploader::releaseSetAside(SetAsideCounts* seen)
{
    // Every result table exists before the transaction (a statement on a
    // missing table would undo it).
    for (const RecordFactory& make : eobRecords())
        make();
    for (const RecordFactory& make : bobRecords())
        make();
    const SetAsideCounts counts = setAsideCounts();
    if (seen)
        *seen = counts;
    const int refused = counts.eobRefused + counts.bobRefused;
    const int tooLarge = counts.eobTooLarge + counts.bobTooLarge;
    if (refused == 0 && tooLarge == 0)
        return 0;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const bool refusedDue = refused > 0 && refusedRetryDue(retryValue(kRefusedTried), now);
    const std::optional<qint64> bound = retryValue(kTooLargeBound);
    const bool tooLargeDue = tooLarge > 0 && (!bound || *bound != recordFileBounds().maxTextBytes);
    if (!refusedDue && !tooLargeDue)
        return 0;
    int released = 0;
    const bool committed = NQDatabase::sharedInstance().transaction([&](NQSqlBatch& batch) {
        for (const QString& table : eobTables() + bobTables()) {
            if (refusedDue)
                released += std::max(0, batch.exec(QStringLiteral("update %1 set upload=%2 where upload=%3")
                                                       .arg(table)
                                                       .arg(NQUploadDelivery::UploadPending)
                                                       .arg(NQUploadDelivery::UploadRefused)));
            if (tooLargeDue)
                released += std::max(0, batch.exec(QStringLiteral("update %1 set upload=%2 where upload=%3")
                                                       .arg(table)
                                                       .arg(NQUploadDelivery::UploadPending)
                                                       .arg(NQUploadDelivery::UploadTooLarge)));
        }
        if (refusedDue)
            batch.exec(setRetryValueSql(), {kRefusedTried, QString::number(now)});
        return !batch.failed();
    });
    if (!committed) {
        qCWarning(lcReportUpload) << "report upload: set-aside rows could not be given another try yet";
        return 0;
    }
    qCInfo(lcReportUpload).noquote() << QStringLiteral("report upload: %1 set-aside rows go again in this run (%2)")
                             .arg(released)
                             .arg(refusedDue && tooLargeDue
                                      ? QStringLiteral("refused alone a day ago or more; too large under other file bounds")
                                      : refusedDue ? QStringLiteral("refused alone a day ago or more")
                                                   : QStringLiteral("too large under other file bounds"));
    return released;
}

void NQSilenceLogUploader::logSetAside(const RunState& run)
{
    // Counted again only when this run changed them: only the uploader sets
    // rows aside or gives them back (a clean-up that deletes some meanwhile
    // shows in the next run's line).
    const bool changed = run.released > 0 || run.setAsideRefused > 0 || run.setAsideTooLarge > 0 || !run.before;
    const SetAsideCounts c = changed ? setAsideCounts() : *run.before;
    const qint64 bytes = recordFileBounds().maxTextBytes;
    const auto part = [bytes](const QString& kind, int refused, int tooLarge) {
        if (refused == 0 && tooLarge == 0)
            return QStringLiteral("%1 none").arg(kind);
        QStringList why;
        if (refused > 0)
            why << QStringLiteral("%1 refused alone by the server while it took other %2 files").arg(refused).arg(kind);
        if (tooLarge > 0)
            why << QStringLiteral("%1 larger than a record file may be, %2 bytes").arg(tooLarge).arg(bytes);
        return QStringLiteral("%1 %2 (%3)").arg(kind).arg(refused + tooLarge).arg(why.join(QStringLiteral(", ")));
    };
    qCInfo(lcReportUpload).noquote() << QStringLiteral("report upload: %1 rows set aside: %2; %3; this run set aside %4 and gave %5 "
                                        "another try")
                             .arg(c.total())
                             .arg(part(QStringLiteral("EOB"), c.eobRefused, c.eobTooLarge),
                                  part(QStringLiteral("BOB"), c.bobRefused, c.bobTooLarge))
                             .arg(run.setAsideRefused + run.setAsideTooLarge)
                             .arg(run.released);
}

BusiMsgResult NQSilenceLogUploader::postRecordFile(const NQRecordFile& file)
{
    BusiMsgPost request;
    request.body = NQLogUploadBody::resultsBody(file.logClass(), file.fileName(), file.gzip());
    request.headers = NQLogUploadBody::resultsHeaders();
    request.timeoutMs = PostTimeoutMs;
    request.deadlineMs = postDeadlineMs(request.body.size());
    return post(request);
}

bool NQSilenceLogUploader::sendIndoorDataSSEob(const QString& planId)
{
    const NQRecordFile file = GetSSFileHeadStr(planId);
    if (file.delivery().isEmpty())
        return false; // no pending snapshot: nothing to post
    const QByteArray picture = pictureOf(indoorData());
    BusiMsgPost request;
    request.body = NQLogUploadBody::snapshotBody(file.gzip(), picture);
    request.headers = NQLogUploadBody::snapshotHeaders();
    request.timeoutMs = PostTimeoutMs;
    request.deadlineMs = postDeadlineMs(request.body.size());
    const BusiMsgResult r = post(request);
    if (!delivered(r)) {
        qCInfo(lcReportUpload) << "indoor upload: snapshot not delivered:" << failureOf(r);
        return false;
    }
    // The snapshot is sent; it is marked while it still holds what was sent.
    file.delivery().markSent();
    return true;
}

QByteArray NQSilenceLogUploader::pictureOf(const NQIndoorData& row)
{
    // A missing or unreadable picture gives an empty picture part.
    QImage image;
    const QString path = NQIndoorPlanClass::picturePath(row.imageDataUrl());
    if (!path.isEmpty())
        image.load(path);
    setIndoorImage(image);
    QByteArray png;
    if (!image.isNull()) {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    return png;
}

bool NQSilenceLogUploader::sendDoubleData(const QByteArray& body)
{
    const QString address = NQUtils::getDoubleUploadServerURL();
    if (address.isEmpty())
        return false;
    BusiMsgPost request;
    request.url = QUrl(address);
    request.body = body;
    request.headers = NQLogUploadBody::resultsHeaders();
    request.timeoutMs = PostTimeoutMs;
    request.deadlineMs = postDeadlineMs(request.body.size());
    return delivered(post(request));
}

BusiMsgResult NQSilenceLogUploader::post(const BusiMsgPost& request)
{
    BusiMsgResult failed;
    if (!QCoreApplication::instance()) {
        failed.error = QStringLiteral("no application object");
        return failed;
    }
    BusiMsgExchange exchange(request);
    QEventLoop loop;
    QObject::connect(&exchange, &BusiMsgExchange::finished, &loop, &QEventLoop::quit);
    {
        QMutexLocker lock(&m_mutex);
        if (m_stopping) {
            failed.error = QStringLiteral("the uploader is shut down");
            return failed;
        }
        // shutdown() ends the wait through a call queued to this thread.
        m_posts.append({&exchange, &loop});
    }
    exchange.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    {
        QMutexLocker lock(&m_mutex);
        m_posts.removeIf([&](const ActivePost& p) { return p.exchange == &exchange; });
    }
    BusiMsgResult r = exchange.result();
    if (!r.replied && r.error.isEmpty())
        r.error = QStringLiteral("post ended without a reply");
    return r;
}

// ---- marking ----

void NQSilenceLogUploader::settle(const NQUploadDelivery& delivery)
{
    const int marked = delivery.markSent(eobTables() + bobTables());
    // The marked pages go into the file now, on the uploader's thread (while
    // the next file is packed), not at some later single-row commit.
    NQDatabase::sharedInstance().checkpoint();
    QMutexLocker lock(&m_mutex);
    if (marked < 0) {
        // The store refused the marking: keep the rows for the next try.
        qCWarning(lcReportUpload) << "report upload: delivered rows could not be marked yet";
        m_delivered.merge(delivery);
        return;
    }
    m_markedRows += marked;
}

NQUploadDelivery NQSilenceLogUploader::deliveredRows() const
{
    QMutexLocker lock(&m_mutex);
    return m_delivered;
}

int NQSilenceLogUploader::setReportUploadFla()
{
    NQUploadDelivery leftOver;
    {
        QMutexLocker lock(&m_mutex);
        leftOver = m_delivered;
        m_delivered.clear();
    }
    if (!leftOver.isEmpty())
        settle(leftOver);
    QMutexLocker lock(&m_mutex);
    const int marked = m_markedRows;
    m_markedRows = 0;
    return marked;
}

int NQSilenceLogUploader::postDeadlineMs(qint64 bodyBytes) const
{
    QMutexLocker lock(&m_mutex);
    const qint64 ms = qint64(m_deadlineBaseMs) + qMax<qint64>(0, bodyBytes) / MinPostBytesPerSecond * 1000
                      + qMax<qint64>(0, bodyBytes) % MinPostBytesPerSecond * 1000 / MinPostBytesPerSecond;
    return int(qMin<qint64>(ms, qMax(PostDeadlineMaxMs, m_deadlineBaseMs)));
}

NQRecordFile::Bounds NQSilenceLogUploader::recordFileBounds() const
{
    QMutexLocker lock(&m_mutex);
    return {m_fileBytes, m_fileRows};
}

void NQSilenceLogUploader::setRecordFileBounds(qint64 maxTextBytes, int maxRows)
{
    QMutexLocker lock(&m_mutex);
    m_fileBytes = maxTextBytes > 0 ? maxTextBytes : DefaultRecordFileBytes;
    m_fileRows = maxRows > 0 ? maxRows : DefaultRecordFileRows;
}

void NQSilenceLogUploader::setPostDeadlineBaseMs(int ms)
{
    QMutexLocker lock(&m_mutex);
    m_deadlineBaseMs = ms > 0 ? ms : PostDeadlineBaseMs;
}

// ---- waiting and shutdown ----

bool NQSilenceLogUploader::waitForIdle(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        {
            QMutexLocker lock(&m_mutex);
            if (!m_resultsInFlight && !m_indoorInFlight)
                return true;
        }
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
}

void NQSilenceLogUploader::shutdown()
{
    std::thread results;
    std::thread indoor;
    {
        QMutexLocker lock(&m_mutex);
        m_stopping = true;
        // The call runs on the post's thread inside its wait, where both
        // objects live; it is dropped with the exchange when the post ended.
        for (const ActivePost& active : std::as_const(m_posts)) {
            BusiMsgExchange* exchange = active.exchange;
            QEventLoop* loop = active.loop;
            QMetaObject::invokeMethod(
                exchange,
                [exchange, loop] {
                    exchange->cancel();
                    loop->quit();
                },
                Qt::QueuedConnection);
        }
        results = std::move(m_resultsThread);
        indoor = std::move(m_indoorThread);
    }
    joinThread(results);
    joinThread(indoor);
}
