// A child process for the short-window test: it builds one screen as the
// screenshot command does (samples, a sample run on live screens) in a
// window of the given size, and then uses it as a tester would:
//
// - every page of a two-page screen is turned to with its page dots;
// - every scroll view that has more to show is scrolled to its end: with
//   the keys (End on the view, and on the window when nothing has the
//   focus), the wheel and a drag of the mouse, each checked to move it;
// - the last interactive control of the page (the lowest on it) and the
//   last row of every table must lie whole inside the window, inside the
//   views that clip them, and not under the page dots, a bar or anything
//   else; the control then takes a tap at its centre;
// - no scroll bar on the screen is a desktop bar (arrows, full width).
//
// Usage: plenvix-shortwindow-child SCREEN-ID WIDTHxHEIGHT [RESULT-RUNS]
//                                   [--state running|ended|failed] [--one-key]
// RESULT-RUNS stored runs are added to the result list of a two-page
// screen before its second page is shown (a list longer than the window).
// --state plays a live test screen's task events as its task delivers them
// (the start and a few samples; then the end, or a failed transfer and the
// end) and checks, besides the above, that its status line (the info line
// of the screen, or the lowest text of a screen without one) scrolls into
// view whole, with the text that the events put there. --one-key makes the
// screen one of a one-key plan (it closes itself at the end instead of
// showing the end alert; as the root of its navigation it stays).
// With PLENVIX_SCREENSHOT_DIR set, each page is saved there as a picture
// once scrolled to its end (SCREEN-ID[-page-N]-end-WxH.png).
// It prints one line per check: "ok WHAT", "FAIL WHAT", "info WHAT", and
// "done" at the end. The process runs with --screenshot among its
// arguments, so the screens show their samples.
#include "UserInput.h"
#include "WaitFor.h"
#include "app/MainStoryboard.h"
#include "engine/NQTaskManager.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/PageViewController.h"
#include "platform/ui/PhoneStyle.h"
#include "platform/ui/Screenshot.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/UIAnimation.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "ui/measure/live/NQBaseViewController.h"
#include "ui/measure/live/NQFtpViewController.h"
#include "ui/measure/live/NQHttpViewController.h"
#include "ui/measure/live/NQMediaViewController.h"
#include "ui/measure/live/NQSpeedTestViewController.h"
#include "ui/reports/NQReportListViewController.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <QWheelEvent>
#include <algorithm>
#include <optional>
#include <cstdio>

namespace {

using plenvix::test::spin;

void say(const char* kind, const QString& text)
{
    std::printf("%s %s\n", kind, qPrintable(text));
    std::fflush(stdout);
}

QString nameOf(const QWidget* widget)
{
    if (!widget)
        return QStringLiteral("(none)");
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        name += QLatin1Char(':') + widget->objectName();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget); button && !button->text().isEmpty())
        name += QStringLiteral(" \"%1\"").arg(button->text());
    if (const auto* cell = qobject_cast<const TableViewCell*>(widget); cell && cell->textLabel())
        name += QStringLiteral(" \"%1\"").arg(cell->textLabel()->text());
    return name;
}

QRect rectInWindow(const QWidget* widget, const QWidget* window)
{
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// The screen in front: the top of the navigation stack (or what it
// presented), and in a two-page screen its page view controller.
ViewController* frontScreen(Window& window)
{
    ViewController* screen = window.rootViewController();
    while (screen) {
        if (screen->presentedViewController()) {
            screen = screen->presentedViewController();
            continue;
        }
        if (auto* navigation = qobject_cast<NavigationController*>(screen); navigation && navigation->topViewController()) {
            screen = navigation->topViewController();
            continue;
        }
        break;
    }
    return screen;
}

PageViewController* pagesOf(ViewController* screen)
{
    if (!screen)
        return nullptr;
    if (auto* pages = qobject_cast<PageViewController*>(screen))
        return pages;
    for (const auto& child : screen->childViewControllers()) {
        if (PageViewController* pages = pagesOf(child.get()))
            return pages;
    }
    return nullptr;
}

bool isInteractive(QWidget* widget)
{
    if (!widget->isEnabled() || widget->testAttribute(Qt::WA_TransparentForMouseEvents))
        return false;
    if (qobject_cast<QScrollBar*>(widget))
        return false;
    if (auto* cell = qobject_cast<TableViewCell*>(widget)) {
        return cell->selectionStyle() != TableViewCell::SelectionStyle::None
            || cell->accessoryType() != TableViewCell::Accessory::None || cell->accessoryView();
    }
    return qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget)
        || qobject_cast<QTextEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget)
        || qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSlider*>(widget);
}

