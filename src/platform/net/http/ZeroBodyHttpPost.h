// One plain-HTTP POST of a body of zero bytes whose reply is read and
// dropped: the rate tests' uploads, where each sent byte should cost as
// little as the kernel allows, and where the owner's thread (the window's)
// may be busy with work of its own. The connection is written and read on
// a thread of its own: one non-blocking socket and one poll; the owner's
// thread only starts and cancels it and hears of its progress. Stalls of
// the owner's thread therefore never hold the body back.
//
// The body is written from one buffer of zeros in large pieces, each
// wake-up topping up what the socket holds unsent to a bound of its own
// (UnsentBytesBound, TCP_NOTSENT_LOWAT): the segments then leave from the
// writes on the writer's thread rather than from the acknowledgements the
// kernel takes in on other processors, so that none overtakes another on a
// fast link. A peer that closes the connection never raises SIGPIPE.
//
// The request head is written as given; the reply is read through
// HttpReplyFraming (head, body framing, every bound), also while the body
// is still going out: a server may answer early. When the final reply head
// arrives, the writer notes whether the server had taken (acknowledged) the
// whole body by then (bodyTakenBeforeReply()), and writes no more of the
// body after a reply. The reply's body is dropped. Interim 1xx replies are
// skipped; any final status, a redirect too, ends the transfer as done
// once the reply is complete: what a status means is the listener's to
// judge.
//
// The name is looked up without blocking, on a thread that nobody waits
// for (HostLookup); every address is tried in turn, each but the last for
// at most AddressConnector::AttemptTimeoutMs. The time-out counts
// from the start and again from each sign of progress (body bytes taken by
// the kernel, reply bytes read): without one for idleTimeoutMs, the
// transfer fails as timed out.
//
// Once the whole body is handed over, the writer watches the kernel's count
// of acknowledged bytes until the peer has taken all of it and notes that
// moment (bodyLeftTime()): the body's own end, whenever the reply comes.
//
// The listener hears, on the owner's thread and in this order: that an
// address took the connection, that more of the body was handed over (at
// most every reportIntervalMs while the body goes out), the reply's head,
// then exactly one end (done or failed).
// Never from start(). After cancel() (or destruction) nothing more is
// reported and the writer's thread has ended (cancel() wakes it and joins
// it at once: no wait of the thread outlasts a wake-up); the listener may
// cancel or delete this object (by deleteLater()) from inside any call.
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
#include <optional>
#include <thread>

class ZeroBodyHttpPost : public QObject {
    Q_OBJECT
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        // An address took the connection (connectedTime()).
        virtual void zeroPostConnected(ZeroBodyHttpPost* post) {}
        // The final reply head; contentLength is -1 when none is announced.
        virtual void zeroPostHead(ZeroBodyHttpPost* post, int status, qint64 contentLength) = 0;
        // More of the body was handed to the kernel (handedBytes()).
        virtual void zeroPostSent(ZeroBodyHttpPost* post) = 0;
        virtual void zeroPostDone(ZeroBodyHttpPost* post) = 0;
        virtual void zeroPostFailed(ZeroBodyHttpPost* post, const QString& description, bool timedOut) = 0;
    };

    // The writer thread's name, as the system lists it.
    static constexpr const char* ThreadName = "plenvix-upload"; // at most 15 characters

    // The most of the body the kernel holds not yet sent: enough to keep a
    // link of tens of gigabits busy from one wake-up to the next, small
    // enough that the acknowledgements find little to send (on a fast veth
    // link a bound of 512 KiB already brought thousands of retransmitted
    // segments back).
    static constexpr qint64 UnsentBytesBound = 128 << 10;

    // Whether the address is one this class serves: http with a host.
    static bool canServe(const QUrl& url);
    // The bytes the peer has acknowledged on the TCP socket fd (the
    // request's head included), or -1 when the kernel does not say. This is
    // the kernel's count as it stands: it includes the SYN's sequence
    // number, and the FIN's once that is acknowledged.
    static qint64 acknowledgedBytes(int fd);
    // The data bytes the peer has acknowledged on the TCP socket fd: the
    // kernel's count without the SYN and the FIN, or -1 when it does not say.
    static qint64 acknowledgedDataBytes(int fd);

    explicit ZeroBodyHttpPost(Listener* listener, QObject* parent = nullptr);
    ~ZeroBodyHttpPost() override;

    // 0 or less: no time-out.
    void setIdleTimeoutMs(int ms) { m_idleMs = ms; }
    // The longest the listener waits to hear of handed body bytes.
    void setReportIntervalMs(int ms) { m_reportIntervalMs = ms; }

    // Connects to the url's host and port, writes head (the whole request
    // head, as given) and then bodyBytes zero bytes.
    void start(const QUrl& url, const QByteArray& head, qint64 bodyBytes);
    // Stops the transfer, joins the writer and closes the connection;
    // nothing more is reported.
    void cancel();

    // Started and neither ended nor cancelled.
    bool isRunning() const { return m_started && !m_ended; }
    // Whether the writer thread was started and not yet joined.
    bool hasWorker() const { return m_worker.joinable(); }
    // Whether an address took the connection (also after the end).
    bool hasConnected() const { return m_wasConnected.load(); }
    // The bound of one connection attempt among several addresses.
    void setAttemptTimeoutMs(int ms) { m_connector.setAttemptTimeoutMs(ms); }
    // The connected socket while the transfer runs; -1 before and after.
    // It stays open (and this descriptor names it) until cancel() or the
    // end: the owner may ask the kernel about it in between.
    int socketDescriptor() const { return !m_ended && m_connected.load() ? m_fd : -1; }
    qint64 headBytes() const { return m_head.size(); }
    qint64 bodyBytes() const { return m_bodyBytes; }
    // Body bytes the kernel has taken so far.
    qint64 handedBytes() const { return m_handed.load(std::memory_order_relaxed); }
    // Once the head was reported: whether the server had acknowledged the
    // whole body when its reply's head was read.
    bool bodyTakenBeforeReply() const { return m_takenAtHead; }
    // Once the end was reported: when the writer saw it (the owner's
    // thread may hear of it late).
    std::chrono::steady_clock::time_point endTime() const { return m_endTime; }
    // Once the connection was reported: when the address took it.
    std::chrono::steady_clock::time_point connectedTime() const { return m_connectedTime; }
    // When the peer had acknowledged the last body byte; nullopt while it
    // has not (or was not seen to).
    std::optional<std::chrono::steady_clock::time_point> bodyLeftTime() const
    {
        if (!m_bodyLeft.load())
            return std::nullopt;
        return m_bodyLeftTime;
    }

    // How the body went out: the system calls that handed body bytes over,
    // and the writer's wake-ups for writing.
    qint64 bodyCalls() const { return m_bodyCalls.load(std::memory_order_relaxed); }
    qint64 writeWakeUps() const { return m_writeWakeUps.load(std::memory_order_relaxed); }

