// The player surfaces: nothing drawn without a player, frames drawn while
// one is attached, a hosted player widget, and detaching when the player
// goes away.
#include "ui/measure/widgets/NQMediaPlayView.h"
#include "ui/measure/widgets/NQPlayerView.h"

#include "WaitFor.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPointer>
#include <memory>
#include <thread>

namespace {
QImage render(QWidget& w)
{
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

QImage solid(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}
} // namespace

TEST(PlayerViewTest, DrawsFramesOnlyWhileAPlayerIsAttached)
{
    for (bool media : {false, true}) {
        std::unique_ptr<NQPlayerView> view = media ? std::make_unique<NQMediaPlayView>() : std::make_unique<NQPlayerView>();
        view->resize(160, 90);
        // No player: a frame is ignored and nothing is drawn.
        view->presentFrame(solid(QSize(16, 9), Qt::red));
        EXPECT_TRUE(view->currentFrame().isNull());
        EXPECT_EQ(qAlpha(render(*view).pixel(80, 45)), 0);

        auto player = std::make_unique<QObject>();
        view->setPlayer(player.get());
        EXPECT_EQ(view->player(), player.get());
        EXPECT_EQ(qAlpha(render(*view).pixel(80, 45)), 0) << "attached but no picture yet";

        // A 4:3 frame in a 16:9 view: centred, black bars at the sides.
        view->presentFrame(solid(QSize(40, 30), Qt::red));
        const QImage shown = render(*view);
        EXPECT_EQ(QColor(shown.pixel(80, 45)), QColor(Qt::red));
        EXPECT_EQ(QColor(shown.pixel(5, 45)), QColor(Qt::black));

        // The player goes away: the view detaches and draws nothing.
        player.reset();
        EXPECT_EQ(view->player(), nullptr);
        EXPECT_TRUE(view->currentFrame().isNull());
        EXPECT_EQ(qAlpha(render(*view).pixel(80, 45)), 0);
    }
}

TEST(PlayerViewTest, FramesFromAnotherThreadArriveOnTheViewsThread)
{
    NQPlayerView view;
    view.resize(64, 64);
    QObject player;
    view.setPlayer(&player);
    std::thread decoder([&view] { view.presentFrame(solid(QSize(8, 8), Qt::green)); });
    decoder.join();
    ASSERT_TRUE(plenvix::test::waitFor([&] { return !view.currentFrame().isNull(); }, 5000));
    EXPECT_EQ(QColor(render(view).pixel(32, 32)), QColor(Qt::green));
}

TEST(PlayerViewTest, HostsThePlayersWidgetWithoutOwningIt)
{
    auto surface = std::make_unique<QWidget>();
    QPointer<QWidget> guard(surface.get());
    {
        NQPlayerView view;
        view.resize(120, 80);
        view.show();
        QObject player;
        view.setPlayer(&player);
        view.setPlayerWidget(surface.get());
        EXPECT_EQ(surface->parentWidget(), &view);
        EXPECT_EQ(surface->geometry(), QRect(0, 0, 120, 80));
        view.resize(200, 100);
        EXPECT_EQ(surface->geometry(), QRect(0, 0, 200, 100));
    }
    // The view is gone; the player's widget is not.
    ASSERT_FALSE(guard.isNull());
    EXPECT_EQ(surface->parentWidget(), nullptr);

    // Detaching the player hands its widget back as well.
    NQPlayerView view;
    QObject player;
    view.setPlayer(&player);
    view.setPlayerWidget(surface.get());
    view.setPlayer(nullptr);
    EXPECT_EQ(view.playerWidget(), nullptr);
    EXPECT_EQ(surface->parentWidget(), nullptr);
}