bool insideAny(QWidget* widget, const QMetaObject& type, const QWidget* stop)
{
    for (QWidget* up = widget; up && up != stop; up = up->parentWidget()) {
        if (up->metaObject()->inherits(&type))
            return true;
    }
    return false;
}

// The point of the window lies on the widget (or on a child of it) and not
// under anything else.
bool reaches(QWidget* window, QWidget* widget, QPoint at)
{
    QWidget* hit = window->childAt(at);
    if (hit && hit->objectName() == QLatin1String("sectionIndex") && hit->parentWidget()
        && hit->parentWidget()->isAncestorOf(widget))
        return true; // a table's section index lies over its rows' right end, as on the phone
    return hit && (hit == widget || widget->isAncestorOf(hit));
}

// Whole inside the window, inside every view that clips it, not under
// anything: its centre and its four corners (a point in) are its own.
QString coverage(QWidget* window, QWidget* widget)
{
    const QRect r = rectInWindow(widget, window);
    if (!window->rect().contains(r))
        return QStringLiteral("outside the window (%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    for (QWidget* up = widget->parentWidget(); up && up != window; up = up->parentWidget()) {
        if (!rectInWindow(up, window).contains(r))
            return QStringLiteral("clipped by %1").arg(nameOf(up));
    }
    const QRect in = r.adjusted(1, 1, -2, -2);
    for (const QPoint& p : {r.center(), in.topLeft(), in.topRight(), in.bottomLeft(), in.bottomRight()}) {
        if (!reaches(window, widget, p))
            return QStringLiteral("covered at %1,%2 by %3").arg(p.x()).arg(p.y()).arg(nameOf(window->childAt(p)));
    }
    return {};
}

int depth(const QWidget* widget)
{
    int d = 0;
    for (const QWidget* up = widget; up; up = up->parentWidget())
        ++d;
    return d;
}

// A point of the window inside the view's viewport whose nearest scroll
// view is this one (not a nested list).
std::optional<QPoint> ownPoint(QWidget* window, ScrollView* view)
{
    const QRect area = rectInWindow(view->viewport(), window);
    for (int fy = 5; fy >= 1; --fy) {
        for (int fx = 1; fx <= 5; ++fx) {
            const QPoint p(area.x() + area.width() * fx / 6, area.y() + area.height() * fy / 6);
            QWidget* hit = window->childAt(p);
            if (!hit)
                continue;
            ScrollView* owner = qobject_cast<ScrollView*>(hit) ? qobject_cast<ScrollView*>(hit) : ScrollView::enclosing(hit);
            if (owner == view && !qobject_cast<QScrollBar*>(hit))
                return p;
        }
    }
    return std::nullopt;
}

