// The address combo box and its container: open list heights, the
// container's 30 and 400 points, two boxes in one container, a pick, typed
// text, an empty list, and the container's touch that closes open lists.
// The check box: its layout, its delegate calls and its info image.
#include "TestSupport.h"
#include "UserInput.h"
#include "WaitFor.h"

#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/UIAnimation.h"
#include "platform/ui/Window.h"
#include "ui/measure/widgets/NQCheckBox.h"
#include "ui/measure/widgets/NQComboBoxScrollView.h"
#include "ui/measure/widgets/NQComboBoxView.h"
#include "ui/measure/widgets/NQImageNamed.h"

#include <QLabel>
#include <QMouseEvent>
#include <QCoreApplication>
#include <gtest/gtest.h>

using plenvix::test::spin;
using plenvix::test::waitFor;

namespace {

class ComboBoxViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UIAnimation::setAnimationsEnabled(false);
        window = std::make_unique<Window>();
        window->show();
        container = new NQComboBoxScrollView(QRect(0, 90, 320, 400), window.get());
        container->show();
    }
    void TearDown() override
    {
        window.reset();
        UIAnimation::setAnimationsEnabled(true);
    }

    NQComboBoxView* makeBox(const QRect& frame, const QStringList& titles)
    {
        auto* box = new NQComboBoxView(frame, container);
        box->setArrowImgName(QStringLiteral("down_dark0.png"));
        box->setTitlesList(titles);
        box->setSupView(container);
        box->defaultSettings();
        box->show();
        return box;
    }

    std::unique_ptr<Window> window;
    NQComboBoxScrollView* container = nullptr;
};

// A touch at that point of the widget, sent to the window there.
void touch(QWidget* widget, const QPoint& at)
{
    plenvix::test::clickAt(widget, at);
}

// A click on the box's arrow, the part of its button that the field leaves
// uncovered; true when the button took it.
bool tapArrow(NQComboBoxView* box)
{
    QLabel* arrow = box->arrow();
    return plenvix::test::reached(plenvix::test::clickAt(arrow, arrow->rect().center()), box->button());
}

class RecordingDelegate : public NQComboBoxViewDelegate {
public:
    void selectAtIndex(int index, NQComboBoxView* box) override { picks.append({index, box}); }
    QList<QPair<int, NQComboBoxView*>> picks;
};

} // namespace

