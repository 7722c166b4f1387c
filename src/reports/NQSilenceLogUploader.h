// The report uploader: sends the stored results to the test server and
// tells one listener (LogUploaderDelegate) how it went. One per process.
//
// A results run (start) packs the pending rows (upload=0) of the result
// tables into gzip record files of two kinds, EOB (complaints, feedback,
// scores, plan runs) and BOB (test results and coverage samples; with the
// RCITY line while the home location is unsent), each posted in its own
// multipart LogUploadRequest; BOB goes only after EOB was delivered or
// refused. Every file holds the header lines of its kind and at most
// recordFileBounds() of rows: 8 MiB of text (inflated) and 50,000 rows by
// default, so a backlog of any size goes out in as many files as needed,
// one after the other, each marked as soon as it was delivered. A row whose
// line alone is larger than a file may be is set aside (upload=2, kept in
// the database) with a log line, so it never holds up the rows after it.
//
// A post counts as delivered when the reply has a successful HTTP status
// (2xx) and its text contains "200". A refusal (a 4xx status other than 408
// and 429) is not retried unchanged: the refused file's rows go again in
// files of half as many rows, down to one row. Refusals are judged per kind
// of file: a row refused alone is set aside (upload=3) only once another
// file of the same kind (EOB or BOB) was delivered in the same run, which
// shows that the server takes that kind of file and refuses that row. A
// delivered EOB file proves nothing about BOB files (a gateway may refuse
// one kind, a server may fail on one kind only), so while no file of its
// own kind was delivered the row stays pending. A step stops after
// MaxRowsRefusedAlone such rows without a delivery of its kind, or
// MaxRefusalsPerStep refusals in all: the rows stay pending for the next
// run. Any other failure (no reply, 5xx, no "200") ends the run as before,
// and the next run sends the same rows again.
//
// Set-aside rows are not kept out for ever. Rows refused alone (upload=3)
// go again, as pending rows, in the first run at least a day
// (SetAsideRetryMs) after their last such try, so a row the server keeps
// refusing costs at most one try a day; rows too large for a file
// (upload=2) go again in the first run whose file bounds differ from those
// under which they were set aside. A retried row that is delivered is
// marked sent like any other; one refused again is set aside again. When
// each was last retried, and under which bound rows were found too large,
// is kept in the database (table Upload_Retry). Each results run logs one
// line: how many rows are set aside, of which kind, and why.
//
// A post fails after 15 seconds without progress, and also when it has not
// ended by its deadline: 60 seconds plus one second per 8 KiB of body (a
// link slower than 64 kbit/s cannot finish), at most 180 seconds whatever
// the body, so a peer that trickles its reply cannot hold the uploader. An
// indoor run (startWithPlanID) posts the pending snapshots of one indoor
// plan, one request per snapshot with its picture, and marks each snapshot
// as sent once its post was delivered; a snapshot that fails three posts
// in a row ends the run.
//
// Record files are packed as their rows are read, a page at a time, so an
// upload of any backlog holds only one file's packed bytes and a page of
// rows, and the next file (when there are more rows) meanwhile: it is
// packed on a helper thread while the last one is posted and marked, and
// used once that one was delivered (else dropped and packed again).
//
// Marking: each record file remembers its rows (id and a digest of the row
// as it was read for its line). As soon as a file was delivered the
// uploader marks exactly those rows as sent, in one transaction, only while
// a row still holds what was sent, and the task runs whose results all went
// out; a row committed while an upload runs is sent by the next run. So an
// EOB file that was delivered stays sent when its BOB file then fails, and
// nothing delivered goes out twice. setReportUploadFla() retries a marking
// the store refused and tells how many rows were marked since its last
// call. The home location counts as sent only once its BOB file was
// delivered; the uploader records that itself.
//
// Threads: start() and startWithPlanID() return at once; each run has its
// own worker thread, joined before the next run of its kind and at
// shutdown (which also ends a post in flight). Every public operation may
// be called from any thread.
#pragma once

