// The application's first frame: work asked for while the first window waits
// for its first frame runs just after that frame, in the order asked, except
// work whose context is gone; before any window and after the frame, work
// runs at once; a first window deleted before it was drawn frees the work.
// The first frame comes once per process: each case runs in a process of
// its own (a death test re-runs this executable for it).
#include "WaitFor.h"

#include "platform/ui/FirstFrame.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include <QPaintEvent>
#include <QStringList>
#include <cstdio>
#include <cstdlib>

using plenvix::test::waitFor;

namespace {

// Fills the window and notes that the window system had it painted.
class PaintedMark : public QWidget {
public:
    using QWidget::QWidget;
    bool painted = false;

protected:
    void paintEvent(QPaintEvent*) override { painted = true; }
};

[[noreturn]] void fail(const QString& what)
{
    std::fprintf(stderr, "%s\n", qPrintable(what));
    std::fflush(stderr);
    std::_Exit(1);
}

[[noreturn]] void workWaitsForTheFirstFrame()
{
    bool ran = false;
    FirstFrame::whenDrawn(nullptr, [&] { ran = true; });
    if (!ran || FirstFrame::isAwaited())
        fail(QStringLiteral("before any window, work runs at once"));

    Window window;
    auto* mark = new PaintedMark(&window);
    mark->setGeometry(window.rect());
    window.makeKeyAndVisible();
    if (!FirstFrame::isAwaited())
        fail(QStringLiteral("the first window's first frame is not awaited"));

    QStringList log;
    FirstFrame::whenDrawn(&window, [&] {
        log << (mark->painted ? QStringLiteral("first, after the paint") : QStringLiteral("first, before the paint"));
        // Asked for while the waiting work runs: at once.
        FirstFrame::whenDrawn(nullptr, [&] { log << QStringLiteral("asked from the first"); });
    });
    auto* gone = new QObject;
    FirstFrame::whenDrawn(gone, [&] { log << QStringLiteral("of a context that is gone"); });
    FirstFrame::whenDrawn(nullptr, [&] { log << QStringLiteral("second"); });
    delete gone;
    if (!log.isEmpty())
        fail(QStringLiteral("work ran before the frame: ") + log.join(QStringLiteral(" | ")));

    if (!waitFor([] { return !FirstFrame::isAwaited(); }, 10000))
        fail(QStringLiteral("the first frame is still awaited"));
    const QStringList expected{QStringLiteral("first, after the paint"), QStringLiteral("asked from the first"),
                               QStringLiteral("second")};
    if (log != expected)
        fail(QStringLiteral("ran: ") + log.join(QStringLiteral(" | ")));

    bool after = false;
    FirstFrame::whenDrawn(&window, [&] { after = true; });
    if (!after)
        fail(QStringLiteral("after the first frame, work runs at once"));
    std::_Exit(0);
}

[[noreturn]] void firstWindowDeletedBeforeItsFrame()
{
    auto* window = new Window;
    window->makeKeyAndVisible();
    bool ran = false;
    FirstFrame::whenDrawn(nullptr, [&] { ran = true; });
    delete window;
    if (!ran || FirstFrame::isAwaited())
        fail(QStringLiteral("the work still waits for a window that is gone"));
    std::_Exit(0);
}

} // namespace

TEST(FirstFrame, WorkWaitsForTheFirstWindowsFirstFrame)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(workWaitsForTheFirstFrame(), ::testing::ExitedWithCode(0), "");
}

TEST(FirstFrame, FirstWindowDeletedBeforeItsFrameFreesTheWork)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(firstWindowDeletedBeforeItsFrame(), ::testing::ExitedWithCode(0), "");
}