TEST(ComboBoxGeometry, OpenListHeight)
{
    struct Case {
        float tableHeight;
        qreal top;
        qreal screen;
        qreal expected;
    };
    const QList<Case> cases = {
        {0, 30, 568, 180},    // 0 means 180
        {-5, 30, 568, 180},   // so does a negative height
        {100, 30, 568, 100},  // a set height
        {0, 500, 568, 68},    // cut at the screen's bottom
        {300, 400, 568, 168}, // a set height cut as well
        {0, 388, 568, 180},   // ends exactly at the bottom
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(NQComboBoxView::openListHeight(c.tableHeight, c.top, c.screen), c.expected)
            << c.tableHeight << " " << c.top << " " << c.screen;
}

// Set-up: the field holds the default entry, the parts sit where they
// belong, the list lies under the control in the container with height
// 0, and the container is 30 points high.
TEST_F(ComboBoxViewTest, SetUpPlacesThePartsAndShrinksTheContainer)
{
    NQComboBoxView* box = makeBox(QRect(100, 0, 180, 30), {QStringLiteral("a.example"), QStringLiteral("b.example")});
    EXPECT_EQ(container->geometry(), QRect(0, 90, 320, 30));
    EXPECT_EQ(box->DestField()->text(), QStringLiteral("a.example"));
    EXPECT_EQ(box->DestField()->placeholder(), QStringLiteral("请输入测试地址"));
    EXPECT_EQ(box->DestField()->geometry(), QRect(2, 0, 153, 30));
    EXPECT_EQ(box->arrow()->geometry(), QRect(158, 5, 20, 20));
    EXPECT_EQ(box->button()->geometry(), QRect(0, 0, 180, 30));
    EXPECT_FALSE(box->isOpen());
    ASSERT_NE(box->listTable(), nullptr);
    EXPECT_EQ(box->listTable()->parentWidget(), container);
    EXPECT_EQ(box->listTable()->geometry(), QRect(100, 30, 180, 0));

    box->setDefaultIndex(1);
    box->reloadData();
    EXPECT_EQ(box->DestField()->text(), QStringLiteral("b.example"));
}

// Opening and closing by the button: heights of list and container, the
// arrow's turns; a pick writes the field, closes the list and tells the
// delegate; the row's highlight goes 0.2 s later.
TEST_F(ComboBoxViewTest, OpenPickAndClose)
{
    NQComboBoxView* box = makeBox(QRect(100, 0, 180, 30), {QStringLiteral("a.example"), QStringLiteral("b.example")});
    RecordingDelegate delegate;
    box->setDelegate(&delegate);

    EXPECT_TRUE(tapArrow(box));
    EXPECT_TRUE(box->isOpen());
    EXPECT_EQ(container->height(), 400);
    EXPECT_EQ(box->listTable()->geometry(), QRect(100, 30, 180, 180));
    EXPECT_EQ(box->arrowTurns(), 1);
    ASSERT_EQ(box->listTable()->numberOfRowsInSection(0), 2);
    TableViewCell* cell = box->listTable()->cellForRowAtIndexPath(IndexPath(0, 1));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->findChild<QLabel*>(QStringLiteral("titleLabel"))->text(), QStringLiteral("b.example"));
    EXPECT_EQ(cell->findChild<QLabel*>(QStringLiteral("titleLabel"))->property("tag").toInt(), 1000);

    EXPECT_TRUE(plenvix::test::clickRow(box->listTable(), IndexPath(0, 1)));
    EXPECT_EQ(box->DestField()->text(), QStringLiteral("b.example"));
    EXPECT_FALSE(box->isOpen());
    EXPECT_EQ(container->height(), 30);
    EXPECT_EQ(box->listTable()->parentWidget(), nullptr);
    EXPECT_EQ(box->arrowTurns(), 2);
    ASSERT_EQ(delegate.picks.size(), 1);
    EXPECT_EQ(delegate.picks.first().first, 1);
    EXPECT_EQ(delegate.picks.first().second, box);
    EXPECT_TRUE(box->listTable()->indexPathForSelectedRow().isValid());
    ASSERT_TRUE(waitFor([&] { return !box->listTable()->indexPathForSelectedRow().isValid(); }, 2000));

    // Typed text is kept; the list does not change.
    box->DestField()->setText(QStringLiteral("typed.example"));
    EXPECT_TRUE(tapArrow(box));
    EXPECT_EQ(box->DestField()->text(), QStringLiteral("typed.example"));
    EXPECT_EQ(box->listTable()->numberOfRowsInSection(0), 2);
    EXPECT_TRUE(tapArrow(box));
    EXPECT_FALSE(box->isOpen());
}

// A list top 500 points down on a 568-point screen opens 68 points tall;
// an empty list opens bordered and empty; the field keeps its text.
TEST_F(ComboBoxViewTest, ListCutAtTheScreenAndEmptyList)
{
    container->setGeometry(0, 0, 320, 400);
    NQComboBoxView* low = makeBox(QRect(100, 470, 180, 30), {QStringLiteral("x")});
    // The container reaches down to the box, so that the box is drawn.
    const auto showLow = [this] { container->setGeometry(0, 0, 320, Window::DesignHeight); };
    showLow();
    EXPECT_TRUE(tapArrow(low));
    EXPECT_EQ(low->listTable()->geometry().y(), 500);
    EXPECT_EQ(low->listTable()->height(), 68);
    showLow();
    EXPECT_TRUE(tapArrow(low));

    NQComboBoxView* empty = makeBox(QRect(100, 0, 180, 30), {});
    EXPECT_EQ(empty->DestField()->text(), QString());
    EXPECT_TRUE(tapArrow(empty));
    EXPECT_TRUE(empty->isOpen());
    EXPECT_EQ(empty->listTable()->height(), 180);
    EXPECT_EQ(empty->listTable()->numberOfRowsInSection(0), 0);
}

// Two boxes in one container: opening the second closes the first (its
// arrow turns back) and the container stays 400; a touch on the container
// closes the open one, the container's height unchanged.
TEST_F(ComboBoxViewTest, SecondBoxClosesTheFirstAndTheContainerClosesAll)
{
    NQComboBoxView* first = makeBox(QRect(100, 0, 180, 30), {QStringLiteral("a")});
    // Beside the first one's list, which would cover it below the first box.
    NQComboBoxView* second = makeBox(QRect(0, 40, 95, 30), {QStringLiteral("b")});
    EXPECT_TRUE(tapArrow(first));
    ASSERT_TRUE(first->isOpen());
    EXPECT_TRUE(tapArrow(second));
    EXPECT_FALSE(first->isOpen());
    EXPECT_EQ(first->arrowTurns(), 2);
    EXPECT_EQ(first->listTable()->parentWidget(), nullptr);
    EXPECT_TRUE(second->isOpen());
    EXPECT_EQ(container->height(), 400);

    touch(container, QPoint(10, 300));
    EXPECT_FALSE(second->isOpen());
    EXPECT_EQ(second->arrowTurns(), 2);
    EXPECT_EQ(container->height(), 400);

    // Nothing open: a touch changes nothing.
    touch(container, QPoint(10, 300));
    EXPECT_EQ(first->arrowTurns(), 2);
    EXPECT_EQ(second->arrowTurns(), 2);
}

