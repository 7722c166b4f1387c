// Shared by the never-frozen tests of the test screens, the plans and the
// server exchanges: the bounds they check, a way to reach the application
// from outside at a set moment (a tap queued to the window's thread, as
// input is, or a signal) and time how long it takes to take effect, and the
// check of a loop-stall meter with what the failure message needs.
// Header-only.
#pragma once

#include "UserInput.h"
#include "platform/ui/NavigationController.h"
#include "DnsmasqInNamespace.h"
#include "LoopStallMeter.h"
#include "NetNamespace.h"
#include "WaitFor.h"

#include "app/NQAppDelegate.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Window.h"
#include "ui/measure/live/NQBaseViewController.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace neverfrozen {

// The longest the window's thread may stop answering while a test runs.
constexpr qint64 kStallBoundMs = 100;
// From a stop or the window's close until the run has ended.
constexpr qint64 kEndBoundMs = 500;

// Gives the time from the moment fromOutside() ran (on a thread of its own,
// afterMs from now) until done() holds, with the window's event loop
// turning meanwhile; -1 when it did not within boundMs.
inline qint64 msUntil(int afterMs, const std::function<void()>& fromOutside, const std::function<bool()>& done,
                      int boundMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> sentAt{-1};
    std::thread outside([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
        sentAt = clock.elapsed();
        fromOutside();
    });
    const bool ended = plenvix::test::waitFor([&] { return sentAt.load() >= 0 && done(); }, afterMs + boundMs);
    const qint64 at = clock.elapsed();
    outside.join();
    return ended ? at - sentAt.load() : -1;
}

// A tap: fn runs on the window's thread as soon as it takes events.
inline std::function<void()> tap(std::function<void()> fn)
{
    return [fn] { QMetaObject::invokeMethod(QCoreApplication::instance(), fn, Qt::QueuedConnection); };
}

// Checks the meter against the stall bound, with where and how long.
inline void expectNoStall(const plenvix::test::LoopStallMeter& meter, const std::string& what)
{
    EXPECT_LT(meter.longestMs(), kStallBoundMs)
        << what << ": the event loop waited that long (" << meter.ticks() << " ticks over " << meter.measuredMs()
        << " ms; the longest ended " << meter.longestEndedAt()
        << " ms after the meter was made; with the time spent waiting for a processor: " << meter.longestRawMs()
        << " ms)";
}

// How a run is ended from outside.
enum class End { Stop, CloseWindow };

struct EndCase {
    const char* name;
    End end;
};
inline const EndCase kEnds[] = {
    {"the stop item", End::Stop},
    {"closing the window", End::CloseWindow},
};

// Ends the run shown on `screen` the given way, afterMs from now: the stop
// item, or the window (which the application delegate then holds, as in the
// application) closed. Gives the time until the screen shows the cancel, or
// is gone with the window; -1 when that did not come.
// `cancelled` tells the cancelled screen; by default its stop item reads
// "测试取消".
inline qint64 endRun(std::unique_ptr<Window>& window, NQBaseViewController* shown, End end, int afterMs,
                     std::function<bool(NQBaseViewController*)> cancelled = nullptr)
{
    if (!cancelled)
        cancelled = [](NQBaseViewController* s) { return s->stopItem()->title() == QStringLiteral("测试取消"); };
    const QPointer<NQBaseViewController> screen = shown;
    std::unique_ptr<NQAppDelegate> delegate;
    if (end == End::CloseWindow) {
        delegate = std::make_unique<NQAppDelegate>();
        delegate->setWindow(std::move(window));
    }
    NQAppDelegate* app = delegate.get();
    return msUntil(afterMs, tap([screen, app, end] {
                       if (end == End::Stop && screen)
                           plenvix::test::clickBarRight(screen->navigationController()->navigationBar());
                       else if (app && app->window())
                           app->window()->close();
                   }),
                   [&] { return !screen || cancelled(screen.data()); });
}

// The DNS stand-in inside `ns` at the address of the machine's name server,
// so that the system resolver's queries from inside `ns` reach it (and
// nothing leaves the namespace); it never answers silent.plenvix.test.
// False with the reason when the machine names no IPv4 name server or the
// stand-in did not start.
inline bool startSystemNameServerIn(plenvix::test::NetNamespace& ns, QString* why)
{
    const QString address = plenvix::test::systemNameServer();
    if (address.isEmpty()) {
        *why = QStringLiteral("/etc/resolv.conf names no IPv4 name server");
        return false;
    }
    if (!address.startsWith(QLatin1String("127."))
        && ns.run({"ip", "addr", "add", address + QStringLiteral("/32"), "dev", "lo"}) != 0) {
        *why = QStringLiteral("cannot give the namespace the address %1").arg(address);
        return false;
    }
    return ns.startPeerScript(QStringLiteral("dns_standin.py"), {QStringLiteral("--listen"), address}, nullptr, why)
        != nullptr;
}

// The threads of this process: a run that ended has joined or let go every
// thread it started.
inline int processThreads()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

} // namespace neverfrozen
