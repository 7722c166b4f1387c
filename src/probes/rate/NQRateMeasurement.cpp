#include "probes/rate/NQRateMeasurement.h"

#include <QPointer>
#include <algorithm>

NQRateMeasurement::NQRateMeasurement(Options options, NQRateMeasurementDelegate* delegate, NQRateMeter::Clock clock)
    : m_options(std::move(options))
    , m_delegate(delegate)
    , m_meter(std::move(clock))
{
    m_secondTimer.setTimerType(Qt::PreciseTimer);
    m_secondTimer.setInterval(std::max(1, m_options.tickIntervalMs));
    connect(&m_secondTimer, &QTimer::timeout, this, &NQRateMeasurement::onTick);
}

NQRateMeasurement::~NQRateMeasurement()
{
    halt();
}

void NQRateMeasurement::start()
{
    if (m_state != State::Idle)
        return;
    m_state = State::Running;
    // The clock starts before the transfer can: a small body on a fast link
    // may be gone before this thread runs again, and its end, stamped where
    // the transfer ran, must not come before the start.
    m_meter.start();
    m_startedNs = m_meter.clockNs();
    if (m_options.direction == Direction::Upload) {
        m_totalDataSize = std::max(0, m_options.uploadSize);
        m_connection = NQHttpRateConnection::startUpload(m_options.url, m_options.requestTimeoutSeconds,
                                                         m_options.uploadSize, this);
    } else {
        m_connection = NQHttpRateConnection::startDownload(m_options.url, m_options.requestTimeoutSeconds, this);
    }
    m_secondTimer.start();
}

void NQRateMeasurement::halt()
{
    m_secondTimer.stop();
    if (m_connection)
        m_connection->cancel();
}

void NQRateMeasurement::cancel()
{
    if (m_state == State::Done)
        return;
    m_state = State::Done;
    halt();
}

void NQRateMeasurement::stop()
{
    stop(m_meter.clockNs());
}

void NQRateMeasurement::stop(qint64 atNs)
{
    if (m_state != State::Running)
        return;
    // Whatever ended it, a transfer that moved no body byte measured nothing.
    if (m_meter.recvDataSize() <= 0) {
        fail(nothingMovedText(m_connection && m_connection->hasConnected(), m_answered));
        return;
    }
    // An upload's body ended when its last byte was acknowledged; the wait
    // for the answer after it is not the transfer's.
    if (m_options.direction == Direction::Upload && m_connection) {
        const qint64 leftAgo = m_connection->bodyLeftNsAgo();
        if (leftAgo >= 0)
            atNs = std::min(atNs, m_meter.clockNs() - leftAgo);
    }
    m_state = State::Done;
    halt();
    const NQRateMeter::End end = m_meter.finish(atNs);
    if (m_delegate)
        m_delegate->rateMeasurementDidEnd(this, end);
}

void NQRateMeasurement::report(const QVariantMap& info)
{
    if (m_delegate)
        m_delegate->rateMeasurementInfo(this, info);
}

float NQRateMeasurement::progress() const
{
    if (m_totalDataSize <= 0)
        return 0.0f;
    return static_cast<float>(static_cast<double>(m_meter.recvDataSize()) / static_cast<double>(m_totalDataSize));
}

void NQRateMeasurement::onTick()
{
    if (m_state != State::Running)
        return;
    QPointer<NQRateMeasurement> self(this);
    // The bytes that arrived or left until now, so that the sample holds
    // them all. The window ends when the count was read, before it is
    // handed on to the session and its screen: time spent there belongs to
    // the next window, whose bytes are counted from the same moment.
    m_tickCountedAtNs = m_meter.clockNs();
    m_restarted = false;
    if (m_connection) {
        m_tickPolling = true;
        m_connection->poll();
        if (!self)
            return;
        m_tickPolling = false;
        if (m_state != State::Running)
            return;
    }
    // The connection was taken just now: the ticks count from there.
    if (m_restarted)
        return;
    const NQRateMeter::Tick tick = m_meter.tick(m_tickCountedAtNs);
    QVariantMap info{{QStringLiteral("avgSpeed"), tick.avgSpeed}, {QStringLiteral("speed"), tick.speed}};
    if (m_options.direction == Direction::Upload)
        info.insert(QStringLiteral("totalDataSize"), static_cast<float>(m_totalDataSize));
    report(info);
    if (!self || m_state != State::Running)
        return;
    if (tick.count < m_options.tickLimit)
        return;
    // The time limit ends a transfer that moved data as a normal end; one
    // that moved no byte of its body measured nothing (stop() says so).
    stop();
}