void sendMouse(QWidget* window, QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    const QPointF local = target->mapFrom(window, at);
    QMouseEvent event(type, local, window->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// A turn of the wheel under the point: to the widget there, and on to its
// parents while none takes it, as the window passes on a wheel of the
// mouse (an event sent from code is not passed on by itself).
void sendWheel(QWidget* window, QPoint at)
{
    for (QWidget* target = window->childAt(at); target; target = target->parentWidget()) {
        QWheelEvent event(target->mapFrom(window, QPointF(at)), window->mapToGlobal(QPointF(at)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        event.setAccepted(false);
        QApplication::sendEvent(target, &event);
        if (event.isAccepted() || target->isWindow())
            return;
    }
}

void sendKey(QWidget* target, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

// Scrolls a view that has more to show to its end, checking on the way that
// the keys, the wheel and a drag move it.
void scrollToEnd(QWidget* window, ScrollView* view, const QString& where)
{
    QScrollBar* bar = view->verticalScrollBar();
    const QString name = where + QLatin1Char(' ') + nameOf(view);
    // The keys on the view.
    bar->setValue(bar->minimum());
    sendKey(view, Qt::Key_End);
    if (bar->value() == bar->maximum())
        say("ok", QStringLiteral("keys scroll %1").arg(name));
    else
        say("FAIL", QStringLiteral("End does not scroll %1 to its end (%2 of %3)").arg(name).arg(bar->value()).arg(bar->maximum()));
    bar->setValue(bar->minimum());
    sendKey(view, Qt::Key_PageDown);
    if (bar->value() <= bar->minimum())
        say("FAIL", QStringLiteral("Page Down does not scroll %1").arg(name));

    const std::optional<QPoint> at = ownPoint(window, view);
    if (!at) {
        say("info", QStringLiteral("no free point on %1 for the wheel and a drag").arg(name));
    } else {
        // The wheel, until the end.
        bar->setValue(bar->minimum());
        int turns = 0;
        for (int last = -1; bar->value() != bar->maximum() && bar->value() != last && turns < 500; ++turns) {
            last = bar->value();
            sendWheel(window, *at);
        }
        if (bar->value() == bar->maximum())
            say("ok", QStringLiteral("wheel scrolls %1 in %2 turns").arg(name).arg(turns));
        else
            say("FAIL", QStringLiteral("wheel stops %1 at %2 of %3").arg(name).arg(bar->value()).arg(bar->maximum()));
        // A drag upwards by half the view.
        bar->setValue(bar->minimum());
        QWidget* target = window->childAt(*at);
        const int distance = qMax(40, view->viewport()->height() / 2);
        sendMouse(window, target, QEvent::MouseButtonPress, *at, Qt::LeftButton);
        for (int step = 1; step <= 10; ++step)
            sendMouse(window, target, QEvent::MouseMove, *at - QPoint(0, distance * step / 10), Qt::LeftButton);
        sendMouse(window, target, QEvent::MouseButtonRelease, *at - QPoint(0, distance), Qt::NoButton);
        spin(50);
        const int expected = qMin(bar->maximum(), distance);
        if (qAbs(bar->value() - expected) <= 2)
            say("ok", QStringLiteral("drag scrolls %1 by %2").arg(name).arg(bar->value()));
        else
            say("FAIL", QStringLiteral("a drag of %1 scrolls %2 by %3").arg(distance).arg(name).arg(bar->value()));
    }
    bar->setValue(bar->maximum());
}

void checkPage(Window& window, QWidget* page, const QString& where)
{
    spin(100);
    // No desktop scroll bar anywhere in the window.
    for (QScrollBar* bar : window.findChildren<QScrollBar*>()) {
        if (bar->isVisibleTo(&window) && bar->width() > 0 && bar->height() > 0 && !PhoneStyle::isIndicator(bar))
            say("FAIL", QStringLiteral("%1: desktop scroll bar %2x%3 in %4")
                            .arg(where)
                            .arg(bar->width())
                            .arg(bar->height())
                            .arg(nameOf(bar->parentWidget() ? bar->parentWidget()->parentWidget() : nullptr)));
    }

    // Scroll every view that has more to show to its end, outer ones first.
    QList<QAbstractScrollArea*> areas;
    for (QAbstractScrollArea* area : page->findChildren<QAbstractScrollArea*>())
        areas.append(area);
    if (auto* self = qobject_cast<QAbstractScrollArea*>(page))
        areas.prepend(self);
    std::stable_sort(areas.begin(), areas.end(), [](auto* a, auto* b) { return depth(a) < depth(b); });
    const auto canScroll = [&window](QAbstractScrollArea* area) {
        return area->isVisibleTo(&window) && area->verticalScrollBar()->maximum() > area->verticalScrollBar()->minimum();
    };
    // The keys of a window where nothing has the focus reach its one view
    // that scrolls.
    if (std::count_if(areas.begin(), areas.end(), canScroll) == 1) {
        auto* view = qobject_cast<ScrollView*>(*std::find_if(areas.begin(), areas.end(), canScroll));
        if (view) {
            if (QWidget* focus = window.focusWidget())
                focus->clearFocus();
            view->verticalScrollBar()->setValue(view->verticalScrollBar()->minimum());
            sendKey(&window, Qt::Key_End);
            if (view->verticalScrollBar()->value() == view->verticalScrollBar()->maximum())
                say("ok", QStringLiteral("%1: End on the window scrolls %2").arg(where, nameOf(view)));
            else
                say("FAIL", QStringLiteral("%1: End on the window does not scroll %2").arg(where, nameOf(view)));
        }
    }
    for (QAbstractScrollArea* area : areas) {
        if (!canScroll(area))
            continue;
        if (auto* view = qobject_cast<ScrollView*>(area))
            scrollToEnd(&window, view, where);
        else
            say("FAIL", QStringLiteral("%1: %2 scrolls but is no scroll view of the screen layer").arg(where, nameOf(area)));
    }
    spin(50);
    // The page at its end, when pictures are asked for.
    if (const QString folder = qEnvironmentVariable("PLENVIX_SCREENSHOT_DIR"); !folder.isEmpty()) {
        QString file = where;
        file.replace(QLatin1Char(' '), QLatin1Char('-'));
        Screenshot::savePng(&window, QDir(folder).filePath(QStringLiteral("%1-end-%2x%3.png")
                                                                .arg(file)
                                                                .arg(window.width())
                                                                .arg(window.height())));
    }

    // The last row of every table.
    QList<TableView*> tables = page->findChildren<TableView*>();
    if (auto* self = qobject_cast<TableView*>(page))
        tables.prepend(self);
    for (TableView* table : tables) {
        if (!table->isVisibleTo(&window))
            continue;
        TableViewCell* last = nullptr;
        for (int s = table->numberOfSections() - 1; s >= 0 && !last; --s) {
            const int rows = table->numberOfRowsInSection(s);
            if (rows > 0)
                last = table->cellForRowAtIndexPath({s, rows - 1});
        }
        if (!last || !last->isVisibleTo(&window))
            continue;
        const QString problem = coverage(&window, last);
        if (problem.isEmpty())
            say("ok", QStringLiteral("%1: last row %2 of %3 shows whole").arg(where, nameOf(last), nameOf(table)));
        else
            say("FAIL", QStringLiteral("%1: last row %2 of %3 %4").arg(where, nameOf(last), nameOf(table), problem));
    }

    // The last interactive control: the lowest on the page, outside the
    // navigation bar.
    QWidget* last = nullptr;
    QPoint lastBottom;
    QList<QWidget*> widgets = page->findChildren<QWidget*>();
    widgets.prepend(page);
    for (QWidget* widget : widgets) {
        if (!widget->isVisibleTo(&window) || !isInteractive(widget) || insideAny(widget, NavigationBar::staticMetaObject, &window)
            || insideAny(widget, QScrollBar::staticMetaObject, &window))
            continue;
        const QPoint bottom = widget->mapTo(page, QPoint(widget->width(), widget->height()));
        // At the same bottom the one further right, then the smaller (a
        // button over a larger one that takes the rest of a row).
        const auto area = [](QWidget* w) { return w->width() * w->height(); };
        if (!last || bottom.y() > lastBottom.y()
            || (bottom.y() == lastBottom.y()
                && (bottom.x() > lastBottom.x() || (bottom.x() == lastBottom.x() && area(widget) < area(last))))) {
            last = widget;
            lastBottom = bottom;
        }
    }
    if (!last) {
        say("info", QStringLiteral("%1: no interactive control").arg(where));
        return;
    }
    // A page whose last control lies above the end of what scrolls (a
    // long list of plain rows below it): scrolled back until it shows.
    if (!coverage(&window, last).isEmpty()) {
        for (ScrollView* view = ScrollView::enclosing(last); view; view = ScrollView::enclosing(view))
            view->ensureWidgetVisible(last, 0, 0);
        spin(50);
        say("info", QStringLiteral("%1: scrolled back to the last control %2").arg(where, nameOf(last)));
    }
    const QString problem = coverage(&window, last);
    if (!problem.isEmpty()) {
        say("FAIL", QStringLiteral("%1: last control %2 %3").arg(where, nameOf(last), problem));
        return;
    }
    // A tap at its centre: the press lands on it and is taken. (The tap
    // may rebuild the page: the control is named before.)
    const QString lastName = nameOf(last);
    const QPoint centre = rectInWindow(last, &window).center();
    QWidget* target = window.childAt(centre);
    const QPointF local = target->mapFrom(&window, QPointF(centre));
    QMouseEvent press(QEvent::MouseButtonPress, local, window.mapToGlobal(QPointF(centre)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    const bool taken = press.isAccepted();
    QMouseEvent release(QEvent::MouseButtonRelease, local, window.mapToGlobal(QPointF(centre)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
    spin(100);
    if (taken)
        say("ok", QStringLiteral("%1: last control %2 shows whole and takes a tap").arg(where, lastName));
    else
        say("FAIL", QStringLiteral("%1: last control %2 does not take a tap").arg(where, lastName));
    // What the tap opened over the screen (an alert, a sheet) goes again.
    for (AlertView* alert : AlertView::visibleAlerts())
        delete alert;
    spin(50);
}

void addResultRuns(NQReportListViewController* list, int runs)
{
    for (int i = 0; i < runs; ++i) {
        NQTaskManager run;
        run.setTaskType(list->taskType());
        run.setTaskTypeName(QStringLiteral("门户网站"));
        const QString start = QStringLiteral("2026-12-%1 10:%2:00").arg(10 + i / 60, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0'));
        run.setStartTime(start);
        run.setEndTime(start);
        run.setDesc(start);
        run.commit();
    }
}

// ---- live screens ----

// Plays the task events of a running test on a live screen, as its task
// delivers them; returns the status text they put on the screen ("" where
// the screen has no info line of its own). The ping, DNS and traceroute
// screens show their sample run already.
QString playRunning(NQBaseViewController* screen)
{
    if (qobject_cast<NQSpeedTestViewController*>(screen)) {
        screen->onTaskStart({});
        screen->onTaskInfo({{QStringLiteral("progress"), 0.425},
                            {QStringLiteral("avgSpeed"), 1234567.0},
                            {QStringLiteral("speed"), 2345678.0}});
        // Without a target row the screen takes the upload direction.
        return QStringLiteral("正在上传文件, 已完成42.5%");
    }
    if (qobject_cast<NQFtpViewController*>(screen)) {
        const QString state = QStringLiteral("File Downloading... (42.50%)");
        screen->onTaskStart({{QStringLiteral("serverAddress"), QStringLiteral("ftp.example.cn")}});
        screen->onTaskInfo({{QStringLiteral("TestDataRate"), QStringLiteral("1520.5")},
                            {QStringLiteral("AvgDataRate"), QStringLiteral("1380.2")},
                            {QStringLiteral("TestState"), state},
                            {QStringLiteral("FileProgress"), 0.425f}});
        return state;
    }
    if (qobject_cast<NQHttpViewController*>(screen)) {
        screen->onTaskStart({});
        screen->onTaskInfo({{QStringLiteral("url"), QStringLiteral("http://www.example.cn")}});
        return {};
    }
    if (qobject_cast<NQMediaViewController*>(screen)) {
        screen->onTaskSessionStart({});
        screen->onTaskInfo({{QStringLiteral("rate"), QStringLiteral("8000000")},
                            {QStringLiteral("avgRate"), QStringLiteral("6400000")},
                            {QStringLiteral("maxRate"), QStringLiteral("9600000")},
                            {QStringLiteral("connDelay"), QStringLiteral("45")},
                            {QStringLiteral("cachedCount"), QStringLiteral("1")},
                            {QStringLiteral("startLabel"), QStringLiteral("00:12")},
                            {QStringLiteral("endLabel"), QStringLiteral("01:30")},
                            {QStringLiteral("DesName"), QStringLiteral("示例视频")},
                            {QStringLiteral("prossValue"), QStringLiteral("0.13")}});
        return {};
    }
    return {};
}

// The end of the test (after a failed transfer when failed is set); the
// status text it leaves ("" as above, or the running text where the end
// keeps it).
QString playEnd(NQBaseViewController* screen, const QString& runningText, bool failed)
{
    if (failed)
        screen->onTaskInfo({{QStringLiteral("result"), QStringLiteral("0")},
                            {QStringLiteral("info"), QStringLiteral("连接服务器超时")}});
    screen->onTaskFinish({});
    // The screen shows its end once the end's turn of the event loop is over.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    if (qobject_cast<NQSpeedTestViewController*>(screen))
        return failed ? NQSpeedTestViewController::FailedText : NQSpeedTestViewController::FinishedText;
    if (qobject_cast<NQFtpViewController*>(screen))
        return runningText;
    return {};
}

// The status line: the label with the expected text, or the lowest label
// with a text on the page (outside the bar and the tables, which scroll
// their own rows); it is scrolled into view and must show whole there.
void checkStatusLine(Window& window, QWidget* page, const QString& where, const QString& expected)
{
    QLabel* line = nullptr;
    int lowest = -1;
    for (QLabel* label : page->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&window) || label->text().trimmed().isEmpty()
            || insideAny(label, NavigationBar::staticMetaObject, &window)
            || insideAny(label, TableView::staticMetaObject, &window))
            continue;
        if (!expected.isEmpty()) {
            // A failure's line keeps its reason on a line of its own below.
            if (label->text() == expected || label->text().startsWith(expected + QLatin1Char('\n')))
                line = label;
            continue;
        }
        const int bottom = label->mapTo(page, QPoint(0, label->height())).y();
        if (bottom > lowest) {
            lowest = bottom;
            line = label;
        }
    }
    if (!line) {
        say("FAIL", QStringLiteral("%1: no status line \"%2\"").arg(where, expected));
        return;
    }
    for (ScrollView* view = ScrollView::enclosing(line); view; view = ScrollView::enclosing(view))
        view->ensureWidgetVisible(line, 0, 0);
    spin(50);
    const QRect r = rectInWindow(line, &window);
    QString problem;
    if (!window.rect().contains(r)) {
        problem = QStringLiteral("outside the window (%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    } else {
        for (QWidget* up = line->parentWidget(); up && up != &window && problem.isEmpty(); up = up->parentWidget()) {
            if (!rectInWindow(up, &window).contains(r))
                problem = QStringLiteral("clipped by %1").arg(nameOf(up));
        }
        // Nothing lies over it (a label may let the mouse through to the
        // view under it).
        const QRect in = r.adjusted(1, 1, -2, -2);
        for (const QPoint& p : {r.center(), in.topLeft(), in.bottomRight()}) {
            QWidget* hit = window.childAt(p);
            if (problem.isEmpty() && !(hit && (hit == line || line->isAncestorOf(hit) || hit->isAncestorOf(line))))
                problem = QStringLiteral("covered at %1,%2 by %3").arg(p.x()).arg(p.y()).arg(nameOf(hit));
        }
    }
    // The whole text fits its line (nothing cut at the end).
    if (problem.isEmpty() && !line->wordWrap()
        && line->fontMetrics().horizontalAdvance(line->text()) > line->contentsRect().width())
        problem = QStringLiteral("cut: the text is wider than its line");
    if (problem.isEmpty())
        say("ok", QStringLiteral("%1: status line \"%2\" shows whole").arg(where, line->text()));
    else
        say("FAIL", QStringLiteral("%1: status line \"%2\" %3").arg(where, line->text(), problem));
}

void dismissAlerts()
{
    for (AlertView* alert : AlertView::visibleAlerts())
        delete alert;
    spin(50);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::vector<char*> args(argv, argv + argc);
    char screenshotFlag[] = "--screenshot";
    args.push_back(screenshotFlag);
    int count = int(args.size());
    QApplication app(count, args.data());
    Appearance::apply(app);
    UIAnimation::setAnimationsEnabled(false);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 4) {
        std::fprintf(stderr, "usage: plenvix-shortwindow-child SCREEN-ID WIDTHxHEIGHT [RESULT-RUNS]\n");
        return 2;
    }
    QStringList positional;
    QString state;
    bool oneKey = false;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        if (a == QLatin1String("--state") && i + 1 < arguments.size())
            state = arguments.at(++i);
        else if (a == QLatin1String("--one-key"))
            oneKey = true;
        else if (a != QLatin1String("--screenshot"))
            positional.append(a);
    }
    if (positional.size() < 2 || !QStringList{QString(), "running", "ended", "failed"}.contains(state)) {
        std::fprintf(stderr, "usage: plenvix-shortwindow-child SCREEN-ID WIDTHxHEIGHT [RESULT-RUNS]"
                             " [--state running|ended|failed] [--one-key]\n");
        return 2;
    }
    const QString identifier = positional.at(0);
    const QStringList size = positional.at(1).split(QLatin1Char('x'));
    const int runs = positional.size() > 2 ? positional.at(2).toInt() : 0;

    std::shared_ptr<ViewController> screen;
    if (oneKey) {
        // A screen of a one-key plan is told so before it loads.
        screen = MainStoryboard::registerScreens().instantiateViewControllerWithIdentifier(identifier);
        if (auto* live = dynamic_cast<NQBaseViewController*>(screen.get())) {
            live->setIsAutoBack(true);
            live->showSampleRun();
        }
        if (screen)
            screen = std::make_shared<NavigationController>(screen);
    } else {
        screen = MainStoryboard::makeScreenshotScreen(identifier);
    }
    if (!screen || size.size() != 2) {
        std::fprintf(stderr, "no screen %s\n", qPrintable(identifier));
        return 2;
    }
    Window window;
    window.resize(size.at(0).toInt(), size.at(1).toInt());
    window.setRootViewController(screen);
    window.makeKeyAndVisible();
    spin(300);

    ViewController* front = frontScreen(window);
    if (!state.isEmpty()) {
        auto* live = qobject_cast<NQBaseViewController*>(front);
        if (!live) {
            say("FAIL", QStringLiteral("%1 is no live test screen").arg(identifier));
            say("done", identifier);
            return 0;
        }
        // What the screen showed on its own before the test (a refused
        // pre-test ping without a target) goes first.
        dismissAlerts();
        const QString where = QStringLiteral("%1 %2%3").arg(identifier, state, oneKey ? QStringLiteral(" one-key") : QString());
        QString expected = playRunning(live);
        if (state != QLatin1String("running")) {
            expected = playEnd(live, expected, state == QLatin1String("failed"));
            // The end alert closes by itself (the page and traceroute
            // screens show theirs a moment later).
            spin(NQHttpViewController::FinishAlertDelayMs + 200);
            dismissAlerts();
        }
        spin(100);
        if (frontScreen(window) != live) {
            say("FAIL", QStringLiteral("%1: the screen is no longer in front").arg(where));
            say("done", identifier);
            return 0;
        }
        checkPage(window, live->view(), where);
        checkStatusLine(window, live->view(), where, expected);
        if (const QString folder = qEnvironmentVariable("PLENVIX_SCREENSHOT_DIR"); !folder.isEmpty()) {
            QString file = where;
            file.replace(QLatin1Char(' '), QLatin1Char('-'));
            Screenshot::savePng(&window, QDir(folder).filePath(QStringLiteral("%1-status-%2x%3.png")
                                                                    .arg(file)
                                                                    .arg(window.width())
                                                                    .arg(window.height())));
        }
        say("done", identifier);
        return 0;
    }
    PageViewController* pages = pagesOf(front);
    if (!pages) {
        checkPage(window, front->view(), identifier);
    } else {
        PageControl* dots = front->view()->findChild<PageControl*>();
        const int count = dots ? dots->numberOfPages() : 1;
        for (int page = 0; page < count; ++page) {
            if (page > 0 && dots) {
                for (const auto& child : front->childViewControllers()) {
                    if (auto* list = dynamic_cast<NQReportListViewController*>(child.get()); list && runs > 0) {
                        addResultRuns(list, runs);
                        if (list->isViewLoaded())
                            list->tableView()->reloadData();
                    }
                }
                // A tap on the right half of the dots: the next page.
                plenvix::test::clickAt(dots, QPoint(dots->width() - 1, dots->height() / 2));
                spin(200);
            }
            const QList<ViewController*> shown = pages->viewControllers();
            if (shown.isEmpty())
                continue;
            checkPage(window, shown.first()->view(), QStringLiteral("%1 page %2").arg(identifier).arg(page));
        }
    }
    say("done", identifier);
    return 0;
}
