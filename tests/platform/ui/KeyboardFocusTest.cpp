// The keyboard at a desktop: menus and sheets chosen and closed by keys
// alone, the focus returned to the control that had it, Tab through a
// screen's controls in reading order with the focus mark on the control
// that has the focus, and nothing typed into a field lost on the way.
#include "ScreenshotWhenAsked.h"
#include "ScreenTestSupport.h"
#include "WaitFor.h"

#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/FocusMark.h"
#include "platform/ui/MenuKeys.h"
#include "platform/ui/Overlay.h"
#include "platform/ui/PopupMenu.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Screenshot.h"
#include "platform/ui/TextField.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

using plenvix::test::spin;

namespace {

// A screen with a page twice the window's height: a field and two buttons
// made in an order other than the one they are read in, a second field
// further down, and a button at the foot of the page.
struct KeyScreen {
    KeyScreen()
    {
        UIAnimation::setAnimationsEnabled(false);
        for (AlertView* left : AlertView::visibleAlerts())
            left->dismissWithClickedButtonIndex(0, false);
        screen = std::make_shared<ViewController>();
        window.resize(320, 480);
        window.setRootViewController(screen);
        window.makeKeyAndVisible();
        scroll = new ScrollView(screen->view());
        scroll->setGeometry(screen->view()->rect());
        auto* page = new QWidget;
        page->resize(320, 960);
        // Made from the bottom up: the order of making is not the order of
        // reading.
        foot = new QPushButton(QStringLiteral("提交"), page);
        foot->setGeometry(20, 900, 280, 40);
        right = new QPushButton(QStringLiteral("注册"), page);
        right->setGeometry(170, 120, 130, 40);
        left = new QPushButton(QStringLiteral("取消"), page);
        left->setGeometry(20, 120, 130, 40);
        number = new TextField(page);
        number->setGeometry(20, 40, 280, 36);
        lower = new TextField(page);
        lower->setGeometry(20, 600, 280, 36);
        for (QPushButton* button : {foot, right, left})
            QObject::connect(button, &QPushButton::clicked, [this, button] { clicked << button->text(); });
        scroll->setWidget(page);
        scroll->show();
        spin(20);
        if (QWidget* focus = window.focusWidget())
            focus->clearFocus();
    }
    ~KeyScreen() { UIAnimation::setAnimationsEnabled(true); }

    // A key as the keyboard gives it: to the focus widget, else the window.
    void key(Qt::Key code, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = QString())
    {
        QWidget* target = window.focusWidget() ? window.focusWidget() : &window;
        QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, code, modifiers, text);
        QCoreApplication::sendEvent(target, &release);
    }
    void type(const QString& text)
    {
        for (QChar c : text)
            key(Qt::Key(c.unicode()), Qt::NoModifier, QString(c));
    }
    void click(QWidget* widget)
    {
        const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
        QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &release);
    }
    int scrolled() const { return scroll->verticalScrollBar()->value(); }

    Window window;
    std::shared_ptr<ViewController> screen;
    ScrollView* scroll = nullptr;
    TextField* number = nullptr;
    TextField* lower = nullptr;
    QPushButton* left = nullptr;
    QPushButton* right = nullptr;
    QPushButton* foot = nullptr;
    QStringList clicked;
};

} // namespace

// Tab goes through the controls in reading order (top to bottom, left to
// right in a row), wrapping at the end, and Shift+Tab back; the page
// scrolls to the control reached, and the control carries the focus mark.
TEST(KeyboardFocus, TabFollowsTheReadingOrderWithTheFocusMark)
{
    KeyScreen s;
    const QList<QWidget*> order = {s.number, s.left, s.right, s.lower, s.foot};
    EXPECT_EQ(FocusMark::tabChain(&s.window), order);
    for (QWidget* expected : order) {
        s.key(Qt::Key_Tab);
        ASSERT_EQ(s.window.focusWidget(), expected) << expected->objectName().toStdString();
        EXPECT_EQ(FocusMark::markedWidget(), expected);
        const QRect shown = s.scroll->viewport()->rect();
        const QRect at(expected->mapTo(s.scroll->viewport(), QPoint(0, 0)), expected->size());
        EXPECT_TRUE(shown.contains(at)) << "scrolled into view: " << order.indexOf(expected) << " at "
                                        << at.y() << " in " << shown.height();
    }
    s.key(Qt::Key_Tab);
    EXPECT_EQ(s.window.focusWidget(), s.number) << "wraps to the first";
    s.key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(s.window.focusWidget(), s.foot) << "Shift+Tab goes back";
    s.key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(s.window.focusWidget(), s.lower);
    // The mark stands on the control, in the window's picture too.
    const QImage picture = s.window.grab().toImage();
    const QPoint edge = s.lower->mapTo(&s.window, QPoint(s.lower->width() / 2, 1));
    const QColor ring = picture.pixelColor(edge * picture.devicePixelRatio());
    EXPECT_LT(ring.red(), 128) << "the tint, not the page's white";
    EXPECT_GT(ring.blue(), 200);
    saveScreenshotWhenAsked(&s.window, QStringLiteral("focus-mark-field.png"));
    s.key(Qt::Key_Backtab, Qt::ShiftModifier);
    s.key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(FocusMark::markedWidget(), s.left);
    saveScreenshotWhenAsked(&s.window, QStringLiteral("focus-mark-button.png"));
}