#include "core/BusiMsgExchange.h"
#include "reports/LogUploaderDelegate.h"
#include "reports/NQIndoorData.h"
#include "reports/NQRecordFile.h"

#include <QByteArray>
#include <QImage>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class BusiMsgExchange;
class QEventLoop;

class NQSilenceLogUploader {
public:
    static constexpr int PostTimeoutMs = 15000;
    // The whole post must end within the base plus one second for every
    // MinPostBytesPerSecond bytes of its body.
    static constexpr int PostDeadlineBaseMs = 60000;
    static constexpr int MinPostBytesPerSecond = 8192;
    // ... and at most this long whatever the body's size.
    static constexpr int PostDeadlineMaxMs = 180000;
    // The default bounds of one record file: text bytes (inflated) and rows.
    static constexpr qint64 DefaultRecordFileBytes = 8 * 1024 * 1024;
    static constexpr int DefaultRecordFileRows = 50000;
    // A step ends, leaving its rows pending, after this many rows refused
    // alone while no file was delivered, or this many refusals in all.
    static constexpr int MaxRowsRefusedAlone = 3;
    static constexpr int MaxRefusalsPerStep = 64;
    static constexpr int MaxPostsPerSnapshot = 3;
    // Rows refused alone go again at most this often.
    static constexpr qint64 SetAsideRetryMs = 24LL * 3600 * 1000;
    // The table that keeps when set-aside rows were last retried.
    static constexpr const char* RetryTable = "Upload_Retry";

    // The one uploader; the first use also makes it the registration upload
    // that a new home location starts (NQUtils).
    static NQSilenceLogUploader& sharedInstance();
    // Makes a new home location start a registration upload on the shared
    // uploader (registration mode, then start()); sharedInstance() does it
    // when it creates the uploader.
    static void installAsRegistrationUpload();

    // Starts a results run; false (and no event at all) while one is in
    // flight, isUploading() is set, or after shutdown.
    bool start();
    // Starts an indoor run for the indoor_plan row with that id; false while
    // another indoor run is in flight or after shutdown.
    bool startWithPlanID(int planId);

    // Whether any result table has a pending row.
    bool hasUnUploadReport();
    // Pending rows of the EOB tables (Feedback_Report, Feedback0_Report,
    // Score_Report, plan_config).
    bool getEobCnt();
    // Pending rows of the BOB tables and plan_config.
    bool getBobCnt();
    // Pending snapshots of an indoor plan (its id as text).
    int getSSBobCnt(const QString& planId);

    // Settles the marking of delivered rows (see above): retries rows the
    // store refused to mark and returns how many rows were marked as sent
    // since the last call. The listeners call it after onLogUploadSuccess.
    int setReportUploadFla();
    // Rows delivered and not yet marked (tests, diagnostics).
    NQUploadDelivery deliveredRows() const;
    // The overall deadline of a post with a body of that size.
    int postDeadlineMs(qint64 bodyBytes) const;
    // Replaces the deadline's base (tests shorten it); 0 restores the default.
    void setPostDeadlineBaseMs(int ms);
    // The bounds of one record file; 0 restores a default.
    NQRecordFile::Bounds recordFileBounds() const;
    void setRecordFileBounds(qint64 maxTextBytes, int maxRows);

    std::shared_ptr<LogUploaderDelegate> delegate() const;
    // The listener is kept alive by the uploader until another replaces it.
    void setDelegate(std::shared_ptr<LogUploaderDelegate> delegate);
    // Registration mode: both files are posted even without pending rows.
    bool isRegist() const;
    void setIsRegist(bool on);
    // True while a results run is in flight or a caller set the flag; a
    // caller's NO does not end a run in flight.
    bool isUploading() const;
    void setIsUploading(bool on);
    // The snapshot row and picture of the last indoor post.
    NQIndoorData indoorData() const;
    void setIndoorData(const NQIndoorData& data);
    QImage indoorImage() const;
    void setIndoorImage(const QImage& image);

