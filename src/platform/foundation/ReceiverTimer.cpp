#include "platform/foundation/ReceiverTimer.h"

#include <QMetaObject>
#include <QMutex>
#include <QThread>
#include <QTimer>
#include <atomic>

struct ReceiverTimer::State {
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};
    // The live timer and its thread; the timer is only dereferenced on that
    // thread, where it also dies, so a reader there cannot race its deletion.
    QMutex mutex;
    QTimer* timer = nullptr;
    QThread* thread = nullptr;
};

namespace {
// Marks the state finished when the queued creation is dropped because its
// receiver died first (the lambda holding it is destroyed without running).
struct CreationGuard {
    std::shared_ptr<ReceiverTimer::State> state;
    bool created = false;
    ~CreationGuard()
    {
        if (!created)
            state->finished.store(true);
    }
};
}

ReceiverTimer ReceiverTimer::singleShot(QObject* receiver, int delayMs, std::function<void()> fn)
{
    return schedule(receiver, delayMs, false, std::move(fn));
}

ReceiverTimer ReceiverTimer::repeating(QObject* receiver, int intervalMs, std::function<void()> fn)
{
    return schedule(receiver, intervalMs, true, std::move(fn));
}

ReceiverTimer ReceiverTimer::schedule(QObject* receiver, int ms, bool repeat, std::function<void()> fn)
{
    ReceiverTimer handle;
    handle.m_state = std::make_shared<State>();
    if (!receiver || !fn) {
        handle.m_state->finished.store(true);
        return handle;
    }
    auto state = handle.m_state;
    auto guard = std::make_shared<CreationGuard>();
    guard->state = state;

    // Runs on the receiver's thread: the timer is the receiver's child, so
    // it is destroyed, and stops, together with the receiver.
    auto create = [receiver, ms, repeat, fn = std::move(fn), state, guard]() {
        guard->created = true;
        if (state->cancelled.load()) {
            state->finished.store(true);
            return;
        }
        auto* timer = new QTimer(receiver);
        timer->setSingleShot(!repeat);
        // Delays and time-outs are given in seconds to users: a coarse
        // timer could end them up to 5 % early.
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(qMax(0, ms));
        QObject::connect(timer, &QObject::destroyed, [state]() {
            QMutexLocker lock(&state->mutex);
            state->timer = nullptr;
            state->finished.store(true);
        });
        QObject::connect(timer, &QTimer::timeout, receiver, [timer, repeat, fn, state]() {
            if (state->cancelled.load()) {
                timer->stop();
                timer->deleteLater();
                return;
            }
            if (!repeat) {
                state->finished.store(true);
                timer->deleteLater();
            }
            fn();
        });
        {
            QMutexLocker lock(&state->mutex);
            state->timer = timer;
            state->thread = QThread::currentThread();
        }
        timer->start();
    };

    if (receiver->thread() == QThread::currentThread())
        create();
    else
        QMetaObject::invokeMethod(receiver, std::move(create), Qt::QueuedConnection);
    return handle;
}

void ReceiverTimer::cancel()
{
    if (!m_state)
        return;
    m_state->cancelled.store(true);
    // On the timer's own thread stop it now; elsewhere the flag keeps it
    // from calling and it is removed at its next tick or with its receiver.
    QMutexLocker lock(&m_state->mutex);
    if (m_state->timer && m_state->thread == QThread::currentThread()) {
        m_state->timer->stop();
        m_state->timer->deleteLater();
    }
}

bool ReceiverTimer::isActive() const
{
    return m_state && !m_state->cancelled.load() && !m_state->finished.load();
}
