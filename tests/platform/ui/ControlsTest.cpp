/*
 * Drives paging, segments, sheets, menus, the image picker and storyboard segues from the user's
 * side and checks what their callbacks, delegates and data sources receive. Cases that depend on a
 * screen having appeared show a window first and use waitFor before acting. Where a control is
 * drawn, the click helpers tap it; steps with nothing drawn to hit call the control directly. The
 * sheet and menu cases also read the currently visible instance through static accessors, so a
 * layer left open by one case could be seen by the next.
 */
#include "ScreenTestSupport.h"
#include "UserInput.h"
#include "WaitFor.h"

#include "platform/ui/ActionSheet.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/PageViewController.h"
#include "platform/ui/PopupMenu.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/ShareSheet.h"
#include "platform/ui/Storyboard.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>

using plenvix::test::waitFor;

namespace {

// The two-page container of the test menu: the page control is stepped
// whenever the page view asks for a page, whether or not one exists.
class TwoPages : public ViewController, public PageViewControllerDataSource, public PageViewControllerDelegate {
    Q_OBJECT
public:
    // Borrowed, not owned: the log has to outlive this container and its pages, which is why the
    // test declares it first.
    QStringList* log;
    // Holds a strong reference to both pages, so the one that is not showing stays alive and can
    // be handed out again.
    QList<std::shared_ptr<ViewController>> pages;
    std::shared_ptr<PageViewController> pager = std::make_shared<PageViewController>();
    // Null until viewDidLoad() has run; afterwards the view owns it as a Qt child.
    PageControl* control = nullptr;
    // Counts finished page turns, which gives the test something to wait on before it looks at
    // which page has appeared.
    int finished = 0;

    explicit TwoPages(QStringList* l) : log(l)
    {
        pages = {std::make_shared<LoggingScreen>("page0", l), std::make_shared<LoggingScreen>("page1", l)};
    }
    // The data source and delegate are in place before the pager gets its first page, and that
    // page is set without animation. The pager's view is parented after the control and covers the
    // top left corner, so it lies above the control there.
    void viewDidLoad() override
    {
        pager->setDataSource(this);
        pager->setDelegate(this);
        control = new PageControl(view());
        control->setNumberOfPages(2);
        pager->setViewControllers({pages[0]}, PageViewController::NavigationDirection::Forward, false);
        addChildViewController(pager);
        pager->view()->setParent(view());
        pager->view()->setGeometry(0, 0, 320, 500);
    }
    // Returns -1 for a controller that is not one of the pages; both data source methods have to
    // cope with that value.
    int indexOf(ViewController* vc) const
    {
        for (int i = 0; i < pages.size(); ++i)
            if (pages[i].get() == vc)
                return i;
        return -1;
    }
    std::shared_ptr<ViewController> pageViewControllerViewControllerBeforeViewController(PageViewController*,
                                                                                         ViewController* vc) override
    {
        // The step comes before the lookup. On page 0 this asks the control for page -1, and the
        // test relies on the control staying at 0.
        control->setCurrentPage(control->currentPage() - 1);
        const int i = indexOf(vc);
        // i > 0 turns away both the first page and an unknown controller (-1); a null result means
        // there is no page that way.
        return i > 0 ? pages[i - 1] : nullptr;
    }
    std::shared_ptr<ViewController> pageViewControllerViewControllerAfterViewController(PageViewController*,
                                                                                        ViewController* vc) override
    {
        control->setCurrentPage(control->currentPage() + 1);
        const int i = indexOf(vc);
        // The i >= 0 test matters: an unknown controller gives -1, and -1 + 1 = 0 would otherwise
        // pass the range check and return page 0.
        return i >= 0 && i + 1 < pages.size() ? pages[i + 1] : nullptr;
    }
    void pageViewControllerDidFinishAnimating(PageViewController*, bool, const QList<ViewController*>&, bool) override
    {
        ++finished;
    }
};

} // namespace