    // The steps of the runs (worker thread; usable directly in tests): true
    // when every file of the step was delivered.
    bool sendEob();
    bool sendBob();
    // One post of the plan's first pending snapshot; marks it when delivered.
    bool sendIndoorDataSSEob(const QString& planId);
    // The first record file of each kind, within the bounds.
    NQRecordFile GetEobFileHeadStr();
    NQRecordFile GetBobFileHeadStr();
    NQRecordFile GetSSFileHeadStr(const QString& planId);
    // Posts a prepared body to the second upload address like an EOB post;
    // false when no second address is set.
    bool sendDoubleData(const QByteArray& body);

    // Waits until no run is in flight; false when the bound passed.
    bool waitForIdle(int timeoutMs);
    // Ends the post in flight, joins the workers and refuses new runs.
    // Runs by itself when the application object goes away.
    void shutdown();

    // Rows set aside now, per kind of file and reason.
    struct SetAsideCounts {
        int eobRefused = 0;
        int eobTooLarge = 0;
        int bobRefused = 0;
        int bobTooLarge = 0;
        int total() const { return eobRefused + eobTooLarge + bobRefused + bobTooLarge; }
    };
    SetAsideCounts setAsideCounts();
    // Gives the set-aside rows that are due another try back to the pending
    // rows (see above); returns how many, and what it counted before when
    // asked. Each results run starts with it.
    int releaseSetAside(SetAsideCounts* seen = nullptr);

    // The result tables of each file, in file order.
    static const QStringList& eobTables();
    static const QStringList& bobTables();

    NQSilenceLogUploader(const NQSilenceLogUploader&) = delete;
    NQSilenceLogUploader& operator=(const NQSilenceLogUploader&) = delete;

private:
    NQSilenceLogUploader();
    ~NQSilenceLogUploader();

    enum class Kind { Eob, Bob };
    enum class Step { Delivered, Refused, Failed };
    // What one run did with set-aside rows, for its log line.
    struct RunState {
        int setAsideRefused = 0;
        int setAsideTooLarge = 0;
        int released = 0;
        std::optional<SetAsideCounts> before; // as the run found them
    };

    void runResults();
    void runIndoor(int planId);
    // One step: every pending row of the kind, in as many files as needed.
    Step sendResults(Kind kind, RunState& run);
    // A file of the kind: its header lines, then rows from the cursors on.
    NQRecordFile composeResults(Kind kind, std::vector<NQRecordFile::TableCursor>& cursors,
                                const NQRecordFile::Bounds& bounds);
    // Sets rows aside (UploadRefused, UploadTooLarge) and remembers when or
    // under which bound; returns how many rows it set aside.
    int setAside(const NQUploadDelivery& rows, int flag, qint64 maxTextBytes);
    void logSetAside(const RunState& run);
    // One synchronous post that shutdown() can end.
    BusiMsgResult post(const BusiMsgPost& request);
    BusiMsgResult postRecordFile(const NQRecordFile& file);
    // Marks a delivered file's rows; keeps them for a retry when the store refuses.
    void settle(const NQUploadDelivery& delivery);
    QByteArray pictureOf(const NQIndoorData& row);

    mutable QMutex m_mutex;
    std::shared_ptr<LogUploaderDelegate> m_delegate;
    bool m_isRegist = false;
    bool m_uploadingFlag = false;
    bool m_resultsInFlight = false;
    bool m_indoorInFlight = false;
    bool m_stopping = false;
    NQIndoorData m_indoorData;
    QImage m_indoorImage;
    NQUploadDelivery m_delivered; // delivered, not yet marked
    int m_markedRows = 0;
    int m_deadlineBaseMs = PostDeadlineBaseMs;
    qint64 m_fileBytes = DefaultRecordFileBytes;
    int m_fileRows = DefaultRecordFileRows;
    std::thread m_resultsThread;
    std::thread m_indoorThread;
    struct ActivePost {
        BusiMsgExchange* exchange;
        QEventLoop* loop;
    };
    QList<ActivePost> m_posts; // posts in flight, for shutdown
};
