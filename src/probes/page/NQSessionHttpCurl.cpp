/*
 * Fetches one page through NQCurlClass and turns its result dictionary into a stored row and a
 * finish event. Control runs from runSession by timer to go, then to fetchStep, directly or after
 * a module load on a worker thread, and returns through NQCurlClassFinishDic to End and
 * saveResult. m_cancelled closes this chain and is set by a refusal as well as by a cancel, so the
 * steps test it on entry. saveResult and timeOutAction are two separate endings that build their
 * row with newReport.
 */
#include "probes/page/NQSessionHttpCurl.h"

#include "config/NQConfigTable.h"
#include "engine/NQCannotRun.h"
#include "platform/curl/CurlLibrary.h"
#include "reports/NQReportHttp.h"

#include <QTimer>

namespace {

// A null text would be stored as "(null)", so a missing one is made empty here.
QString textOr(const QString& text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

NQSessionHttpCurl::NQSessionHttpCurl(QObject* parent)
    : NQSessionClass(parent)
{
}

NQSessionHttpCurl::~NQSessionHttpCurl() = default;

void NQSessionHttpCurl::runSession(NQConfigRow config)
{
    NQSessionClass::runSession(config);
    if (config) {
        m_timeout = config->Timeout();
        m_urlDest = textOr(config->ownText(QStringLiteral("Dest")));
        m_urlDesName = textOr(config->DesName());
        m_itemId = config->ID();
    } else {
        // Clears the target of an earlier run, so that go() refuses the empty address instead of
        // fetching the old page.
        m_urlDest = m_urlDesName = QStringLiteral("");
    }
    m_cancelled = false;
    // The row is captured by copy because the step runs after this call has returned.
    QTimer::singleShot(FetchDelayMs, Qt::PreciseTimer, this, [this, config] { go(config); });
}

void NQSessionHttpCurl::cancelSession()
{
    // Set before the calls below, so a step reached while they run already finds the session
    // ended.
    m_cancelled = true;
    // A module load still under way ends by itself; its answer is dropped.
    m_moduleLoad.cancel();
    // Ends a running transfer at once; its result reaches nobody.
    if (m_curl)
        m_curl->stop();
    sendSessionCancel();
}

QString NQSessionHttpCurl::commentOf(const QString& rowComment)
{
    QString comment = textOr(rowComment);
    // "lab(null)" becomes "lab", and a text that is just "(null)" becomes empty.
    comment.remove(QStringLiteral("(null)"));
    return comment;
}

void NQSessionHttpCurl::go(const NQConfigRow& config)
{
    if (m_cancelled)
        return;
    // A fetch that cannot be tried measures nothing: no start, no row.
    if (!NQCurlClass::isUsableAddress(m_urlDest)) {
        refuse(NQCannotRun::missingAddress(m_urlDest));
        return;
    }
    // With the module already in the process the answer comes quickly enough for this thread, and
    // the fetch step follows within the same call.
    if (CurlLibrary::isLoaded()) {
        QString error;
        const bool loaded = CurlLibrary::available(&error); // a withheld module counts as missing
        fetchStep(config, loaded, error);
        return;
    }
    // The first page of the process loads libcurl's module, which reads
    // some two dozen libraries from the disk: on a thread of its own, before
    // anything is timed.
    m_moduleLoad.start<QString>(
        [] {
            // Runs on the worker thread and captures nothing, so it cannot touch the session.
            QString error;
            // The returned text doubles as the outcome, with empty meaning loaded. A failure
            // without a message therefore becomes "?", or it would be taken for success.
            return CurlLibrary::available(&error) ? QString() : (error.isEmpty() ? QStringLiteral("?") : error);
        },
        [this, config](const QString& error) { fetchStep(config, error.isEmpty(), error); });
}

void NQSessionHttpCurl::fetchStep(const NQConfigRow& config, bool moduleLoaded, const QString& moduleError)
{
    // Tested again because a cancel can arrive while the module is loading.
    if (m_cancelled)
        return;
    // Comes before the announcement, so a session refused here has sent no start event.
    if (!moduleLoaded) {
        refuse(NQCannotRun::missingModule(CurlLibrary::purpose(), moduleError));
        return;
    }
    const QVariantMap announce{
        {QStringLiteral("url"), m_urlDesName},
        {QStringLiteral("urlDest"), m_urlDest},
        {QStringLiteral("STATE"), QStringLiteral("3")},
    };
    sendSessionStart(announce);
    sendSessionInfo(announce);
    if (m_cancelled) // a receiver cancelled from inside an event
        return;

    // Replaces the fetch object of an earlier run. The delegate and the comment are set before the
    // transfer starts, since it then runs beside this thread.
    m_curl = std::make_unique<NQCurlClass>();
    m_curl->setDelegate(this);
    m_curl->setUAcomment(commentOf(config ? config->UAcomment() : QString()));
    // The transfer runs on a thread of its own; the result step follows on
    // this thread when it is over.
    m_curl->httpCurlInBackground(m_urlDest);
}

// Reached from the address check, from the module check and from a fetch that reports it could not
// run. In the last case the start and info events have already gone out, and the error event
// follows them.
void NQSessionHttpCurl::refuse(const QVariantMap& why)
{
    m_cancelled = true; // no later step runs
    QVariantMap info = why;
    info.insert(QStringLiteral("url"), m_urlDesName);
    sendSessionError(info);
}

void NQSessionHttpCurl::NQCurlClassFinishDic(NQCurlClass*, const QVariantMap& dic)
{
    // Sorted out first: such a dictionary describes something missing, not a failed fetch, and
    // must not become a row of zeros.
    if (NQCannotRun::is(dic)) {
        refuse(dic);
        return;
    }
    // The copy takes the target's name and is kept by the timer, because the end step runs long
    // after this callback has returned.
    QVariantMap copy = dic;
    copy.insert(QStringLiteral("url"), m_urlDesName);
    sendSessionInfo(copy);
    // A receiver may have cancelled from inside the info event; then no end step is scheduled.
    if (m_cancelled)
        return;
    QTimer::singleShot(EndDelayMs, Qt::PreciseTimer, this, [this, copy] { End(copy); });
}

void NQSessionHttpCurl::End(const QVariantMap& dic)
{
    if (m_cancelled)
        return;
    // Must precede saveResult(), as newReport() reads the end signal id as it stands at that
    // moment.
    onSessionFinish();
    saveResult(dic);
}

// Fills in what does not depend on the outcome. The row is shared because the finish event hands
// it on to the receivers after it is stored.
std::shared_ptr<NQReportHttp> NQSessionHttpCurl::newReport() const
{
    auto report = std::make_shared<NQReportHttp>();
    report->setIsSilence(isSilence());
    report->setWsno(0);
    report->setPlanId(0);
    report->setRecTime(startTime());
    report->setTaskId(taskId());
    report->setSessionId(sessionId());
    report->setTaskTypeId(m_itemId);
    report->setUpload(0);
    report->setDESNAME(m_urlDesName);
    report->setDESURL(m_urlDest);
    report->setBeginSignalId(beginSingnalDataId());
    report->setEndSignalId(endSingnalDataId());
    return report;
}

void NQSessionHttpCurl::saveResult(const QVariantMap& dic)
{
    const bool ok = dic.value(QStringLiteral("STATE")).toString() == QLatin1String("1");
    // After a failure each value is "0", whatever the dictionary holds. After a success a missing
    // key gives a null text.
    auto value = [&](const char* key) {
        return ok ? dic.value(QLatin1String(key)).toString() : QStringLiteral("0");
    };
    std::shared_ptr<NQReportHttp> report = newReport();
    // Absent after a failed fetch (stored as "(null)", as a missing text is).
    report->setDESIP(dic.contains(QStringLiteral("DESIP")) ? dic.value(QStringLiteral("DESIP")).toString() : QString());
    report->setSTATE(ok ? QStringLiteral("1") : QStringLiteral("0"));
    report->setPAGEDELAY(value("PAGEDELAY"));
    report->setPACKETDELAY(value("PACKETDELAY"));
    report->setPAGESIZE(value("PAGESIZE"));
    report->setRATE(value("RATE"));
    report->setDNSDELAY(value("DNSDELAY"));
    report->setCONNDELAY(value("CONNDELAY"));
    report->setSENDDELAY(value("SENDDELAY"));
    report->setRECVDELAY(value("RECVDELAY"));
    report->commit();

    // The result is extended in a copy, and after commit(), so receivers get a row that has
    // already been stored.
    QVariantMap finished = dic;
    finished.insert(QStringLiteral("Report"), QVariant::fromValue(report));
    sendSessionFinish(finished);
}

void NQSessionHttpCurl::timeOutAction()
{
    // Detached first, so that a fetch result arriving later does not add a second row and finish
    // event.
    if (m_curl)
        m_curl->setDelegate(nullptr);
    std::shared_ptr<NQReportHttp> report = newReport();
    // Empty rather than null, unlike the absent address in saveResult().
    report->setDESIP(QStringLiteral(""));
    report->setSTATE(QStringLiteral("0"));
    for (auto set : {&NQReportHttp::setPAGEDELAY, &NQReportHttp::setPACKETDELAY, &NQReportHttp::setPAGESIZE,
                     &NQReportHttp::setRATE, &NQReportHttp::setDNSDELAY, &NQReportHttp::setCONNDELAY,
                     &NQReportHttp::setSENDDELAY, &NQReportHttp::setRECVDELAY})
        ((*report).*set)(QStringLiteral("0"));
    report->commit();
    sendSessionFinish({{QStringLiteral("Report"), QVariant::fromValue(report)}});
}
