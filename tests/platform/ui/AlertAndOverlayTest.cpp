#include "ScreenTestSupport.h"
#include "UserInput.h"
#include "WaitFor.h"

#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Overlay.h"
#include "platform/ui/PopupMenu.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <functional>

using plenvix::test::spin;
using plenvix::test::waitFor;

namespace {

class AlertScreen : public ViewController, public AlertViewDelegate {
    Q_OBJECT
public:
    QList<QPair<int, int>> clicks; // tag, button
    QList<int> dismissals;
    void alertViewClickedButtonAtIndex(AlertView* alert, int index) override { clicks.append({alert->tag(), index}); }
    void alertViewDidDismissWithButtonIndex(AlertView*, int index) override { dismissals.append(index); }

    // A live screen's end: an alert without buttons and a one-shot timer of
    // the screen that closes it.
    void showFinishAlert(int closeDelayMs)
    {
        auto* alert = new AlertView(QString(), QStringLiteral("网络测速已完成"), nullptr, QString());
        alert->show();
        QPointer<AlertView> held(alert);
        QTimer::singleShot(closeDelayMs, this, [held] {
            if (held)
                held->dismissWithClickedButtonIndex(0, true);
        });
    }
};

struct ShownScreen {
    ShownScreen()
    {
        screen = std::make_shared<AlertScreen>();
        window.setRootViewController(screen);
        window.makeKeyAndVisible();
    }
    Window window;
    std::shared_ptr<AlertScreen> screen;
};

} // namespace

// The end alert has no buttons: it is on screen with its text until the
// screen's timer closes it, and then it is gone.
TEST(AlertView, AlertWithoutButtonsClosedByTheScreensTimer)
{
    ShownScreen shown;
    shown.screen->showFinishAlert(300);
    ASSERT_EQ(AlertView::visibleAlerts().size(), 1);
    AlertView* alert = AlertView::topAlert();
    QPointer<AlertView> watch(alert);
    EXPECT_EQ(alert->message(), "网络测速已完成");
    EXPECT_EQ(alert->numberOfButtons(), 0);
    plenvix::test::clickOn(alert->panel()); // nothing to tap
    EXPECT_TRUE(alert->isVisible());
    EXPECT_TRUE(alert->panel()->isVisible());
    ASSERT_TRUE(waitFor([&] { return AlertView::visibleAlerts().isEmpty(); }, 3000));
    EXPECT_TRUE(waitFor([&] { return watch.isNull(); })) << "a dismissed alert deletes itself";
}

// A message longer than the window is high scrolls inside the box: the box,
// its title and its button stay within the window at 320 x 568 and 320 x 480,
// and the end of the message can be scrolled into view. A word longer than
// a line (a command) wraps inside the box.
TEST(AlertView, ALongMessageWrapsAndScrollsWithinTheWindow)
{
    QString message;
    for (int i = 1; i <= 30; ++i)
        message += QStringLiteral("第%1行：系统不允许本用户发送PING。\n").arg(i);
    message += QStringLiteral("sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"");
    for (const int height : {568, 480}) {
        SCOPED_TRACE(height);
        ShownScreen shown;
        shown.window.resize(320, height);
        auto* alert = new AlertView(QStringLiteral("无法PING"), message, nullptr, QStringLiteral("确定"));
        alert->show();
        ASSERT_TRUE(waitFor([&] { return alert->panel() && alert->panel()->isVisible(); }));
        spin(50);
        QWidget* panel = alert->panel();
        const QRect box(panel->mapTo(&shown.window, QPoint(0, 0)), panel->size());
        EXPECT_GE(box.top(), 0);
        EXPECT_LE(box.bottom(), shown.window.height()) << "the box fits the window";
        EXPECT_LE(box.right(), shown.window.width());
        auto* text = panel->findChild<QTextEdit*>();
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->toPlainText(), message);
        QScrollBar* bar = text->verticalScrollBar();
        EXPECT_GT(bar->maximum(), 0) << "the message is taller than its room";
        EXPECT_EQ(text->document()->size().width(), text->viewport()->width()) << "nothing runs out at the side";
        // Scrolled to its end, the last line is in view.
        bar->setValue(bar->maximum());
        EXPECT_GE(bar->value() + text->viewport()->height(), int(text->document()->size().height()) - 1);
        QPushButton* button = panel->findChild<QPushButton*>();
        ASSERT_NE(button, nullptr);
        const QRect buttonBox(button->mapTo(&shown.window, QPoint(0, 0)), button->size());
        EXPECT_LE(buttonBox.bottom(), shown.window.height()) << "the button can be tapped";
        EXPECT_TRUE(plenvix::test::clickAlertButton(alert, 0));
        EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
    }

    // A short message does not scroll: the box is as tall as its content.
    ShownScreen shown;
    auto* alert = new AlertView(QStringLiteral("无法PING"), QStringLiteral("一行说明"), nullptr, QStringLiteral("确定"));
    alert->show();
    spin(50);
    auto* text = alert->panel()->findChild<QTextEdit*>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_TRUE(plenvix::test::clickAlertButton(alert, 0));
}