QString NQRateMeasurement::nothingMovedText(bool connected, bool answered)
{
    if (!connected)
        return NQHttpRateConnection::connectTimedOutText();
    return answered ? noDataText() : QStringLiteral("服务器无响应");
}

QString NQRateMeasurement::noDataText()
{
    return QStringLiteral("服务器未返回数据");
}

void NQRateMeasurement::rateConnectionDidConnect(NQHttpRateConnection* connection)
{
    if (m_state != State::Running || !connection || m_meter.recvDataSize() > 0)
        return;
    const qint64 ago = connection->connectedNsAgo();
    if (ago < 0)
        return;
    // The transfer's time starts where the connection was taken: the
    // lookup and the addresses that never answered are no part of it. The
    // ticks start again from here too.
    const qint64 now = m_meter.clockNs();
    m_meter.start(std::max(m_startedNs, now - ago));
    m_restarted = true;
    m_secondTimer.start();
}

void NQRateMeasurement::rateConnectionDidReceiveResponse(NQHttpRateConnection*, qint64 contentLength)
{
    if (m_state != State::Running)
        return;
    m_answered = true;
    if (m_options.direction != Direction::Download)
        return;
    m_totalDataSize = contentLength;
    report({{QStringLiteral("totalDataSize"), static_cast<float>(m_totalDataSize)}});
}

void NQRateMeasurement::rateConnectionDidReceiveData(NQHttpRateConnection*, qint64 length)
{
    if (m_state != State::Running || m_options.direction != Direction::Download)
        return;
    if (m_tickPolling) {
        m_tickCountedAtNs = m_meter.clockNs();
        m_tickPolling = false;
    }
    m_meter.addReceived(length);
    report({{QStringLiteral("progress"), progress()},
            {QStringLiteral("totalDownloadSizeLabel"), static_cast<double>(m_meter.recvDataSize())}});
}

void NQRateMeasurement::rateConnectionDidSendBodyData(NQHttpRateConnection*, qint64 bytesWritten, qint64, qint64)
{
    if (m_state != State::Running || m_options.direction != Direction::Upload)
        return;
    if (m_tickPolling) {
        m_tickCountedAtNs = m_meter.clockNs();
        m_tickPolling = false;
    }
    m_meter.addReceived(bytesWritten);
    report({{QStringLiteral("progress"), progress()},
            {QStringLiteral("totalDownloadSizeLabel"), static_cast<double>(m_meter.recvDataSize())},
            {QStringLiteral("totalDataSize"), static_cast<float>(m_totalDataSize)}});
}

void NQRateMeasurement::rateConnectionDidFinishLoading(NQHttpRateConnection* connection)
{
    // The transfer's own end, not the moment this thread heard of it.
    const qint64 now = m_meter.clockNs();
    stop(now - std::min(connection ? connection->endedNsAgo() : 0, std::max<qint64>(0, now)));
}

void NQRateMeasurement::rateConnectionDidFail(NQHttpRateConnection* connection, const QString& description)
{
    const bool timedOut = description == NQHttpRateConnection::timedOutText();
    // An upload whose whole body was acknowledged and whose answer did not
    // come in time ends as at the tick limit: normally, at the body's end.
    if (timedOut && m_options.direction == Direction::Upload && connection && connection->bodyLeftNsAgo() >= 0
        && m_meter.recvDataSize() > 0) {
        stop();
        return;
    }
    // The transfer's own time-out before any body byte moved says what the
    // tick limit would have said.
    if (m_meter.recvDataSize() == 0 && timedOut)
        fail(nothingMovedText(connection && connection->hasConnected(), m_answered));
    else
        fail(description);
}

void NQRateMeasurement::fail(const QString& description)
{
    if (m_state != State::Running)
        return;
    m_state = State::Done;
    halt();
    if (m_delegate)
        m_delegate->rateMeasurementDidFail(this, description);
}
