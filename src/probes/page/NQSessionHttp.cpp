/*
 * Measures one page load as a chain of single-shot timers and Qt signals: runSession, go,
 * getIPBySocket, socketConnected, fetchURL, requestFinished, fetchEnd. A broken step goes to
 * failed() instead, and both outcomes meet again in fetchEnd, which stores the row before it sends
 * the finish event. m_socket and m_reply are set just while their step is in progress, so a null
 * pointer tells a late callback that the step is over. Cancelling does not stop the pending
 * timers; the steps test m_cancelled when they run.
 */
#include "probes/page/NQSessionHttp.h"

#include "config/NQConfigTable.h"
#include "probes/common/NQTargetHost.h"
#include "reports/NQReportHttp.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <climits>

namespace {

constexpr int kConnectedPauseMs = 1000;
constexpr int kResultPauseMs = 1100;
constexpr int kGoDelayMs = 10;

// Null and empty texts differ for isNull(), so a missing text is made an empty one before it
// reaches the events and the row.
QString textOr(const QString& text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

NQSessionHttp::NQSessionHttp(QObject* parent)
    : NQSessionClass(parent)
{
}

NQSessionHttp::~NQSessionHttp()
{
    // Must run while the session is still whole: both calls disconnect before they abort, so no
    // signal reaches a half-destroyed object.
    dropRequest();
    dropSocket();
}

int NQSessionHttp::timeOutMs() const
{
    // The cap keeps the product well inside an int: 30 gives 30000 ms, 5000 is cut to 3600 and
    // gives 3600000 ms, and 0 or a negative value gives 10000 ms.
    return (m_timeout > 0 ? qMin(m_timeout, 3600) : DefaultTimeOutSeconds) * 1000;
}

void NQSessionHttp::runSession(NQConfigRow config)
{
    NQSessionClass::runSession(config);
    // Without a row the fields keep the values they already hold.
    if (config) {
        m_timeout = config->Timeout();
        m_urlDest = textOr(config->ownText(QStringLiteral("Dest")));
        m_urlDesName = textOr(config->DesName());
        m_itemId = config->ID();
    }
    // Both flags are cleared before the first event goes out. Clearing them later would undo a
    // cancel made by a receiver of that event.
    m_cancelled = false;
    m_resultSent = false;
    sendSessionStart({{QStringLiteral("url"), m_urlDesName}, {QStringLiteral("urlDest"), m_urlDest}});
    go();
}

void NQSessionHttp::go()
{
    // With the session as context the timer dies with it.
    QTimer::singleShot(kGoDelayMs, Qt::PreciseTimer, this, [this] { getIPBySocket(); });
}

void NQSessionHttp::getIPBySocket()
{
    if (m_cancelled)
        return;
    // A second call replaces the first connection, so at most one probe socket is current.
    dropSocket();
    m_socket = new QTcpSocket(this);
    connect(m_socket, &QTcpSocket::connected, this, &NQSessionHttp::socketConnected);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &NQSessionHttp::socketFailed);
    // The connection has the request's time-out too.
    QTimer::singleShot(timeOutMs(), Qt::PreciseTimer, m_socket, [this] { socketFailed(); });
    // Started last, when the signals and the time-out are in place. The time-out has the socket as
    // its context, so it vanishes with the socket and cannot end a later step.
    m_socket->connectToHost(NQTargetHost::hostOfDest(m_urlDest), ProbePort);
}

void NQSessionHttp::socketConnected()
{
    if (!m_socket)
        return;
    // Has to be read before dropSocket(), because an aborted socket no longer knows its peer.
    m_urlDestIP = m_socket->peerAddress().toString();
    // Only the address was wanted.
    dropSocket();
    QTimer::singleShot(kConnectedPauseMs, Qt::PreciseTimer, this, [this] { fetchURL(m_urlDest); });
}

void NQSessionHttp::socketFailed()
{
    // An error and the time-out both lead here. Whichever comes first clears m_socket, so the
    // other one cannot report a second failure.
    if (!m_socket || m_cancelled)
        return;
    dropSocket();
    failed();
}

void NQSessionHttp::fetchURL(const QString& address)
{
    if (m_cancelled)
        return;
    m_sessionStartTime = QDateTime::currentDateTime();
    m_sessionDataLength = 0;
    // -1 means not reached yet; requestFinished() relies on it to see that no headers were noted.
    m_headerUs = m_endUs = -1;
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request{QUrl(address)};
    // Qt counts this limit from the last bytes transferred, so a page that keeps delivering may
    // take longer in total.
    request.setTransferTimeout(timeOutMs());
    // Follows redirects from http to https but not from https back to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // The signals can be connected after get() because the reply delivers them from the event
    // loop, which does not run before requestStarted() has started the clock.
    m_reply = m_network->get(request);
    QNetworkReply* reply = m_reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        // Each emission overwrites the values before it, so the last headers seen give the
        // first-byte delay.
        m_sessionHeader = QDateTime::currentDateTime();
        m_headerUs = m_startClock.nsecsElapsed() / 1000;
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        // The body is counted, not kept.
        const qint64 n = reply->skip(reply->bytesAvailable());
        // skip() returns -1 on an error, which must not lower the count. The sum is made in 64
        // bits and held at INT_MAX: 2147483000 plus 1000 gives 2147483647.
        if (n > 0)
            m_sessionDataLength = int(qMin<qint64>(qint64(m_sessionDataLength) + n, INT_MAX));
    });
    connect(reply, &QNetworkReply::finished, this, &NQSessionHttp::requestFinished);
    requestStarted();
}