TEST(PageViewController, SwipesAskTheDataSourceAndStayInRange)
{
    QStringList log;
    auto container = std::make_shared<TwoPages>(&log);
    Window window;
    window.setRootViewController(container);
    window.makeKeyAndVisible();
    // The first page has to be on screen before the swipes, since the later checks compare which
    // page is appeared.
    ASSERT_TRUE(waitFor([&] { return container->pages[0]->isAppeared(); }));

    EXPECT_FALSE(container->pager->swipeBackward()) << "nothing before page 0";
    EXPECT_EQ(container->control->currentPage(), 0);
    EXPECT_TRUE(container->pager->swipeForward());
    // Wait for the delegate's finish call before reading the appearance state, so the checks do
    // not run in the middle of the turn.
    ASSERT_TRUE(waitFor([&] { return container->finished == 1; }));
    EXPECT_EQ(container->pager->viewControllers(), QList<ViewController*>{container->pages[1].get()});
    EXPECT_TRUE(container->pages[1]->isAppeared());
    EXPECT_FALSE(container->pages[0]->isAppeared());
    // The data source is still asked here, so the control is told to go to page 2 of a range 0 to
    // 1.
    EXPECT_FALSE(container->pager->swipeForward());
    EXPECT_EQ(container->control->currentPage(), 1) << "the control stays within its range";

    // A tap on the control's left half goes back a page.
    int changes = 0;
    // Connected only now, so the steps made from code during the swipes are not counted, just the
    // tap below.
    QObject::connect(container->control, &PageControl::valueChanged, [&] { ++changes; });
    container->control->resize(100, 30);
    // The pager's view covers the control's corner of the container; without raising the control
    // the click would land on the pager.
    container->control->raise();
    // At 100 wide the middle is x = 50, so a click at x = 10 is in the left half and takes the
    // control from page 1 to page 0.
    ASSERT_TRUE(plenvix::test::reached(
        plenvix::test::clickInWindow(&window, plenvix::test::drawnRectInWindow(container->control).topLeft() + QPoint(10, 15)),
        container->control));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(container->control->currentPage(), 0);
}

TEST(SegmentedControl, TapsEmitAndCodeDoesNot)
{
    SegmentedControl control({"默认配置", "自定义配置"});
    QList<int> changes;
    QObject::connect(&control, &SegmentedControl::valueChanged, [&](int i) { changes << i; });
    EXPECT_EQ(control.selectedSegmentIndex(), -1);
    // Selecting from code must stay silent: a signal here would put a 0 at the head of changes.
    control.setSelectedSegmentIndex(0);
    control.resize(200, 30);
    control.show();
    EXPECT_TRUE(plenvix::test::clickReaches(control.segmentButton(1)));
    // The second tap hits the segment that is already selected; it arrives, but must not emit
    // again.
    EXPECT_TRUE(plenvix::test::clickReaches(control.segmentButton(1)));
    // No segment 5 is drawn: only the control's own tap can name it.
    control.tapSegment(5);
    // A single entry covers three rules at once: the selection from code, the repeated tap and the
    // out-of-range index 5 each add nothing.
    EXPECT_EQ(changes, QList<int>{1});
    EXPECT_EQ(control.selectedSegmentIndex(), 1);
    EXPECT_TRUE(control.segmentButton(1)->isChecked());
    EXPECT_FALSE(control.segmentButton(0)->isChecked());
}

// The action sheet of the test-type pages: three buttons with callbacks,
// closed before the callback runs; a tap outside closes it without one.
TEST(ActionSheet, ButtonsRunTheirCallbacks)
{
    Window window;
    window.makeKeyAndVisible();
    QStringList ran;
    auto* sheet = new ActionSheet;
    sheet->addButton("全部选择", [&] { ran << "all"; });
    // The check inside the callback is what proves the order: by the time the choice is handled,
    // no sheet may be visible, so a callback is free to open another one.
    sheet->addButton("取消全选", [&] {
        ran << "none";
        EXPECT_EQ(ActionSheet::visibleSheet(), nullptr);
    });
    sheet->addButton("自定义", [&] { ran << "custom"; });
    sheet->setCornerRadius(2);
    sheet->showAtPoint(&window, QPoint(300, 40));
    ASSERT_EQ(ActionSheet::visibleSheet(), sheet);
    EXPECT_EQ(sheet->buttonTitles(), (QStringList{"全部选择", "取消全选", "自定义"}));
    EXPECT_TRUE(window.rect().contains(sheet->panel()->geometry())) << "kept inside the window";
    // Index 1 is the second button added, so only "none" may be logged.
    EXPECT_TRUE(plenvix::test::clickSheetButton(sheet, 1));
    EXPECT_EQ(ran, QStringList{"none"});

    auto* second = new ActionSheet;
    second->addButton("x", [&] { ran << "x"; });
    second->showFromBottom();
    // The sheet is watched through a QPointer because the raw pointer dangles once the sheet has
    // deleted itself.
    QPointer<ActionSheet> watch(second);
    second->dismiss();
    EXPECT_EQ(ran, QStringList{"none"});
    // Deferred deletion normally waits for an event loop, and none runs here, so the pending
    // delete events are delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull()) << "a closed sheet deletes itself";
}