// When the screen goes before its timer fires, the timer never runs.
TEST(AlertView, TimerOfADestroyedScreenNeverRuns)
{
    ShownScreen shown;
    shown.screen->showFinishAlert(100);
    QPointer<AlertView> alert(AlertView::topAlert());
    shown.window.setRootViewController(nullptr);
    shown.screen.reset();
    spin(250);
    ASSERT_FALSE(alert.isNull());
    EXPECT_TRUE(alert->isVisible());
    alert->dismissWithClickedButtonIndex(0, false);
}

// Buttons by index (cancel first), the tag, the delegate hears the tap and
// the dismissal; a programmatic dismissal is no tap.
TEST(AlertView, DelegateHearsTheTappedButtonWithTheTag)
{
    ShownScreen shown;
    auto* alert = new AlertView(QStringLiteral("注册失败"), QStringLiteral("是否继续注册或者以后在系统设置中手动注册？"),
                                shown.screen.get(), QStringLiteral("继续注册"), {QStringLiteral("稍后注册")});
    alert->setTag(101);
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_EQ(alert->buttonTitles(), (QStringList{"继续注册", "稍后注册"}));
    alert->show();
    EXPECT_EQ(AlertView::topAlert(), alert);
    EXPECT_TRUE(plenvix::test::clickAlertButton(alert, 1));
    EXPECT_EQ(shown.screen->clicks, (QList<QPair<int, int>>{{101, 1}}));
    EXPECT_EQ(shown.screen->dismissals, QList<int>{1});
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());

    auto* second = new AlertView(QStringLiteral("报告上传成功"), QString(), shown.screen.get(), QStringLiteral("确定"));
    second->show();
    second->dismissWithClickedButtonIndex(0, true);
    EXPECT_EQ(shown.screen->clicks.size(), 1);
    EXPECT_EQ(shown.screen->dismissals, (QList<int>{1, 0}));
}

// An alert whose delegate screen is gone closes without calling it.
TEST(AlertView, DestroyedDelegateIsNotCalled)
{
    Window window;
    window.makeKeyAndVisible();
    auto screen = std::make_shared<AlertScreen>();
    auto* alert = new AlertView(QStringLiteral("测试取消"), QString(), screen.get(), QStringLiteral("确定"));
    alert->show();
    screen.reset();
    EXPECT_TRUE(plenvix::test::clickAlertButton(alert, 0));
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
}

// The input dialogue: one text field, "取消" at 0 and "确定" at 1, tag 100;
// the screen reads the entered text in its handler.
TEST(AlertView, TextInputVariantCarriesTheEnteredText)
{
    ShownScreen shown;
    QString entered;
    auto* alert = new AlertView(QStringLiteral("服务器地址"), QString(), nullptr, QStringLiteral("取消"),
                                {QStringLiteral("确定")});
    alert->setTag(100);
    EXPECT_EQ(alert->textFieldAtIndex(0), nullptr);
    alert->setAlertViewStyle(AlertView::Style::PlainTextInput);
    ASSERT_NE(alert->textFieldAtIndex(0), nullptr);
    alert->textFieldAtIndex(0)->setText(QStringLiteral("http://127.0.0.1:9901/hmu"));
    QObject::connect(alert, &AlertView::clickedButtonAtIndex, [&](int index) {
        if (index == 1)
            entered = alert->textFieldAtIndex(0)->text();
    });
    alert->show();
    EXPECT_TRUE(alert->textFieldAtIndex(0)->isVisible());
    EXPECT_TRUE(plenvix::test::clickAlertButton(alert, 1));
    EXPECT_EQ(entered, "http://127.0.0.1:9901/hmu");
}

