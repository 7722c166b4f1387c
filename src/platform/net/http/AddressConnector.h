// The connection set-up the plain-HTTP rate transfers share: the host name
// looked up without blocking (a literal address needs no lookup), bounded by
// a time-out on the owner's thread; then, on whatever thread runs the
// transfer, a non-blocking TCP connect to each looked-up address in turn
// until one accepts. Every address but the last has AttemptTimeoutMs to
// take the connection: an address that stays silent (its packets dropped)
// is left for the next one as a refusing one is, so a working address
// behind a silent one is reached; the last one is bounded by the
// transfer's own time-out. Its waits also end at once when stop() is
// called, from any thread: the transfer's loop uses the same wait for its
// socket.
//
// Nothing here assumes which thread does what: lookUp() and abortLookUp()
// belong to the thread of the context object, connect() and poll() to the
// caller's, stop() to any.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

class AddressConnector {
public:
    using Clock = std::chrono::steady_clock;
    enum class Wait { Ready, Stopped, TimedOut };
    // The text of a failed connect's error number.
    using ErrorText = QString (*)(int error);
    // How long one address of several has to take the connection before
    // the next is tried: a few round trips with the SYN sent again twice
    // (after 1 s and 3 s), well inside any rate test's time limit. Every
    // client that tries a name's addresses in turn bounds an attempt so.
    static constexpr int AttemptTimeoutMs = 3000;
    // The wait for one connect: until the socket is writable, a stop, or
    // the given moment (max(): the caller's own bound only).
    using WaitWritable = std::function<Wait(int fd, Clock::time_point attemptUntil)>;

    struct Connection {
        int fd = -1;               // the connected socket, or -1
        Wait wait = Wait::Ready;   // TimedOut or Stopped: a wait for the socket ended so
        QString error;             // why no address was connected ("" after a stop)
        bool timedOut() const { return wait == Wait::TimedOut; }
    };

    AddressConnector();
    ~AddressConnector();
    AddressConnector(const AddressConnector&) = delete;
    AddressConnector& operator=(const AddressConnector&) = delete;

    // Looks host up; found hears of its addresses (none when it is not
    // found) on context's thread, at once for a literal address. Without an
    // answer within timeoutMs (0 or less: no bound) the lookup is dropped and
    // timedOut is called instead.
    void lookUp(const QString& host, QObject* context, int timeoutMs,
                std::function<void(const QList<QHostAddress>&)> found, std::function<void()> timedOut);
    // Drops the answer of a lookup under way, and its time-out.
    void abortLookUp();

    // Makes the descriptor that stop() wakes; false (errno set) when it cannot.
    bool openWake();
    // Ends every wait, now and later.
    void stop();
    bool stopRequested() const { return m_stop.load(); }
    void closeWake();
    // Drops a lookup under way, ends every wait, joins worker when it runs
    // and closes the descriptor that stop() wakes.
    void stopAndJoin(std::thread& worker);

    // Connects to host's addresses in turn; waitWritable waits for the
    // socket's connect to end, within the caller's own bound and the
    // attempt's. An address that does not take the connection within
    // attemptTimeoutMs() is left for the next one (the last is bounded by
    // the caller alone). Stops at the first connected socket, at a stop or
    // at a time-out of the caller's bound (its error then timedOutText).
    // Without a connection the error is the last address's, or that host
    // has no usable address.
    Connection connect(const QString& host, const QList<QHostAddress>& addresses, quint16 port,
                       const WaitWritable& waitWritable, ErrorText errorText, const QString& timedOutText) const;
    // The bound of one attempt among several (AttemptTimeoutMs unless set).
    void setAttemptTimeoutMs(int ms) { m_attemptMs = ms; }
    int attemptTimeoutMs() const { return m_attemptMs; }

    // One wait until fd has one of events (its events in revents), a stop,
    // or until (Clock::time_point::max(): no bound). TimedOut also when the
    // wait was interrupted: the caller checks its bounds and waits again.
    Wait poll(int fd, short events, Clock::time_point until, short* revents = nullptr) const;

    // The transfer loop's wait: until fd has one of events, a stop, or
    // idleDeadline (TimedOut). Meanwhile, while unreported() holds, report()
    // is called at most every intervalMs (*lastReport is when it last was).
    Wait waitReporting(int fd, short events, Clock::time_point idleDeadline, Clock::time_point* lastReport,
                       int intervalMs, const std::function<bool()>& unreported, const std::function<void()>& report,
                       short* revents = nullptr) const;

private:
    int connectTo(const QHostAddress& address, quint16 port, const WaitWritable& waitWritable,
                  Clock::time_point attemptUntil, ErrorText errorText, Connection* connection) const;

    int m_lookupId = -1;
    QTimer m_lookupTimer;
    std::function<void()> m_lookupTimedOut;
    int m_wakeFd = -1;
    int m_attemptMs = AttemptTimeoutMs;
    std::atomic<bool> m_stop{false};
};