void NQSessionHttp::requestStarted()
{
    if (m_cancelled || !m_reply)
        return;
    const QVariantMap url{{QStringLiteral("url"), m_urlDesName}};
    m_sessionStart = QDateTime::currentDateTime();
    // Started ahead of the events, so the time receivers spend in them cannot move the zero point
    // of the delays.
    m_startClock.start();
    sendSessionStart(url);
    sendSessionInfo(url);
}

void NQSessionHttp::requestFinished()
{
    if (m_cancelled || m_resultSent || !m_reply)
        return;
    m_sessionEnd = QDateTime::currentDateTime();
    // Taken before the reply is examined, so that work is not part of the page time.
    m_endUs = m_startClock.nsecsElapsed() / 1000;
    // A page came when the server answered with a status, an error status
    // included; anything that broke the transfer is a failure.
    const QNetworkReply::NetworkError error = m_reply->error();
    // Qt groups its error codes by kind, so two ranges cover the HTTP statuses: 404 falls in the
    // content range and 500 in the server range. A transfer cut by the time-out is in neither, and
    // fails even if its status had already arrived.
    const bool answered = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()
        && (error == QNetworkReply::NoError
            || (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
            || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError));
    if (!answered) {
        dropRequest();
        failed();
        return;
    }
    // With no headers noted, the first-byte delay equals the page delay.
    const qint64 headerUs = m_headerUs >= 0 ? m_headerUs : m_endUs;
    const QVariantMap dic{
        {QStringLiteral("url"), m_urlDesName},
        {QStringLiteral("result"), QStringLiteral("success")},
        {QStringLiteral("delayFirst"), QString::asprintf("%.0f", double(headerUs) / 1000.0)},
        {QStringLiteral("delayPage"), QString::asprintf("%.0f", double(m_endUs) / 1000.0)},
        {QStringLiteral("pageSize"), QString::asprintf("%d", m_sessionDataLength)},
    };
    // Set before the event, so neither a repeated finish nor failed() can report a second result.
    m_resultSent = true;
    sendSessionInfo(dic);
    // The dictionary is captured by copy, so the end step needs nothing from the reply.
    QTimer::singleShot(kResultPauseMs, Qt::PreciseTimer, this, [this, dic] { fetchEnd(dic); });
}

void NQSessionHttp::failed()
{
    // The first result wins; a failure after it is ignored.
    if (m_resultSent)
        return;
    m_resultSent = true;
    const QVariantMap dic{{QStringLiteral("url"), m_urlDesName}, {QStringLiteral("result"), QStringLiteral("fail")}};
    sendSessionInfo(dic);
    QTimer::singleShot(kResultPauseMs, Qt::PreciseTimer, this, [this, dic] { fetchEnd(dic); });
}

void NQSessionHttp::fetchEnd(const QVariantMap& dic)
{
    if (m_cancelled)
        return;
    dropRequest();
    // Comes before saveResult(), which reads the end signal id for the row.
    onSessionFinish();
    saveResult(dic);
    sendSessionFinish(dic);
}

void NQSessionHttp::saveResult(const QVariantMap& dic)
{
    NQReportHttp report;
    report.setIsSilence(isSilence());
    report.setWsno(0);
    report.setRecTime(startTime());
    report.setPlanId(0);
    report.setTaskId(taskId());
    report.setTaskTypeId(m_itemId);
    report.setSessionId(sessionId());
    report.setUpload(0);
    report.setDESNAME(m_urlDesName);
    report.setDESURL(m_urlDest);
    report.setDESIP(m_urlDestIP);
    if (dic.value(QStringLiteral("result")).toString() == QLatin1String("success")) {
        const QString page = dic.value(QStringLiteral("delayPage")).toString();
        const QString size = dic.value(QStringLiteral("pageSize")).toString();
        // The rate is worked out from the rounded texts: 50000 bytes in "250" ms give 200000.0. A
        // page under half a millisecond has the text "0" and takes the zero branch.
        const float pageMs = page.toFloat();
        // Bytes per second; a page timed at 0 ms has no rate.
        const float rate = pageMs > 0 ? size.toFloat() * 1000.0f / pageMs : 0.0f;
        report.setSTATE(QStringLiteral("1"));
        report.setPAGEDELAY(page);
        report.setPACKETDELAY(dic.value(QStringLiteral("delayFirst")).toString());
        report.setPAGESIZE(size);
        report.setRATE(QString::asprintf("%.1f", double(rate)));
    } else {
        // The five setters share one signature, so a list of member pointers can write the same
        // "0" through each.
        for (auto set : {&NQReportHttp::setSTATE, &NQReportHttp::setPAGEDELAY, &NQReportHttp::setPACKETDELAY,
                         &NQReportHttp::setPAGESIZE, &NQReportHttp::setRATE})
            (report.*set)(QStringLiteral("0"));
    }
    report.setAIRDELAY(QStringLiteral("10"));
    report.setBeginSignalId(beginSingnalDataId());
    report.setEndSignalId(endSingnalDataId());
    report.commit();
}

void NQSessionHttp::cancelSession()
{
    // Set first, so a step that runs during or after this call finds the session ended.
    m_cancelled = true;
    dropRequest();
    dropSocket();
    sendSessionCancel();
}

void NQSessionHttp::dropSocket()
{
    if (!m_socket)
        return;
    // The member is cleared and the signals are cut before abort(), which may emit at once and
    // would otherwise re-enter the session. Deletion is deferred because this can run inside one
    // of the socket's own signals.
    QTcpSocket* socket = m_socket;
    m_socket = nullptr;
    disconnect(socket, nullptr, this, nullptr);
    socket->abort();
    socket->deleteLater();
}

void NQSessionHttp::dropRequest()
{
    if (!m_reply)
        return;
    // Same order as in dropSocket(), and needed here because abort() makes a running reply emit
    // finished, which would lead straight back into requestFinished().
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
}
