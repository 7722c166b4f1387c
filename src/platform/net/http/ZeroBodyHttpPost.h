// One plain-HTTP POST of a body of zero bytes whose reply is read and
// dropped: the rate tests' uploads, where each sent byte should cost as
// little as the kernel allows. Everything runs on the owner's thread, driven
// by its event loop: one non-blocking socket watched by socket notifiers, no
// thread and no hand-off between threads.
//
// The body is written from one buffer of zeros in large pieces, each
// wake-up topping up what the socket holds unsent to a bound of its own
// (UnsentBytesBound, TCP_NOTSENT_LOWAT): the segments then leave from the
// writes on this thread rather than from the acknowledgements the kernel
// takes in on other processors, so that none overtakes another on a fast
// link. A peer that closes the connection never raises SIGPIPE.
//
// The request head is written as given; the reply is read through
// HttpReplyFraming (head, body framing, every bound), also while the body
// is still going out: a server may answer early. The reply's body is
// dropped. Interim 1xx replies are skipped; any final status, a redirect
// too, ends the transfer as done.
//
// The name is looked up without blocking, on a thread that nobody waits
// for (HostLookup); every address is
// tried in turn. The time-out counts from the start and again from each
// sign of progress (body bytes taken by the kernel, reply bytes read):
// without one for idleTimeoutMs, the transfer fails as timed out.
//
// The listener hears, in this order: the reply's head, then exactly one end
// (done or failed); between, at most every reportIntervalMs while the body
// goes out, that more of it was handed over. Never from start(). After
// cancel() (or destruction) nothing more is reported; the listener may
// cancel or delete this object (by deleteLater()) from inside any call.
#pragma once

#include "platform/net/http/HttpReplyFraming.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

class QSocketNotifier;

class ZeroBodyHttpPost : public QObject {
    Q_OBJECT
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        // The final reply head; contentLength is -1 when none is announced.
        virtual void zeroPostHead(ZeroBodyHttpPost* post, int status, qint64 contentLength) = 0;
        // More of the body was handed to the kernel (handedBytes()).
        virtual void zeroPostSent(ZeroBodyHttpPost* post) = 0;
        virtual void zeroPostDone(ZeroBodyHttpPost* post) = 0;
        virtual void zeroPostFailed(ZeroBodyHttpPost* post, const QString& description, bool timedOut) = 0;
    };

    // The most of the body the kernel holds not yet sent: enough to keep a
    // link of tens of gigabits busy from one wake-up to the next, small
    // enough that the acknowledgements find little to send (on a fast veth
    // link a bound of 512 KiB already brought thousands of retransmitted
    // segments back).
    static constexpr qint64 UnsentBytesBound = 128 << 10;
    // The most body bytes one wake-up hands over before the event loop runs.
    static constexpr qint64 MaxBytesPerWakeUp = 64 << 20;

    // Whether the address is one this class serves: http with a host.
    static bool canServe(const QUrl& url);

    explicit ZeroBodyHttpPost(Listener* listener, QObject* parent = nullptr);
    ~ZeroBodyHttpPost() override;

    // 0 or less: no time-out.
    void setIdleTimeoutMs(int ms) { m_idleMs = ms; }
    // The longest the listener waits to hear of handed body bytes.
    void setReportIntervalMs(int ms) { m_reportIntervalMs = ms; }

    // Connects to the url's host and port, writes head (the whole request
    // head, as given) and then bodyBytes zero bytes.
    void start(const QUrl& url, const QByteArray& head, qint64 bodyBytes);
    // Stops the transfer and closes the connection; nothing more is reported.
    void cancel();

    // Started and neither ended nor cancelled.
    bool isRunning() const { return m_started && !m_ended; }
    // The connected socket while the transfer runs; -1 before and after.
    int socketDescriptor() const { return m_connected ? m_fd : -1; }
    qint64 headBytes() const { return m_head.size(); }
    qint64 bodyBytes() const { return m_bodyBytes; }
    // Body bytes the kernel has taken so far.
    qint64 handedBytes() const { return m_handed; }

    // How the body went out: the system calls that handed body bytes over,
    // and the socket's wake-ups for writing.
    qint64 bodyCalls() const { return m_bodyCalls; }
    qint64 writeWakeUps() const { return m_writeWakeUps; }

private:
    void lookedUp(const QList<QHostAddress>& addresses);
    void connectNext();
    void onWritable();
    void onReadable();
    void onIdleTimer();
    // Writes what the socket takes now; false once the transfer has ended.
    bool send();
    bool sendBody(qint64 most);
    // Handles the framing's state; false once the transfer has ended.
    bool settle();
    void progressed();
    void reportSent(bool now);
    void fail(const QString& description, bool timedOut = false);
    // Fails from the event loop (never from start()).
    void failLater(const QString& description);
    void done();
    void closeSocket();
    QString timedOutText() const;

    Listener* m_listener;
    int m_idleMs = 0;
    int m_reportIntervalMs = 100;
    bool m_started = false;
    bool m_ended = false;
    bool m_connected = false;
    bool m_headReported = false;
    QString m_host;
    quint16 m_port = 0;
    int m_lookupId = -1;
    QList<QHostAddress> m_addresses;
    qsizetype m_nextAddress = 0;
    QString m_connectError;
    QByteArray m_head;
    qint64 m_headSent = 0;
    qint64 m_bodyBytes = 0;
    qint64 m_handed = 0;
    qint64 m_bodyCalls = 0;
    qint64 m_writeWakeUps = 0;
    int m_fd = -1;
    QSocketNotifier* m_writeNotifier = nullptr;
    QSocketNotifier* m_readNotifier = nullptr;
    QTimer m_idleTimer;
    qint64 m_lastProgressNs = 0;
    qint64 m_lastReportNs = 0;
    qint64 m_reportedHanded = 0;
    HttpReplyFraming m_framing;
};
