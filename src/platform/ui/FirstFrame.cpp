#include "platform/ui/FirstFrame.h"

#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <utility>

namespace {

enum class State { NoWindowYet, Awaited, Drawn };

// Watches the application's events for the first exposure of the awaited
// window, then runs the waiting work. Used from the main thread only.
class Watch : public QObject {
public:
    State state = State::NoWindowYet;
    QPointer<QWidget> window;
    struct Pending {
        bool hasContext;
        QPointer<QObject> context;
        std::function<void()> work;
    };
    QList<Pending> pending;
    QTimer bound;

    Watch()
    {
        bound.setSingleShot(true);
        connect(&bound, &QTimer::timeout, this, &Watch::release);
    }

    void await(QWidget* w)
    {
        state = State::Awaited;
        window = w;
        // A window closed and deleted before it was ever drawn frees the
        // work at once.
        connect(w, &QObject::destroyed, this, &Watch::release);
        QCoreApplication::instance()->installEventFilter(this);
        bound.start(FirstFrame::MaxWaitMs);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Expose || state != State::Awaited)
            return false;
        auto* exposed = qobject_cast<QWindow*>(watched);
        // The window paints and flushes while this exposure is delivered:
        // the work goes on the next turn of the event loop, after it.
        if (exposed && exposed->isExposed() && (!window || window->windowHandle() == exposed))
            QTimer::singleShot(0, this, &Watch::release);
        return false;
    }

    void release()
    {
        if (state != State::Awaited)
            return;
        state = State::Drawn;
        bound.stop();
        QCoreApplication::instance()->removeEventFilter(this);
        // Work asked for while this runs is not awaited any more: it runs
        // at once, inside the work that asked for it.
        const QList<Pending> work = std::exchange(pending, {});
        for (const Pending& p : work) {
            if (!p.hasContext || p.context)
                p.work();
        }
    }
};

Watch& watch()
{
    // Ends with the application object, whose event filter it is.
    static QPointer<Watch> instance;
    if (!instance) {
        instance = new Watch;
        if (QCoreApplication* app = QCoreApplication::instance())
            instance->setParent(app);
    }
    return *instance;
}

} // namespace

namespace FirstFrame {

bool isAwaited()
{
    return QCoreApplication::instance() && watch().state == State::Awaited;
}

void whenDrawn(QObject* context, std::function<void()> work)
{
    if (!work)
        return;
    if (!isAwaited()) {
        work();
        return;
    }
    watch().pending.append({context != nullptr, QPointer<QObject>(context), std::move(work)});
}

void awaitWindow(QWidget* window)
{
    if (!QCoreApplication::instance() || !window)
        return;
    Watch& w = watch();
    if (w.state == State::NoWindowYet)
        w.await(window);
}

} // namespace FirstFrame
