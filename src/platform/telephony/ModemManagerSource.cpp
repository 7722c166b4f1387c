#include "platform/telephony/ModemManagerSource.h"

#include "platform/dbus/SystemBus.h"
#include "platform/telephony/ModemManagerClient.h"

#include <QEventLoop>
#include <QTimer>

ModemManagerSource::ModemManagerSource(const QString& busAddress, int intervalMs, QObject* parent)
    : CellFeedSource(parent), m_busAddress(busAddress), m_intervalMs(qMax(100, intervalMs))
{
    qRegisterMetaType<CellReading>();
}

ModemManagerSource::~ModemManagerSource()
{
    stop();
}

void ModemManagerSource::start()
{
    if (m_thread.joinable())
        return;
    m_stopping = false;
    m_thread = std::thread([this] { run(); });
}

void ModemManagerSource::stop()
{
    if (!m_thread.joinable())
        return;
    m_stopping = true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_loop)
            QMetaObject::invokeMethod(m_loop, &QEventLoop::quit, Qt::QueuedConnection);
    }
    m_thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending.reset();
}

void ModemManagerSource::run()
{
    QEventLoop loop;
    ModemManagerClient client(SystemBus::connectionTo(m_busAddress), 2000, qMax(1, m_intervalMs / 1000));
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    std::optional<CellReading> last;
    auto poll = [&] {
        if (m_stopping) {
            loop.quit();
            return;
        }
        const CellReading r = client.read();
        m_access = !client.managerPresent() ? CellAccess::NoModemManager
            : client.modemPath().isEmpty()   ? CellAccess::NoModem
            : !client.tellsCells()           ? CellAccess::NoCellInfo
                                             : CellAccess::Reads;
        if (!last || !(*last == r)) {
            last = r;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_pending = r;
            }
            QMetaObject::invokeMethod(this, &ModemManagerSource::deliver, Qt::QueuedConnection);
        }
        timer.start(client.modemPath().isEmpty() ? kNoModemIntervalMs : m_intervalMs);
    };
    QObject::connect(&timer, &QTimer::timeout, &loop, poll);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_loop = &loop;
    }
    if (!m_stopping) {
        timer.start(0);
        loop.exec();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_loop = nullptr;
}

void ModemManagerSource::deliver()
{
    std::optional<CellReading> r;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        r.swap(m_pending);
    }
    if (r)
        emit reading(*r);
}
