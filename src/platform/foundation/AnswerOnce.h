// The one place that makes an asynchronous operation answer exactly once:
// it holds the answer callback of the current run, hands it out at most
// once, and forgets it on cancel, so a late result after a cancel (or after
// a first answer) reaches nobody. answerLater() delivers on a later turn of
// the main event loop, from no emitter's stack, and only while the owner
// still exists and has not been cancelled in the meantime; the callback may
// therefore destroy the owner.
#pragma once

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <utility>

template <typename... Args>
class AnswerOnce {
public:
    using Callback = std::function<void(Args...)>;

    // Arms a new run; a run still armed is dropped without an answer.
    void arm(Callback callback)
    {
        ++m_generation;
        m_callback = std::move(callback);
    }
    bool isArmed() const { return static_cast<bool>(m_callback); }
    // Forgets the callback: nothing is answered any more for this run.
    void cancel()
    {
        ++m_generation;
        m_callback = nullptr;
    }

    // Answers now. Returns false when the run was already answered or
    // cancelled. The caller touches none of its own members after this
    // call, since the callback may destroy it.
    bool answer(Args... args)
    {
        if (!m_callback)
            return false;
        Callback callback = std::move(m_callback);
        m_callback = nullptr;
        ++m_generation;
        callback(args...);
        return true;
    }

    // Answers on a later turn of the event loop, unless owner is destroyed
    // or this run is answered or cancelled before then.
    void answerLater(QObject* owner, Args... args)
    {
        if (!m_callback || !QCoreApplication::instance())
            return;
        QPointer<QObject> guard(owner);
        const quint64 generation = m_generation;
        QTimer::singleShot(0, QCoreApplication::instance(), [this, guard, generation, args...]() {
            if (!guard || generation != m_generation)
                return;
            answer(args...);
        });
    }

private:
    Callback m_callback;
    quint64 m_generation = 0;
};