private:
    using Clock = std::chrono::steady_clock;
    enum End : int { Running = 0, Done, Failed };
    using Wait = AddressConnector::Wait;

    void startWorker(const QList<QHostAddress>& addresses);
    // Sets the end (owner's thread, before the writer runs) and queues its report.
    void endEarly(const QString& description, bool timedOut);
    void deliver(bool withEnd);
    void joinWorker();
    void post();
    QString timedOutText() const;

    // The writer thread.
    void run(QList<QHostAddress> addresses);
    // Writes the head and tops the body up; false once the transfer has ended.
    bool send(int fd);
    // Reads what the reply has brought; false once the transfer has ended.
    bool receive(int fd);
    // Handles the framing's state; false once the transfer has ended.
    bool settle();
    // The server answered while the body was going out: its reply, if it
    // came whole, is the end; otherwise the write error is.
    void failWriting(int fd, int error);
    bool bodyAcknowledged(int fd) const;
    // Notes the moment the whole body is acknowledged, once it is; whether
    // it is by now.
    bool noteBodyLeft(int fd);
    void progressed();
    // Waits until fd has one of events (its events in revents), a stop or
    // the time-out, posting handed bytes that wait to be reported.
    // Waits within the idle bound and until (a connect attempt's own).
    Wait waitFor(int fd, short events, short* revents = nullptr, Clock::time_point until = Clock::time_point::max());
    void finish(End end, const QString& description = {}, bool timedOut = false);

    Listener* m_listener;
    int m_idleMs = 0;
    int m_reportIntervalMs = 100;
    bool m_started = false;
    bool m_ended = false;
    bool m_headReported = false;
    bool m_connectReported = false;
    qint64 m_reportedHanded = 0;
    QString m_host;
    quint16 m_port = 0;
    AddressConnector m_connector;
    QByteArray m_head;
    qint64 m_bodyBytes = 0;
    Clock::time_point m_startTime;
    std::thread m_worker;
    // The connection; opened by the writer, closed on the owner's thread
    // once the writer is joined.
    int m_fd = -1;

    // Between the writer and the owner's thread.
    std::atomic<bool> m_queued{false};
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_wasConnected{false};
    std::atomic<qint64> m_handed{0};
    std::atomic<qint64> m_bodyCalls{0};
    std::atomic<qint64> m_writeWakeUps{0};
    std::atomic<bool> m_headReady{false};
    std::atomic<int> m_end{Running};
    // Written before m_headReady or m_end is set; read after.
    int m_status = 0;
    qint64 m_contentLength = -1;
    bool m_takenAtHead = false;
    QString m_error;
    bool m_timedOut = false;
    Clock::time_point m_endTime;
    Clock::time_point m_connectedTime; // written before m_wasConnected
    std::atomic<bool> m_bodyLeft{false};
    Clock::time_point m_bodyLeftTime; // written before m_bodyLeft

    // The writer's own.
    qint64 m_headSent = 0;
    bool m_replied = false; // a final reply head arrived: no more body
    qint64 m_replyBytes = 0; // of the reply, head and body, read so far
    qint64 m_postedHanded = 0;
    qint64 m_ackedSeen = 0;
    Clock::time_point m_idleDeadline;
    Clock::time_point m_lastPost;
    HttpReplyFraming m_framing;
};