// With the animations on, the state changes when the 0.3 s slide ends,
// and a container touch closes both open lists.
TEST_F(ComboBoxViewTest, AnimatedOpeningChangesStateAtTheEnd)
{
    UIAnimation::setAnimationsEnabled(true);
    NQComboBoxView* first = makeBox(QRect(100, 0, 180, 30), {QStringLiteral("a")});
    EXPECT_TRUE(tapArrow(first));
    EXPECT_FALSE(first->isOpen());
    ASSERT_TRUE(waitFor([&] { return first->isOpen(); }, 2000));
    EXPECT_EQ(first->listTable()->height(), 180);
    container->closeAllTheComBoxView();
    EXPECT_TRUE(first->isOpen());
    ASSERT_TRUE(waitFor([&] { return !first->isOpen(); }, 2000));
    EXPECT_EQ(first->listTable()->parentWidget(), nullptr);
}

namespace {

class CountingDelegate : public NQCheckBoxDelegate {
public:
    void didSelectedCheckBox(NQCheckBox* box, bool checked) override { calls.append({box, checked}); }
    QList<QPair<NQCheckBox*, bool>> calls;
};

} // namespace

TEST(CheckBoxTest, TapsAndSetterTellTheDelegateTheLookDoesNot)
{
    CountingDelegate delegate;
    NQCheckBox box(&delegate);
    box.setGeometry(0, 0, 70, 70);
    box.show();
    EXPECT_FALSE(box.checked());

    box.setChecked(true);
    box.setChecked(true);
    ASSERT_EQ(delegate.calls.size(), 2);
    EXPECT_TRUE(delegate.calls.at(0).second);
    EXPECT_TRUE(delegate.calls.at(1).second);
    EXPECT_EQ(delegate.calls.at(0).first, &box);

    EXPECT_TRUE(plenvix::test::clickReaches(&box)); // a tap toggles
    ASSERT_EQ(delegate.calls.size(), 3);
    EXPECT_FALSE(delegate.calls.at(2).second);
    EXPECT_FALSE(box.checked());

    box.setSelected(true); // the look only
    EXPECT_EQ(delegate.calls.size(), 3);
    EXPECT_TRUE(box.isSelected());
    EXPECT_FALSE(box.checked());

    NQCheckBox lone(nullptr);
    lone.setGeometry(0, 0, 70, 70);
    lone.show();
    EXPECT_TRUE(plenvix::test::clickReaches(&lone));
    EXPECT_TRUE(lone.checked());
    EXPECT_TRUE(plenvix::test::clickReaches(&lone));
    EXPECT_FALSE(lone.checked());
}

TEST(CheckBoxTest, LayoutAndInfoImage)
{
    NQCheckBox box(nullptr);
    box.setGeometry(0, 0, 70, 70);
    EXPECT_EQ(NQCheckBox::imageRectForContentRect(QRect(0, 0, 70, 70)), QRect(15, 10, 15, 15));
    EXPECT_EQ(NQCheckBox::titleRectForContentRect(QRect(0, 0, 70, 70)), QRect(0, 50, 70, 15));
    EXPECT_EQ(box.checkImageView()->geometry(), QRect(15, 10, 15, 15));

    const QPixmap picture = NQImageNamed::imageNamed(QStringLiteral("http_baidu.png"));
    ASSERT_FALSE(picture.isNull());
    box.setInfoImage(picture);
    EXPECT_EQ(box.infoImageView()->geometry(), QRect(15, 10, 40, 40));
    // The same image again after a resize changes nothing.
    box.setGeometry(0, 0, 100, 100);
    box.setInfoImage(picture);
    EXPECT_EQ(box.infoImageView()->geometry(), QRect(15, 10, 40, 40));
    // Another image is laid out for the new size.
    box.setInfoImage(NQImageNamed::imageNamed(QStringLiteral("http_other.png")));
    EXPECT_EQ(box.infoImageView()->geometry(), QRect(15, 10, 70, 70));
}