TEST(PopupMenu, ChoosingCallsBackWithTheIndex)
{
    Window window;
    window.makeKeyAndVisible();
    // Starts at -1, which is no valid row, so a callback that never ran cannot pass for a choice.
    int chosen = -1;
    PopupMenu* menu = PopupMenu::showAtPoint(&window, QPoint(200, 100), {{"查看", QIcon()}, {"删除", QIcon()}},
                                             [&](int index) { chosen = index; });
    ASSERT_EQ(PopupMenu::visibleMenu(), menu);
    EXPECT_EQ(menu->titles(), (QStringList{"查看", "删除"}));
    EXPECT_TRUE(plenvix::test::clickMenuItem(menu, 1));
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(PopupMenu::visibleMenu(), nullptr);
}

// The share sheet offers what fits the items, services' activities first,
// and reports the activity that ran or the cancel.
TEST(ShareSheet, ActivitiesFitTheItems)
{
    Window window;
    window.makeKeyAndVisible();
    // A service activity that counts its runs; ++performed > 0 records the run and reports success
    // in one expression.
    struct ChatActivity : ShareActivity {
        int performed = 0;
        QString activityType() const override { return "chat"; }
        QString activityTitle() const override { return "发送给朋友"; }
        bool performWithItems(const ShareItems&) override { return ++performed > 0; }
    };
    auto chat = std::make_shared<ChatActivity>();
    QString ran;
    bool completed = false;
    // The image is null, so no save-image activity is offered; the text and the link bring in
    // copying and opening in the browser. The test keeps its own reference to chat to read the
    // count afterwards.
    auto* sheet = new ShareSheet({"我正在使用洛维克，您也下载试试吧！", QImage(), QUrl("http://127.0.0.1:9901/")}, {chat});
    sheet->setCompletion([&](const QString& type, bool done) {
        ran = type;
        completed = done;
    });
    EXPECT_EQ(sheet->activityTitles(), (QStringList{"发送给朋友", "拷贝", "在浏览器中打开"}));
    sheet->show();
    ASSERT_EQ(ShareSheet::visibleSheet(), sheet);
    // Index 0 is the service's activity because those come before the built-in ones. Its type and
    // its success reach the completion.
    sheet->performActivityAtIndex(0);
    EXPECT_EQ(ran, "chat");
    EXPECT_TRUE(completed);
    EXPECT_EQ(chat->performed, 1);

    // The reverse mix: empty text and link with a real image leave copying and saving the image.
    auto* second = new ShareSheet({QString(), QImage(4, 4, QImage::Format_RGB32), QUrl()}, {});
    EXPECT_EQ(second->activityTitles(), (QStringList{"拷贝", "存储图像"}));
    // A marker value: if cancelling did not call the completion, ran would still read "unchanged"
    // and the empty check would fail.
    ran = "unchanged";
    second->setCompletion([&](const QString& type, bool) { ran = type; });
    second->show();
    second->cancel();
    EXPECT_TRUE(ran.isEmpty());
}

