// The page, FTP and video screens keep the 320-point design: in a window of
// the phone's height they show whole, in a shorter one they scroll, and at
// twice the width everything scales. The ping and DNS lines stay whole while
// their list scrolls.
#include "FreshDatabase.h"
#include "WaitFor.h"

#include "platform/ui/NavigationController.h"
#include "platform/ui/UIAnimation.h"
#include "platform/ui/Window.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "ui/measure/widgets/NQDesignCanvas.h"
#include "ui/measure/widgets/NQDesignScrollView.h"
#include "ui/measure/live/NQFtpViewController.h"
#include "ui/measure/live/NQHttpViewController.h"
#include "ui/measure/live/NQMediaViewController.h"
#include "ui/measure/live/NQPingViewController.h"

#include <QLabel>
#include <QScrollBar>
#include <gtest/gtest.h>
#include <functional>

using plenvix::test::waitFor;

namespace {

class LiveScreenLayout : public FreshDatabase {
protected:
    void SetUp() override
    {
        FreshDatabase::SetUp();
        UIAnimation::setAnimationsEnabled(false);
    }
    void TearDown() override
    {
        UIAnimation::setAnimationsEnabled(true);
        FreshDatabase::TearDown();
    }
};

} // namespace

TEST_F(LiveScreenLayout, ScreensScrollInAShortWindowAndScaleWithTheWidth)
{
    const QList<std::pair<const char*, std::function<std::shared_ptr<ViewController>()>>> screens = {
        {"page", [] { return std::make_shared<NQHttpViewController>(); }},
        {"ftp", [] { return std::make_shared<NQFtpViewController>(); }},
        {"video", [] { return std::make_shared<NQMediaViewController>(); }},
    };
    struct Size {
        int width;
        int height;
        bool scrolls;
    };
    for (const auto& [name, make] : screens) {
        for (const Size& size : {Size{320, 568, false}, Size{320, 400, true}, Size{640, 1136, false}}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(size.width) + "x" + std::to_string(size.height));
            std::shared_ptr<ViewController> screen = make();
            Window window;
            window.setRootViewController(std::make_shared<NavigationController>(screen));
            window.resize(size.width, size.height);
            window.makeKeyAndVisible();
            ASSERT_TRUE(waitFor([&] { return screen->isAppeared(); }));
            auto* scroll = screen->view()->findChild<NQDesignScrollView*>();
            if (!scroll)
                scroll = qobject_cast<NQDesignScrollView*>(screen->view());
            ASSERT_NE(scroll, nullptr);
            waitFor([] { return false; }, 50);
            EXPECT_EQ(scroll->verticalScrollBar()->maximum() > 0, size.scrolls);
            EXPECT_NEAR(scroll->canvas()->scale(), scroll->viewport()->width() / 320.0, 1e-9);
            EXPECT_GE(scroll->canvas()->height(), qRound(scroll->designHeight() * scroll->canvas()->scale()) - 1);
        }
    }
}

// The ping screen (its lines list is the DNS screen's too) in a 320 x 480
// window with more lines than the list shows: the list scrolls, and each
// line it shows ends inside the list (the scroll indicator leaves the lines
// their width).
TEST_F(LiveScreenLayout, DelayLinesStayWholeWhileTheListScrolls)
{
    auto screen = std::make_shared<NQPingViewController>();
    Window window;
    window.setRootViewController(std::make_shared<NavigationController>(screen));
    window.resize(320, 480);
    window.makeKeyAndVisible();
    ASSERT_TRUE(waitFor([&] { return screen->isAppeared(); }));
    screen->showSampleRun();
    waitFor([] { return false; }, 50);
    TableView* list = screen->resultTableView();
    ASSERT_GT(list->verticalScrollBar()->maximum(), 0) << "the sample has more lines than the list shows";
    int checked = 0;
    for (int row = 0; row < list->numberOfRowsInSection(0); ++row) {
        TableViewCell* cell = list->cellForRowAtIndexPath({0, row});
        if (!cell || !cell->isVisible())
            continue;
        QLabel* label = cell->textLabel();
        const int textEnd = label->mapTo(list->viewport(), QPoint(0, 0)).x()
            + label->fontMetrics().horizontalAdvance(label->text());
        EXPECT_LE(textEnd, list->viewport()->width()) << label->text().toStdString();
        ++checked;
    }
    EXPECT_GT(checked, 0);
}