// A field always shows the mark (the keys go there); a button shows it
// when the keyboard took it there, not after a click; Return and Space
// press the focused button; the mark goes with the focus.
TEST(KeyboardFocus, TheMarkShowsWhereTheKeysGo)
{
    KeyScreen s;
    s.right->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(FocusMark::markedWidget(), nullptr) << "a click marks no button";
    s.number->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(FocusMark::markedWidget(), s.number) << "a field is marked however it got the focus";
    s.key(Qt::Key_Tab);
    EXPECT_EQ(FocusMark::markedWidget(), s.left);
    s.key(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    s.key(Qt::Key_Tab);
    s.key(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    s.key(Qt::Key_Enter, Qt::KeypadModifier, QStringLiteral("\r"));
    EXPECT_EQ(s.clicked, (QStringList{QStringLiteral("取消"), QStringLiteral("注册"), QStringLiteral("注册")}));
    s.window.focusWidget()->clearFocus();
    EXPECT_EQ(FocusMark::markedWidget(), nullptr);
}

// What is typed stays: Tab out of a field and back keeps its text and adds
// to it; a field reached by Tab is not selected whole for the next key to
// replace.
TEST(KeyboardFocus, NothingTypedIsLostOnTheWayThroughTheControls)
{
    KeyScreen s;
    s.key(Qt::Key_Tab);
    ASSERT_EQ(s.window.focusWidget(), s.number);
    s.type(QStringLiteral("1380013"));
    s.key(Qt::Key_Tab);
    EXPECT_EQ(s.window.focusWidget(), s.left);
    s.key(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(s.window.focusWidget(), s.number);
    s.type(QStringLiteral("8000"));
    EXPECT_EQ(s.number->text(), "13800138000");
    // Round the whole chain and back into the field.
    for (int i = 0; i < 5; ++i)
        s.key(Qt::Key_Tab);
    ASSERT_EQ(s.window.focusWidget(), s.number);
    s.type(QStringLiteral("9"));
    EXPECT_EQ(s.number->text(), "138001380009");
}

namespace {
// Opens each kind of list layer over a screen; closes it with a tap.
struct Layer {
    const char* what;
    std::function<void(KeyScreen&, QStringList& chosen)> open;
    QStringList rows; // in order on screen
    bool visible() const
    {
        return PopupMenu::visibleMenu() != nullptr || ActionSheet::visibleSheet() != nullptr;
    }
};
} // namespace

// A popup menu, a popover action sheet and a bottom sheet with its cancel
// button answer the keys alone: Down and Up move (wrapping), Return and
// Space choose, Escape closes without a choice; while one is open the keys
// reach nothing below (End does not scroll the page, Tab does not leave
// it); once it closes the focus is back on the control that had it.
TEST(KeyboardFocus, MenusAndSheetsAnswerTheKeys)
{
    const Layer layers[] = {
        {"popup menu",
         [](KeyScreen& s, QStringList& chosen) {
             PopupMenu::showAtPoint(s.screen->view(), QPoint(100, 100),
                                    {{QStringLiteral("删除"), QIcon()}, {QStringLiteral("详情"), QIcon()}},
                                    [&chosen](int index) { chosen << QString::number(index); });
         },
         {QStringLiteral("删除"), QStringLiteral("详情")}},
        {"action sheet at a point",
         [](KeyScreen& s, QStringList& chosen) {
             auto* sheet = new ActionSheet;
             for (const char* title : {"开始测试", "全部选择", "取消全选"})
                 sheet->addButton(QString::fromUtf8(title), [&chosen, title] { chosen << QString::fromUtf8(title); });
             sheet->showAtPoint(s.screen->view(), QPoint(200, 40));
         },
         {QStringLiteral("开始测试"), QStringLiteral("全部选择"), QStringLiteral("取消全选")}},
        {"bottom sheet",
         [](KeyScreen& s, QStringList& chosen) {
             auto* sheet = new ActionSheet;
             sheet->addButton(QStringLiteral("短信"), [&chosen] { chosen << QStringLiteral("短信"); });
             sheet->addButton(QStringLiteral("在浏览器中打开"), [&chosen] { chosen << QStringLiteral("链接"); });
             sheet->setCancelButtonTitle(QStringLiteral("取消"));
             sheet->showFromBottom(s.screen->view());
         },
         {QStringLiteral("短信"), QStringLiteral("在浏览器中打开"), QStringLiteral("取消")}},
    };
    struct Keys {
        const char* what;
        QList<Qt::Key> keys;
        int chosen; // -1: closed without a choice; -2: still open
    };
    const Keys sequences[] = {
        {"Down, Return", {Qt::Key_Down, Qt::Key_Return}, 0},
        {"Down, Down, Enter", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Enter}, 1},
        {"Up wraps to the last, Space", {Qt::Key_Up, Qt::Key_Space}, 99},
        {"Tab moves like Down", {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return}, 1},
        {"Escape", {Qt::Key_Down, Qt::Key_Escape}, -1},
        {"Return with no row chosen", {Qt::Key_Return}, -2},
        {"End goes to the last row, not the page", {Qt::Key_End}, -2},
    };
    for (const Layer& layer : layers) {
        for (const Keys& sequence : sequences) {
            SCOPED_TRACE(std::string(layer.what) + ": " + sequence.what);
            KeyScreen s;
            // The control the tester had reached before opening the layer.
            s.key(Qt::Key_Tab);
            s.key(Qt::Key_Tab);
            ASSERT_EQ(s.window.focusWidget(), s.left);
            QStringList chosen;
            layer.open(s, chosen);
            ASSERT_TRUE(layer.visible());
            if (std::string(sequence.what) == "Escape") {
                // The current row is marked: a picture of it.
                s.key(Qt::Key_Down);
                saveScreenshotWhenAsked(&s.window, QStringLiteral("%1-opened-by-keys.png").arg(QString::fromUtf8(layer.what).replace(' ', '-')));
                s.key(Qt::Key_Up);
            }
            for (Qt::Key k : sequence.keys)
                s.key(k, k == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            EXPECT_EQ(s.scrolled(), 0) << "the page below did not move";
            EXPECT_TRUE(s.clicked.isEmpty()) << "the button below was not pressed";
            if (sequence.chosen == -2) {
                EXPECT_TRUE(layer.visible());
                EXPECT_TRUE(chosen.isEmpty());
                s.key(Qt::Key_Escape);
            } else if (sequence.chosen == -1) {
                EXPECT_TRUE(chosen.isEmpty());
            } else {
                const int index = sequence.chosen == 99 ? int(layer.rows.size()) - 1 : sequence.chosen;
                const QString row = layer.rows.at(index);
                if (row == QStringLiteral("取消"))
                    EXPECT_TRUE(chosen.isEmpty()) << "the cancel button chooses nothing";
                else
                    EXPECT_EQ(chosen.size(), 1);
            }
            EXPECT_FALSE(layer.visible());
            spin(5);
            EXPECT_EQ(s.window.focusWidget(), s.left) << "the focus is back where it was";
            EXPECT_EQ(FocusMark::markedWidget(), s.left);
            if (std::string(sequence.what) == "Escape")
                saveScreenshotWhenAsked(&s.window, QStringLiteral("%1-closed-by-keys.png").arg(QString::fromUtf8(layer.what).replace(' ', '-')));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // And the keys are the screen's again.
            s.key(Qt::Key_Tab);
            EXPECT_EQ(s.window.focusWidget(), s.right);
        }
    }
}

// In an alert, Tab goes through its buttons, and Return presses the one
// that has the focus (not the default one).
TEST(KeyboardFocus, ReturnPressesTheAlertButtonThatTabReached)
{
    KeyScreen s;
    QList<int> clicks;
    auto* alert = new AlertView(QStringLiteral("标题"), QString(), nullptr, QStringLiteral("取消"),
                                {QStringLiteral("确定")});
    QObject::connect(alert, &AlertView::clickedButtonAtIndex, [&clicks](int index) { clicks << index; });
    alert->show();
    s.key(Qt::Key_Tab);
    QWidget* first = s.window.focusWidget();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(alert->panel()->isAncestorOf(first)) << "Tab stays in the alert";
    EXPECT_EQ(qobject_cast<QPushButton*>(first)->text(), "取消");
    EXPECT_EQ(FocusMark::markedWidget(), first);
    s.key(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_EQ(clicks, QList<int>{0});
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
}

