// One HTTP rate measurement, as the download-rate, upload-rate and speed-test
// sessions share it: the transfer (a GET whose body is counted, or a POST of
// a zero-filled body counted as it is sent), a one-second tick that samples
// the bytes, and the end after the body is done or after a number of ticks.
// The session around it turns the ends into its events and its result row.
//
// Progress goes to the owner as the sessions' info dictionaries:
//   response        "totalDataSize" (float, bytes announced; 0 when none)
//   body bytes      "progress" (float, received / announced, 0 when nothing
//                   is announced), "totalDownloadSizeLabel" (bytes so far);
//                   an upload adds "totalDataSize" (float, the body size)
//   tick            "avgSpeed" (bytes per second since the start), "speed"
//                   (bytes during this tick); an upload adds "totalDataSize"
// Then exactly one of: the normal end (the whole response arrived, or the
// tick limit was reached, or stop(), with body bytes moved), the failure
// (the transport's error text; at any end with no body byte moved,
// nothingMovedText(): a transfer that never connected, never had an answer,
// or had an answer without a body byte measured nothing and is no success),
// or nothing after cancel().
//
// The measured time is the transfer's: the clock and the ticks start again
// at the moment an address took the connection (where the transfer says
// when), so addresses that never answered cost neither the average nor the
// transfer's ticks; until then the ticks count from start(), so a
// transfer that never connects still ends at its tick limit. A download's
// time ends with its last byte, an upload's with its last body byte
// acknowledged: the wait for the server's answer after the body is no
// transfer time. An upload whose whole body was acknowledged and whose
// answer does not come before the tick limit or the time-out ends normally
// at the body's end; an error status still fails it. The transfer and the ticks are stopped before
// the owner hears of an end, and the owner may cancel or stop the
// measurement from inside any report.
//
// Everything it reports comes on the thread that calls start(), normally
// the main one; the plain-HTTP transfers are read or written on threads of
// their own (NQHttpRateConnection), so a busy owner's thread neither holds
// the bytes back nor lengthens the measured time: a normal end counts to
// the moment the transfer ended, not to the moment this thread heard of it.
#pragma once

#include "probes/rate/NQHttpRateConnection.h"
#include "probes/rate/NQRateMeter.h"

#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <memory>

class NQRateMeasurement;

class NQRateMeasurementDelegate {
public:
    virtual ~NQRateMeasurementDelegate() = default;
    virtual void rateMeasurementInfo(NQRateMeasurement* measurement, const QVariantMap& info) {}
    virtual void rateMeasurementDidEnd(NQRateMeasurement* measurement, const NQRateMeter::End& end) {}
    virtual void rateMeasurementDidFail(NQRateMeasurement* measurement, const QString& description) {}
};

class NQRateMeasurement : public QObject, private NQHttpRateConnectionDelegate {
    Q_OBJECT
public:
    enum class Direction { Download, Upload };
    struct Options {
        Direction direction = Direction::Download;
        QUrl url;
        // The request's time-out (from the last progress); 0 or less: none.
        int requestTimeoutSeconds = 0;
        // The tick whose count reaches this ends the measurement normally
        // (so a limit of 1 or less ends it at the first tick).
        int tickLimit = 20;
        // The upload's body size in bytes.
        int uploadSize = 0;
        // Milliseconds between ticks; 1000 for every session.
        int tickIntervalMs = 1000;
    };

    NQRateMeasurement(Options options, NQRateMeasurementDelegate* delegate, NQRateMeter::Clock clock = {});
    ~NQRateMeasurement() override;

    // The failure text of a measurement that ended before any body byte
    // moved: no address took the connection ("连接服务器超时"), one did
    // and no answer came ("服务器无响应"), or the answer came without a
    // body byte (noDataText()).
    static QString nothingMovedText(bool connected, bool answered = false);
    static QString noDataText();

    // Starts the request, the clock and the ticks.
    void start();
    // Ends the measurement normally now (the tick limit does this).
    void stop();
    // The same, with the end at atNs on the meter's clock.
    void stop(qint64 atNs);
    // Stops the transfer and the ticks; nothing more is reported.
    void cancel();

    bool isRunning() const { return m_state == State::Running; }
    const Options& options() const { return m_options; }
    const NQRateMeter& meter() const { return m_meter; }
    // The transfer; null before start().
    const NQHttpRateConnection* connection() const { return m_connection.get(); }
    // The announced (download) or configured (upload) body size.
    qint64 totalDataSize() const { return m_totalDataSize; }

private:
    enum class State { Idle, Running, Done };

    void onTick();
    void halt();
    void fail(const QString& description);
    void report(const QVariantMap& info);
    float progress() const;

    void rateConnectionDidReceiveResponse(NQHttpRateConnection* connection, qint64 contentLength) override;
    void rateConnectionDidReceiveData(NQHttpRateConnection* connection, qint64 length) override;
    void rateConnectionDidSendBodyData(NQHttpRateConnection* connection, qint64 bytesWritten,
                                       qint64 totalBytesWritten, qint64 totalBytesExpectedToWrite) override;
    void rateConnectionDidConnect(NQHttpRateConnection* connection) override;
    void rateConnectionDidFinishLoading(NQHttpRateConnection* connection) override;
    void rateConnectionDidFail(NQHttpRateConnection* connection, const QString& description) override;

    Options m_options;
    NQRateMeasurementDelegate* m_delegate;
    NQRateMeter m_meter;
    State m_state = State::Idle;
    qint64 m_totalDataSize = 0;
    std::unique_ptr<NQHttpRateConnection> m_connection;
    QTimer m_secondTimer;
    // While a tick asks the connection for its count: the moment the count
    // was read (the first report of that count stamps it), which ends the
    // tick's window.
    bool m_tickPolling = false;
    qint64 m_tickCountedAtNs = 0;
    // start()'s moment on the meter's clock; the connection's start is
    // never before it.
    qint64 m_startedNs = 0;
    // The clock started again at the connection (during a tick's poll:
    // that tick samples nothing).
    bool m_restarted = false;
    // A response head arrived.
    bool m_answered = false;
};
