// The elapsed-time label: its text for a table of elapsed times, and
// starting and stopping.
#include "ui/measure/widgets/NQTimerLabel.h"

#include "WaitFor.h"

#include <gtest/gtest.h>

#include <QImage>
#include <limits>
#include <memory>

// Checks how elapsed seconds become minutes, seconds and tenths, and how a label keeps that text
// current between start() and stop(). The table calls elapsedText() directly and needs no timer.
// The other tests move the session start time instead of waiting for real minutes, and run the
// event loop through waitFor and spin so the label's timer can fire.
TEST(TimerLabelTest, ElapsedTimeText)
{
    // Tenths are cut, not rounded: 9.95 gives 09.9. The 65.3 row guards that cut, because the
    // double lies just below 65.3; taking off 65 and cutting 0.29999 * 10 would give 2 instead of
    // 3.
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "00:00.0"},
        {0.09, "00:00.0"},
        {0.1, "00:00.1"},
        {9.95, "00:09.9"},
        {59.99, "00:59.9"},
        {60, "01:00.0"},
        {65.25, "01:05.2"},
        {65.3, "01:05.3"},
        {599.5, "09:59.5"},
        {3599.95, "59:59.9"},
        // Hours are dropped.
        {3600, "00:00.0"},
        {3661.5, "01:01.5"},
        {7325.7, "02:05.7"},
        // A clock set back shows zero.
        {-3, "00:00.0"},
        {std::numeric_limits<double>::quiet_NaN(), "00:00.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NQTimerLabel::elapsedText(c.seconds), c.text) << c.seconds;
}

TEST(TimerLabelTest, StartRefreshesAndStopKeepsTheLastText)
{
    NQTimerLabel label;
    EXPECT_EQ(label.text(), "00:00.0");
    EXPECT_FALSE(label.isRunning());

    label.start();
    EXPECT_TRUE(label.isRunning());
    // Pretend the test began 65 seconds ago; the running timer shows it.
    label.setSessionStartTime(QDateTime::currentDateTime().addSecs(-65));
    ASSERT_TRUE(plenvix::test::waitFor([&] { return label.text().startsWith("01:"); }, 5000));

    label.stop();
    EXPECT_FALSE(label.isRunning());
    const QString last = label.text();
    // With the timer still running, this start time would turn the text into "10:00" during the
    // spin.
    label.setSessionStartTime(QDateTime::currentDateTime().addSecs(-600));
    plenvix::test::spin(300);
    EXPECT_EQ(label.text(), last);

    // A second start restarts the count with one timer.
    label.start();
    label.start();
    EXPECT_TRUE(label.isRunning());
    // The start time was last set 600 seconds back, so "00:00" shows that start() reset it to now.
    EXPECT_TRUE(plenvix::test::waitFor([&] { return label.text().startsWith("00:00"); }, 5000));
    label.stop();
    EXPECT_FALSE(label.isRunning());
}

TEST(TimerLabelTest, DestroyedWhileRunningAndRendersOffscreen)
{
    auto label = std::make_unique<NQTimerLabel>();
    label->resize(80, 20);
    label->start();
    QImage image(label->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    label->render(&image);
    int painted = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            painted += qAlpha(image.pixel(x, y)) != 0;
    EXPECT_GT(painted, 0);
    label.reset();
    // Gives a timer that outlived its label the chance to fire, which would reach a deleted object
    // here and not in some later test.
    plenvix::test::spin(250);
}