// A form of several fields: each added field follows the ones before it,
// all shown in the box in order and readable by index.
TEST(AlertView, AddedTextFieldsStackInOrder)
{
    ShownScreen shown;
    auto* alert = new AlertView(QStringLiteral("添加新配置"), QString(), nullptr, QStringLiteral("取消"),
                                {QStringLiteral("确定")});
    QList<TextField*> fields;
    for (const char* placeholder : {"目标名称", "目标地址", "TTL"}) {
        fields << alert->addTextField();
        fields.last()->setPlaceholder(QString::fromUtf8(placeholder));
    }
    EXPECT_EQ(alert->alertViewStyle(), AlertView::Style::PlainTextInput);
    for (int i = 0; i < fields.size(); ++i)
        EXPECT_EQ(alert->textFieldAtIndex(i), fields[i]) << i;
    EXPECT_EQ(alert->textFieldAtIndex(3), nullptr);
    EXPECT_EQ(alert->textFieldAtIndex(-1), nullptr);
    alert->show();
    for (int i = 0; i < fields.size(); ++i) {
        EXPECT_TRUE(fields[i]->isVisible()) << i;
        EXPECT_EQ(fields[i]->parentWidget(), alert->panel());
        if (i > 0) {
            EXPECT_GT(fields[i]->geometry().top(), fields[i - 1]->geometry().top());
        }
    }
    EXPECT_TRUE(plenvix::test::clickAlertButton(alert, 0));
}

namespace {
// A key as the keyboard gives it: to the widget that has the focus (the
// alert's field once it is shown), else to the given one.
void pressKey(QWidget* fallback, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : fallback;
    const QString text = key == Qt::Key_Escape ? QStringLiteral("\x1b") : QStringLiteral("\r");
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(target, &release);
}
} // namespace

// Return presses an alert's default button and Escape its cancel button,
// whichever field has the focus; the text typed is read in the handler as
// after a tap. An input alert whose only button confirms the entry is left
// by that button alone; a message alert with one button takes both keys on
// it; an alert without buttons takes none.
TEST(AlertView, ReturnAndEscapeInAnInputAlert)
{
    struct Case {
        const char* what;
        QStringList others;      // after the cancel button "取消" or "确定"
        const char* cancel;
        int fields;
        int focusField;          // -1: no field (a message alert)
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int expectedClick;       // -1: none, the alert stays
    };
    const Case cases[] = {
        {"password, Return", {QStringLiteral("确定")}, "取消", 1, 0, Qt::Key_Return, Qt::NoModifier, 1},
        {"password, keypad Enter", {QStringLiteral("确定")}, "取消", 1, 0, Qt::Key_Enter, Qt::KeypadModifier, 1},
        {"password, Escape", {QStringLiteral("确定")}, "取消", 1, 0, Qt::Key_Escape, Qt::NoModifier, 0},
        {"form, Return in its last field", {QStringLiteral("确定")}, "取消", 3, 2, Qt::Key_Return, Qt::NoModifier, 1},
        {"form, Escape in its second field", {QStringLiteral("确定")}, "取消", 3, 1, Qt::Key_Escape, Qt::NoModifier, 0},
        {"phone number, Return", {}, "确定", 1, 0, Qt::Key_Return, Qt::NoModifier, 0},
        {"phone number, Escape", {}, "确定", 1, 0, Qt::Key_Escape, Qt::NoModifier, -1},
        {"with Control, Return", {QStringLiteral("确定")}, "取消", 1, 0, Qt::Key_Return, Qt::ControlModifier, -1},
        {"message alert, Return", {QStringLiteral("确定")}, "取消", 0, -1, Qt::Key_Return, Qt::NoModifier, 1},
        {"message alert, keypad Enter", {QStringLiteral("确定")}, "取消", 0, -1, Qt::Key_Enter, Qt::KeypadModifier, 1},
        {"message alert, Escape", {QStringLiteral("确定")}, "取消", 0, -1, Qt::Key_Escape, Qt::NoModifier, 0},
        {"message alert with Control, Escape", {QStringLiteral("确定")}, "取消", 0, -1, Qt::Key_Escape,
         Qt::ControlModifier, -1},
        {"one-button alert, Return", {}, "确定", 0, -1, Qt::Key_Return, Qt::NoModifier, 0},
        {"one-button alert, Escape", {}, "确定", 0, -1, Qt::Key_Escape, Qt::NoModifier, 0},
        {"one other button, Escape", {QStringLiteral("确定")}, "", 0, -1, Qt::Key_Escape, Qt::NoModifier, 0},
        {"no buttons, Return", {}, "", 0, -1, Qt::Key_Return, Qt::NoModifier, -1},
        {"no buttons, Escape", {}, "", 0, -1, Qt::Key_Escape, Qt::NoModifier, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShownScreen shown;
        auto* alert = new AlertView(QStringLiteral("高级功能"), QString(), shown.screen.get(),
                                    QString::fromUtf8(c.cancel), c.others);
        QPointer<AlertView> held(alert);
        QList<TextField*> fields;
        for (int i = 0; i < c.fields; ++i) {
            fields << alert->addTextField();
            fields.last()->setText(QStringLiteral("field %1").arg(i));
        }
        QString enteredAtClick;
        QObject::connect(alert, &AlertView::clickedButtonAtIndex, [&] {
            if (!fields.isEmpty())
                enteredAtClick = fields.last()->text();
        });
        alert->show();
        ASSERT_EQ(AlertView::topAlert(), alert);
        QWidget* target = c.focusField >= 0 ? static_cast<QWidget*>(fields.at(c.focusField)) : alert->panel();
        target->setFocus();
        // A letter is typed into the field, not taken by the alert.
        if (c.focusField >= 0) {
            QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            QCoreApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : target, &letter);
            EXPECT_TRUE(alert->isVisible());
        }
        pressKey(target, c.key, c.modifiers);
        if (c.expectedClick < 0) {
            EXPECT_TRUE(shown.screen->clicks.isEmpty());
            ASSERT_TRUE(held);
            EXPECT_TRUE(alert->isVisible());
            if (alert->numberOfButtons() > 0)
                EXPECT_TRUE(plenvix::test::clickAlertButton(alert, 0));
            else
                alert->dismissWithClickedButtonIndex(0, false);
        } else {
            EXPECT_EQ(shown.screen->clicks, (QList<QPair<int, int>>{{0, c.expectedClick}}));
            EXPECT_EQ(shown.screen->dismissals, QList<int>{c.expectedClick});
            EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
            if (!fields.isEmpty()) {
                EXPECT_TRUE(enteredAtClick.startsWith(QStringLiteral("field %1").arg(c.fields - 1)))
                    << enteredAtClick.toStdString();
            }
        }
        spin(20);
    }
}

