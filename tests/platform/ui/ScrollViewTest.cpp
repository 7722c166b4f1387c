// The screen layer's scroll view as a user meets it: a drag scrolls and
// taps nothing, a short press still taps, a sideways drag is left to the
// pages; a bottom inset keeps the content and the indicator clear of the
// band; every scroll bar is the thin indicator, in a scroll view also
// without the application's style.
#include "WaitFor.h"

#include "platform/ui/PhoneStyle.h"
#include "platform/ui/ScrollView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QTextEdit>
#include <memory>

using plenvix::test::spin;

namespace {

// A 320 x 200 window over a 320 x 600 page with a button at its top.
struct TallPage {
    TallPage()
    {
        view.resize(320, 200);
        auto* page = new QWidget;
        page->resize(320, 600);
        button = new QPushButton(QStringLiteral("开始测试"), page);
        button->setGeometry(30, 20, 260, 44);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        view.setWidget(page);
        view.show();
        spin(20);
    }

    // Press on the button, move by (dx, dy) in steps, release there.
    void drag(int dx, int dy)
    {
        const QPoint start = button->rect().center();
        const QPoint global = button->mapToGlobal(start);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(start), QPointF(global), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(button, &press);
        for (int step = 1; step <= 5; ++step) {
            const QPoint delta(dx * step / 5, dy * step / 5);
            QMouseEvent move(QEvent::MouseMove, QPointF(start + delta), QPointF(global + delta), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(button, &move);
        }
        const QPoint end(dx, dy);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(start + end), QPointF(global + end), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(button, &release);
        spin(10);
    }

    ScrollView view;
    QPushButton* button = nullptr;
    int clicks = 0;
};

} // namespace

// Drags of the mouse over a control: upwards by 80 points the page follows
// and the control is not tapped; a move within a tap's slop is a tap; a
// sideways drag does not scroll: it is left to what lies under it (a page
// view takes it as a swipe; this button, released on itself, as a tap).
TEST(ScrollView, ADragScrollsAndTapsNothingWhileAShortPressTaps)
{
    struct Case {
        const char* what;
        int dx;
        int dy;
        int scrolled;
        int clicks;
    };
    for (const Case& c : {Case{"drag up", 0, -80, 80, 0}, Case{"within a tap", 2, -2, 0, 1},
                          Case{"sideways", -80, -10, 0, 1}, Case{"drag down at the top", 0, 80, 0, 0}}) {
        SCOPED_TRACE(c.what);
        TallPage page;
        page.drag(c.dx, c.dy);
        EXPECT_EQ(page.view.verticalScrollBar()->value(), c.scrolled);
        EXPECT_EQ(page.clicks, c.clicks);
        EXPECT_FALSE(page.button->isDown());
    }
}

// The keys scroll the view: End to the end, Home back, Page Down a page.
TEST(ScrollView, KeysScrollToTheEndAndBack)
{
    TallPage page;
    QScrollBar* bar = page.view.verticalScrollBar();
    const auto key = [&](int code) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
        QApplication::sendEvent(&page.view, &press);
    };
    key(Qt::Key_End);
    EXPECT_EQ(bar->value(), bar->maximum());
    key(Qt::Key_Home);
    EXPECT_EQ(bar->value(), 0);
    key(Qt::Key_PageDown);
    EXPECT_GT(bar->value(), 100);
}

// A bottom inset of 24: at the end the page's bottom stands 24 points
// above the view's bottom, the band shows the page's ground, and the
// indicator ends where the page does.
TEST(ScrollView, TheBottomInsetKeepsThePageAndTheIndicatorClearOfTheBand)
{
    TallPage page;
    QPalette palette = page.view.widget()->palette();
    palette.setColor(QPalette::Window, QColor(0xef, 0xef, 0xf4));
    page.view.widget()->setPalette(palette);
    page.view.setBottomInset(24);
    spin(20);
    page.view.scrollToBottom();
    const QWidget* content = page.view.widget();
    EXPECT_EQ(content->mapTo(&page.view, QPoint(0, content->height())).y(), 200 - 24);
    const QWidget* band = page.view.findChild<QWidget*>(QStringLiteral("bottomInsetBand"));
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->geometry(), QRect(0, 176, 320, 24));
    EXPECT_EQ(band->palette().color(QPalette::Window), QColor(0xef, 0xef, 0xf4));
    QScrollBar* bar = page.view.verticalScrollBar();
    EXPECT_LE(bar->mapTo(&page.view, QPoint(0, bar->height())).y(), 176);
    EXPECT_TRUE(PhoneStyle::isIndicator(bar));
}

// The phone style draws every scroll bar as the indicator: 4 points, no
// arrows, a handle whose length shows the visible share; a desktop bar is
// told apart.
TEST(ScrollView, EveryScrollBarOfThePhoneStyleIsTheIndicator)
{
    PhoneStyle style;
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    QTextEdit text;
    text.setPlainText(QString(QStringLiteral("一行\n")).repeated(200));
    QScrollBar* bar = text.verticalScrollBar();
    const auto showWith = [&](QStyle* barStyle, int width) {
        bar->setStyle(barStyle);
        text.resize(width, 100);
        text.show();
        spin(20);
    };
    showWith(fusion.get(), 200);
    EXPECT_FALSE(PhoneStyle::isIndicator(bar)) << "a desktop bar";
    showWith(&style, 210);
    EXPECT_TRUE(PhoneStyle::isIndicator(bar));
    EXPECT_EQ(bar->width(), PhoneStyle::IndicatorWidth);
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Vertical;
    option.minimum = 0;
    option.maximum = 300;
    option.pageStep = 100;
    option.sliderPosition = 300;
    option.rect = QRect(0, 0, 4, 400);
    const QRect handle = style.subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
    EXPECT_EQ(handle, QRect(0, 300, 4, 100)) << "a quarter of the content shows: a quarter of the bar, at its end";
    EXPECT_EQ(style.hitTestComplexControl(QStyle::CC_ScrollBar, &option, QPoint(2, 10), bar), QStyle::SC_ScrollBarSubPage);
    text.hide();
    bar->setStyle(nullptr);
}