// Without a camera (offscreen) the picker offers the file chooser; the
// chosen picture reaches the delegate, which dismisses the picker.
TEST(ImagePickerController, FileChooserWithoutACamera)
{
    // Presenter and delegate in one. The picker does not close itself here; both callbacks dismiss
    // it, and the test waits for that below.
    struct Owner : ViewController, ImagePickerControllerDelegate {
        QImage picked;
        int cancels = 0;
        void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController*, const QVariantMap& info) override
        {
            picked = info.value(ImagePickerController::OriginalImage).value<QImage>();
            dismissViewControllerAnimated(true);
        }
        void imagePickerControllerDidCancel(ImagePickerController*) override
        {
            ++cancels;
            dismissViewControllerAnimated(true);
        }
    };
    auto owner = std::make_shared<Owner>();
    Window window;
    window.setRootViewController(owner);
    window.makeKeyAndVisible();
    auto picker = std::make_shared<ImagePickerController>();
    picker->setSourceType(ImagePickerController::SourceType::Camera);
    picker->setDelegate(owner.get());
    EXPECT_EQ(picker->usesCamera(), ImagePickerController::isSourceTypeAvailable(ImagePickerController::SourceType::Camera));
    // The skip ends the test at this point, so everything below may assume the file chooser path.
    if (picker->usesCamera())
        GTEST_SKIP() << "a camera is present here; the file chooser path is not taken";
    owner->presentViewController(picker, true);
    ASSERT_TRUE(waitFor([&] { return picker->isAppeared(); }));

    QTemporaryDir dir;
    // Width and height differ, so a swapped size would be noticed.
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(dir.filePath("point.png")));
    // A file that cannot be read returns false and leaves the picker usable: the next call still
    // succeeds.
    EXPECT_FALSE(picker->pickImageFile(dir.filePath("missing.png")));
    EXPECT_TRUE(picker->pickImageFile(dir.filePath("point.png")));
    EXPECT_EQ(owner->picked.size(), QSize(8, 6));
    ASSERT_TRUE(waitFor([&] { return owner->presentedViewController() == nullptr; }));
    // The local shared pointer keeps the picker alive after its dismissal, so this late call is
    // valid and must not reach the delegate.
    picker->cancel();
    EXPECT_EQ(owner->cancels, 0) << "a finished picker does not cancel";
}

// Segues: the destination is made by identifier, prepared by the source and
// pushed (or presented); unknown identifiers fail with nothing shown.
TEST(Storyboard, SegueMakesPreparesAndShowsTheDestination)
{
    struct Source : ViewController {
        QString prepared;
        // Runs with the destination already made but not yet shown, so a title set here is in
        // place when the screen appears. The identifier and sender are joined for the test, as in
        // "HistoryTestPlan:row 3".
        void prepareForSegue(StoryboardSegue& segue, const QVariant& sender) override
        {
            prepared = segue.identifier() + ":" + sender.toString();
            segue.destinationViewController()->setTitle("历史计划");
        }
    };
    Storyboard& board = Storyboard::storyboardWithName("SegueTest");
    board.registerViewController("source", [] { return std::make_shared<Source>(); });
    board.registerViewController<ViewController>("history");
    // Two segues lead to the same identifier. Without a kind the segue pushes; the second one asks
    // for a modal presentation.
    board.registerSegue("HistoryTestPlan", "history");
    board.registerSegue("ModalHistory", "history", Storyboard::SegueKind::Modal);
    auto source = board.instantiate<Source>("source");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->storyboard(), &board);
    EXPECT_EQ(source->storyboardIdentifier(), "source");
    // The source has to sit in a navigation controller before the push segue runs; the stack then
    // holds two, the source and the new screen.
    auto nav = std::make_shared<NavigationController>(source);

    EXPECT_TRUE(source->performSegueWithIdentifier("HistoryTestPlan", "row 3"));
    EXPECT_EQ(source->prepared, "HistoryTestPlan:row 3");
    ASSERT_EQ(nav->viewControllers().size(), 2);
    EXPECT_EQ(nav->topViewController()->title(), "历史计划");
    EXPECT_EQ(nav->topViewController()->storyboardIdentifier(), "history");

    EXPECT_TRUE(source->performSegueWithIdentifier("ModalHistory"));
    EXPECT_NE(source->presentedViewController(), nullptr);
    // An unknown segue is reported by false and an unknown controller identifier by null, so
    // callers have to check the result.
    EXPECT_FALSE(source->performSegueWithIdentifier("NoSuchSegue"));
    EXPECT_EQ(board.instantiateViewControllerWithIdentifier("nobody"), nullptr);
}

#include "ControlsTest.moc"
