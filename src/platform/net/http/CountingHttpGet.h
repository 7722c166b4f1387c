// One plain-HTTP GET whose response body is counted and dropped, read on a
// thread of its own: the rate tests' downloads, where each received byte
// should cost as little as the kernel allows. The worker reads the TCP
// socket straight into one reusable buffer (the body's known stretches are
// discarded in the kernel with MSG_TRUNC, without a copy at all), parses
// only the response head and the body's framing (Content-Length, chunked
// transfer coding, or the end of the connection) and adds the body bytes to
// a counter. The owner's thread hears of them in batches: a queued call at
// most every reportIntervalMs while bytes arrive, and drain() takes the
// count at once (a rate meter's tick calls it, so each sample holds every
// byte that arrived before it).
//
// The name is looked up without blocking the owner's thread, on a thread
// that nobody waits for (HostLookup); every address is tried in turn, each
// but the last for at most AddressConnector::AttemptTimeoutMs. The time-out
// counts from the start and again from each received byte: without one for
// idleTimeoutMs, the transfer fails as timed out. Interim 1xx replies are skipped. A
// redirect (3xx with a Location) is not followed: it ends as redirected,
// and the caller decides.
//
// The listener hears, on the owner's thread and in this order: that an
// address took the connection (connectedTime() says when), the head,
// the body bytes (any number of times), then exactly one end (done,
// failed or redirected). After cancel() (or destruction) nothing more is
// reported and the worker thread has ended; the listener may cancel or
// delete this object from inside any of its calls.
#pragma once

#include "platform/net/http/AddressConnector.h"
#include "platform/net/http/HttpReplyFraming.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <thread>


class CountingHttpGet : public QObject {
    Q_OBJECT
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        // An address took the connection (connectedTime()).
        virtual void countingGetConnected(CountingHttpGet* get) {}
        // The final response head; contentLength is -1 when none is announced.
        virtual void countingGetHead(CountingHttpGet* get, int status, qint64 contentLength) = 0;
        // Body bytes since the previous call.
        virtual void countingGetBody(CountingHttpGet* get, qint64 bytes) = 0;
        virtual void countingGetDone(CountingHttpGet* get) = 0;
        // A 3xx answer with a Location; nothing of it was reported.
        virtual void countingGetRedirected(CountingHttpGet* get) = 0;
        virtual void countingGetFailed(CountingHttpGet* get, const QString& description, bool timedOut) = 0;
    };

    // The worker thread's name, as the system lists it.
    static constexpr const char* ThreadName = "plenvix-httpget";

    // The failure text of a fault of the reply's framing.
    static QString faultText(HttpReplyFraming::Fault fault);

    // Whether the address is one this class serves: http with a host.
    static bool canServe(const QUrl& url);

    explicit CountingHttpGet(Listener* listener, QObject* parent = nullptr);
    ~CountingHttpGet() override;

    // 0 or less: no time-out.
    void setIdleTimeoutMs(int ms) { m_idleMs = ms; }
    // The longest a batch of counted bytes waits for the owner's thread.
    void setReportIntervalMs(int ms) { m_reportIntervalMs = ms; }

    // Connects to the url's host and port and sends request (the whole
    // request head, written as given). Nothing is reported from here.
    void start(const QUrl& url, const QByteArray& request);
    // Stops the transfer and joins the worker; nothing more is reported.
    void cancel();
    // Reports the head and the body bytes counted so far (not the end).
    void drain();
    // Started and neither ended nor cancelled.
    bool isRunning() const { return m_started && !m_ended && !m_cancelled; }
    // Whether the worker thread was started and not yet joined.
    bool hasWorker() const { return m_worker.joinable(); }
    // Whether an address took the connection (any thread may ask).
    bool hasConnected() const { return m_connected.load(); }
    // The bound of one connection attempt among several addresses.
    void setAttemptTimeoutMs(int ms) { m_connector.setAttemptTimeoutMs(ms); }
    // Once the end was reported: when the worker saw it (the owner's
    // thread may hear of it late).
    std::chrono::steady_clock::time_point endTime() const { return m_endTime; }
    // Once the connection was reported: when the address took it.
    std::chrono::steady_clock::time_point connectedTime() const { return m_connectedTime; }

private:
    using Clock = std::chrono::steady_clock;
    enum End : int { Running = 0, Done, Failed, Redirected };
    using Wait = AddressConnector::Wait;

    void startWorker(const QList<QHostAddress>& addresses, quint16 port, const QByteArray& request);
    void deliver(bool withEnd);
    // Sets the end (owner's thread, before the worker runs) and queues its report.
    void endEarly(End end, const QString& description, bool timedOut);

    // The worker thread.
    void run(QList<QHostAddress> addresses, quint16 port, QByteArray request);
    bool sendAll(int fd, const QByteArray& request);
    void receive(int fd);
    // Parses bytes in the head or the body's framing; false once the
    // transfer has ended.
    bool feed(const char* data, size_t length);
    // Ends the transfer once the framing has ended; false then.
    bool settle();
    void count(qint64 bytes);
    // Waits within the idle bound and until (a connect attempt's own).
    Wait waitFor(int fd, short events, Clock::time_point until = Clock::time_point::max());
    void post();
    // Sets the end; run() reports it once the connection is closed.
    void finish(End end, const QString& description = {}, bool timedOut = false);
    QString timedOutText() const;

    Listener* m_listener;
    int m_idleMs = 0;
    int m_reportIntervalMs = 10;
    bool m_started = false;
    bool m_cancelled = false;
    bool m_ended = false;
    bool m_headReported = false;
    bool m_connectReported = false;
    QString m_host;
    AddressConnector m_connector;
    Clock::time_point m_startTime;
    std::thread m_worker;

    // Between the worker and the owner's thread.
    std::atomic<bool> m_queued{false};
    std::atomic<qint64> m_bytes{0};
    std::atomic<bool> m_headReady{false};
    std::atomic<bool> m_connected{false};
    std::atomic<int> m_end{Running};
    // Written before m_headReady or m_end is set; read after.
    int m_status = 0;
    qint64 m_contentLength = -1;
    QString m_error;
    bool m_timedOut = false;
    Clock::time_point m_endTime;
    Clock::time_point m_connectedTime; // written before m_connected

    // The worker's own.
    Clock::time_point m_idleDeadline;
    Clock::time_point m_lastPost;
    bool m_unposted = false;
    bool m_truncate = true; // MSG_TRUNC discards body stretches
    HttpReplyFraming m_framing;
};
