// The program exits cleanly while a stopped decoding thread of the video
// player still waits on the network: the reset returns at once, and the
// video module joins the thread on the way out (no crash, no hang, the
// program's own exit code).
#include "MediaClipServer.h"
#include "WaitFor.h"
#include "platform/video/VideoPlayer.h"

#include <QUrl>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace plenvix::test;

namespace {

[[noreturn]] void stopWhileWaitingThenExit(bool reset)
{
    MediaClipServer silent; // takes the request and never answers
    silent.setMode(MediaClipServer::Mode::Silent);
    auto* player = new VideoPlayer; // not destroyed: exit() comes first
    player->setupPlayerWithCarrierView(nullptr, nullptr);
    player->setDataSource(QUrl(silent.url()));
    player->prepareAsync();
    if (!waitFor([&] { return silent.requestCount() == 1; }))
        std::_Exit(3);
    spin(50); // inside the wait for the answer's head
    if (reset)
        player->reset();
    else
        delete player;
    std::exit(7);
}

} // namespace

TEST(VideoPlayerExit, AStoppedDecoderInANetworkWaitIsJoinedAtExit)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(stopWhileWaitingThenExit(true), ::testing::ExitedWithCode(7), "") << "reset";
    EXPECT_EXIT(stopWhileWaitingThenExit(false), ::testing::ExitedWithCode(7), "") << "destroyed";
}
