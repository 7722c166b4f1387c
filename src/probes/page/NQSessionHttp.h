// A second HTTP page probe, without libcurl: it first opens a TCP
// connection to port 80 of the target's host (QTcpSocket) to learn the
// server's address, then, 1.0 s later, times the page with Qt's HTTP client
// (QNetworkAccessManager): first byte (response headers) and whole page,
// from the moment the request started. It stores one Report_Http row with
// those two delays, the size, a rate and the address. Nothing in the
// application creates it; the page task uses NQSessionHttpCurl.
//
//   start   {"url": DesName, "urlDest": Dest} at once, and {"url"} when the
//           request starts
//   info    {"url"} when the request starts; then the result:
//           {"url", "result": "success", "delayFirst", "delayPage" (ms),
//           "pageSize"} or {"url", "result": "fail"}
//   finish  the result, 1.1 s after it, once the row is stored
//   cancel  no dictionary, at once; nothing after it
//
// Host: `Dest` without "http://", up to the first "/" (a port stays part of
// it, and such a host cannot be connected). A connection that fails or does
// not come up within the time-out ends the session as a failed fetch. The
// probe connection is closed as soon as the address is known. Time-outs:
// the row's `Timeout` in seconds (10 s when it is 0 or less) for the
// connection and for the request. Redirects are followed; an HTTP error
// status is a page like any other; a transfer error is a failure. Main
// thread only.
#pragma once

#include "engine/NQSessionClass.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QVariantMap>

class QNetworkAccessManager;
class QNetworkReply;
class QTcpSocket;

class NQSessionHttp : public NQSessionClass {
    Q_OBJECT
public:
    static constexpr int ProbePort = 80;
    static constexpr int DefaultTimeOutSeconds = 10;

    explicit NQSessionHttp(QObject* parent = nullptr);
    ~NQSessionHttp() override;

    void runSession(NQConfigRow config) override;
    void cancelSession() override;

    void go();
    void getIPBySocket();
    void fetchURL(const QString& address);
    void fetchEnd(const QVariantMap& dic);
    void saveResult(const QVariantMap& dic);

    int timeout() const { return m_timeout; }
    const QString& urlDest() const { return m_urlDest; }
    const QString& urlDesName() const { return m_urlDesName; }
    const QString& urlDestIP() const { return m_urlDestIP; }
    const QDateTime& sessionStartTime() const { return m_sessionStartTime; }
    const QDateTime& sessionStart() const { return m_sessionStart; }
    const QDateTime& sessionHeader() const { return m_sessionHeader; }
    const QDateTime& sessionEnd() const { return m_sessionEnd; }
    int sessionDataLength() const { return m_sessionDataLength; }

private:
    int timeOutMs() const;
    void socketConnected();
    void socketFailed();
    void requestStarted();
    void requestFinished();
    void failed();
    void dropSocket();
    void dropRequest();

    int m_timeout = 0;
    QString m_urlDest;
    QString m_urlDesName;
    QString m_urlDestIP;
    int m_itemId = 0;
    QDateTime m_sessionStartTime;
    QDateTime m_sessionStart;
    QDateTime m_sessionHeader;
    QDateTime m_sessionEnd;
    int m_sessionDataLength = 0;
    // The monotonic clock behind the delays, in microseconds from the start.
    QElapsedTimer m_startClock;
    qint64 m_headerUs = -1;
    qint64 m_endUs = -1;

    QTcpSocket* m_socket = nullptr;             // child of the session
    QNetworkAccessManager* m_network = nullptr; // child of the session
    QPointer<QNetworkReply> m_reply;
    bool m_cancelled = false;
    bool m_resultSent = false;
};