// A path in a message may wrap after each separator (a zero-width space
// follows it); what the tester copies from the message is the path as it
// is.
TEST(AlertView, ACopiedMessageLeavesOutTheWrappingMarks)
{
    ShownScreen shown;
    const QString path = QStringLiteral("/home/tester/.local/share/plenvix/Documents/data.sqlite");
    QString wrapping = path;
    wrapping.replace(QLatin1Char('/'), QStringLiteral("/") + QChar(0x200B));
    auto* alert = new AlertView(QString(), QStringLiteral("无法打开数据库：") + wrapping, nullptr, QStringLiteral("确定"));
    alert->show();
    auto* message = alert->panel()->findChild<QTextEdit*>(QStringLiteral("AlertMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->toPlainText().contains(QChar(0x200B)));
    message->selectAll();
    message->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("无法打开数据库：") + path);
    EXPECT_TRUE(plenvix::test::clickAlertButton(alert, 0));
}

// The progress overlay: shown with its texts over a view, hidden and removed
// together by hideAllHUDsForView; one kept by the screen stays on hide.
TEST(ProgressHUD, ShowUpdateAndHideAllOfAView)
{
    ShownScreen shown;
    QWidget* view = shown.screen->view();
    ProgressHUD* kept = new ProgressHUD(view);
    EXPECT_FALSE(kept->isShowing());
    kept->show(true);
    kept->setLabelText(QStringLiteral("正在进行诊断测试"));
    ProgressHUD* second = ProgressHUD::showHUDAddedTo(view, true);
    second->setDetailsLabelText(QStringLiteral("Ping 测试中……"));
    EXPECT_EQ(ProgressHUD::allHUDsForView(view).size(), 2);
    EXPECT_EQ(kept->labelText(), "正在进行诊断测试");
    EXPECT_EQ(second->detailsLabelText(), "Ping 测试中……");
    EXPECT_EQ(second->geometry(), view->rect());

    QPointer<ProgressHUD> watch(second);
    EXPECT_EQ(ProgressHUD::hideAllHUDsForView(view, true), 2);
    EXPECT_TRUE(ProgressHUD::allHUDsForView(view).isEmpty());
    // Deleted from the event loop (deferred deletes posted from the test's
    // own level are sent explicitly).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(ProgressHUD::hideAllHUDsForView(view, true), 0);

    ProgressHUD* own = new ProgressHUD(view);
    own->show(false);
    own->hide(true);
    EXPECT_EQ(own->parentWidget(), view);
    EXPECT_FALSE(own->isShowing());
    own->hide(true, 50);
    EXPECT_FALSE(ProgressHUD::hideHUDForView(nullptr, true));
}

namespace {
// A screen whose page is three times the window's height, so the keys that
// scroll show whether they reach it; a field at its top takes the focus
// when a case asks for it. A back button, first in the tab chain, stands
// where the navigation bar's does.
struct TallScreen : ShownScreen {
    TallScreen()
    {
        window.resize(320, 400);
        auto* back = new QToolButton(screen->view());
        back->setText(QStringLiteral("‹ 返回"));
        back->setGeometry(0, 0, 80, 40);
        back->show();
        scroll = new ScrollView(screen->view());
        scroll->setGeometry(screen->view()->rect().adjusted(0, 40, 0, 0));
        auto* page = new QWidget;
        page->resize(320, 1200);
        field = new QLineEdit(page);
        field->setGeometry(20, 20, 280, 32);
        scroll->setWidget(page);
        scroll->show();
        spin(20);
    }

    // A key as the keyboard gives it: to the window's focus widget, or to
    // the window itself when nothing in it has the focus.
    void key(Qt::Key code, const QString& text = QString())
    {
        QWidget* target = window.focusWidget() ? window.focusWidget() : &window;
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
        QCoreApplication::sendEvent(target, &release);
    }

    // End scrolls the page to its end and Home back to its top.
    bool keysScroll()
    {
        QScrollBar* bar = scroll->verticalScrollBar();
        bar->setValue(0);
        key(Qt::Key_End);
        const bool toEnd = bar->value() == bar->maximum();
        key(Qt::Key_Home);
        return toEnd && bar->value() == 0;
    }

    ScrollView* scroll = nullptr;
    QLineEdit* field = nullptr;
};

QPushButton* buttonTitled(QWidget* panel, const QString& title)
{
    for (QPushButton* button : panel ? panel->findChildren<QPushButton*>() : QList<QPushButton*>()) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}
} // namespace

// Whatever lies over the screen (an alert, an action sheet, a popup menu, a
// progress overlay), once it is gone the keyboard reaches the screen again
// without a click: End and Home scroll the page, keys typed go on into the
// field that had the focus. Closed by a button, by a key, by the screen's
// timer, by a tap outside; an alert closed over another hands the keys to
// the one below first.
TEST(Overlay, TheKeyboardReachesTheScreenOnceItIsGone)
{
    struct Case {
        const char* what;
        std::function<void(TallScreen&)> cover;
        std::function<void(TallScreen&)> uncover;
    };
    const auto alert = [](const QString& cancel, const QStringList& others) {
        auto* shown = new AlertView(QStringLiteral("标题"), QStringLiteral("消息"), nullptr, cancel, others);
        shown->show();
        return shown;
    };
    const Case cases[] = {
        {"an alert's button tapped", [&](TallScreen&) { alert(QStringLiteral("确定"), {}); },
         [](TallScreen&) {
             ASSERT_TRUE(plenvix::test::clickReaches(buttonTitled(AlertView::topAlert()->panel(), QStringLiteral("确定"))));
         }},
        {"an alert answered with Return", [&](TallScreen&) { alert(QStringLiteral("取消"), {QStringLiteral("确定")}); },
         [](TallScreen& s) { s.key(Qt::Key_Return, QStringLiteral("\r")); }},
        {"an alert answered with Escape", [&](TallScreen&) { alert(QStringLiteral("确定"), {}); },
         [](TallScreen& s) { s.key(Qt::Key_Escape, QStringLiteral("\x1b")); }},
        {"the end alert closed by the screen's timer", [](TallScreen& s) { s.screen->showFinishAlert(50); },
         [](TallScreen&) { ASSERT_TRUE(waitFor([] { return AlertView::visibleAlerts().isEmpty(); })); }},
        {"an input alert answered with Return",
         [](TallScreen&) {
             auto* entry = new AlertView(QStringLiteral("名称"), QString(), nullptr, QStringLiteral("取消"),
                                         {QStringLiteral("确定")});
             entry->setAlertViewStyle(AlertView::Style::PlainTextInput);
             entry->show();
         },
         [](TallScreen& s) { s.key(Qt::Key_Return, QStringLiteral("\r")); }},
        {"an alert over another, each answered with Return",
         [&](TallScreen&) {
             alert(QStringLiteral("取消"), {QStringLiteral("确定")});
             alert(QStringLiteral("取消"), {QStringLiteral("确定")});
         },
         [](TallScreen& s) {
             s.key(Qt::Key_Return, QStringLiteral("\r"));
             ASSERT_EQ(AlertView::visibleAlerts().size(), 1);
             s.key(Qt::Key_Return, QStringLiteral("\r"));
             ASSERT_TRUE(AlertView::visibleAlerts().isEmpty()) << "the key reached the alert below";
         }},
        {"the end alert closing by its timer under an alert shown over it",
         [&](TallScreen& s) {
             s.screen->showFinishAlert(50);
             alert(QStringLiteral("确定"), {});
         },
         [](TallScreen& s) {
             ASSERT_TRUE(waitFor([] { return AlertView::visibleAlerts().size() == 1; }));
             s.key(Qt::Key_Return, QStringLiteral("\r"));
             ASSERT_TRUE(AlertView::visibleAlerts().isEmpty()) << "the key reached the alert left on top";
         }},
        {"an action sheet's button tapped",
         [](TallScreen& s) {
             auto* sheet = new ActionSheet;
             sheet->addButton(QStringLiteral("拍照"), [] {});
             sheet->setCancelButtonTitle(QStringLiteral("取消"));
             sheet->showFromBottom(s.screen->view());
         },
         [](TallScreen&) {
             ASSERT_TRUE(plenvix::test::clickReaches(buttonTitled(ActionSheet::visibleSheet()->panel(), QStringLiteral("拍照"))));
         }},
        {"an action sheet tapped outside",
         [](TallScreen& s) {
             auto* sheet = new ActionSheet;
             sheet->addButton(QStringLiteral("删除"), [] {});
             sheet->showAtPoint(s.screen->view(), QPoint(200, 300));
         },
         [](TallScreen& s) {
             auto* overlay = s.window.findChild<Overlay*>();
             ASSERT_NE(overlay, nullptr);
             QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), overlay->mapToGlobal(QPointF(10, 10)),
                               Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
             QCoreApplication::sendEvent(overlay, &press);
             ASSERT_EQ(ActionSheet::visibleSheet(), nullptr);
         }},
        {"a popup menu's item chosen",
         [](TallScreen& s) {
             PopupMenu::showAtPoint(s.screen->view(), QPoint(100, 100), {{QStringLiteral("查看"), QIcon()}},
                                    [](int) {});
         },
         [](TallScreen&) {
             auto* menu = PopupMenu::visibleMenu();
             ASSERT_NE(menu, nullptr);
             QToolButton* item = nullptr;
             for (QWidget* top : QApplication::topLevelWidgets())
                 for (QToolButton* button : top->findChildren<QToolButton*>())
                     if (button->text() == QStringLiteral("查看") && button->isVisible())
                         item = button;
             ASSERT_NE(item, nullptr);
             ASSERT_TRUE(plenvix::test::clickReaches(item));
             ASSERT_EQ(PopupMenu::visibleMenu(), nullptr);
         }},
        {"a progress overlay hidden", [](TallScreen& s) { ProgressHUD::showHUDAddedTo(s.screen->view(), false); },
         [](TallScreen& s) { ProgressHUD::hideAllHUDsForView(s.screen->view(), false); }},
    };
    for (bool fieldFocused : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (fieldFocused ? ", the screen's field focused" : ""));
            for (AlertView* left : AlertView::visibleAlerts())
                left->dismissWithClickedButtonIndex(0, false);
            TallScreen shown;
            // Nothing has the focus (as after a push), or the field has it.
            if (QWidget* focus = shown.window.focusWidget())
                focus->clearFocus();
            if (fieldFocused)
                shown.field->setFocus();
            ASSERT_TRUE(shown.keysScroll() || fieldFocused);
            c.cover(shown);
            spin(10);
            c.uncover(shown);
            spin(10);
            if (fieldFocused) {
                EXPECT_EQ(shown.window.focusWidget(), shown.field);
                shown.key(Qt::Key_A, QStringLiteral("a"));
                EXPECT_EQ(shown.field->text(), "a");
            } else {
                EXPECT_TRUE(shown.keysScroll());
            }
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(shown.keysScroll() || fieldFocused) << "after the layer was deleted";
        }
    }
}

#include "AlertAndOverlayTest.moc"
