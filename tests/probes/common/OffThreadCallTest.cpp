// The cancel descriptor of an off-thread call: work that waits on it (as a
// name lookup waits for its reply) ends as soon as the call is cancelled,
// however the cancel comes (cancel(), a new call on the same object, the
// object's end), so the join that follows never waits for the work's own
// time limit; a cancelled call's result reaches nobody.
#include "WaitFor.h"

#include "probes/common/OffThreadCall.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <memory>

#include <poll.h>

using namespace plenvix::test;

namespace {

// What the work of one call saw.
struct Seen {
    std::atomic<bool> woken{false};
    std::atomic<int> fd{-2};
};

// Waits up to 5 s for the call's cancel descriptor; true when it was woken.
std::function<bool(int)> waitForCancel(const std::shared_ptr<Seen>& seen)
{
    return [seen](int cancelFd) {
        seen->fd = cancelFd;
        pollfd p{cancelFd, POLLIN, 0};
        const bool woken = ::poll(&p, 1, 5000) == 1;
        seen->woken = woken;
        return woken;
    };
}

} // namespace

TEST(OffThreadCall, EveryCancelWakesTheWaitingWorkAtOnce)
{
    enum class How { Cancel, NewCall, Destroy };
    const struct {
        const char* name;
        How how;
    } cases[] = {
        {"cancel() then join()", How::Cancel},
        {"a new call on the same object", How::NewCall},
        {"the object's end", How::Destroy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto call = std::make_unique<OffThreadCall>("test-call");
        auto first = std::make_shared<Seen>();
        int delivered = 0;
        call->startCancellable<bool>(waitForCancel(first), [&](bool) { ++delivered; });
        ASSERT_TRUE(waitFor([&] { return first->fd.load() != -2; }, 2000));
        ASSERT_GE(first->fd.load(), 0) << "the call has a cancel descriptor";
        spin(50);
        EXPECT_TRUE(call->isPending());

        QElapsedTimer clock;
        clock.start();
        bool secondResult = false;
        switch (c.how) {
        case How::Cancel:
            call->cancel();
            EXPECT_FALSE(call->isPending());
            call->join();
            break;
        case How::NewCall:
            // The new call's own work returns at once.
            call->start<bool>([] { return true; }, [&](bool r) { secondResult = r; });
            break;
        case How::Destroy:
            call.reset();
            break;
        }
        EXPECT_LT(clock.elapsed(), 500) << "the join waited for the work's own limit";
        EXPECT_TRUE(first->woken.load());
        if (c.how == How::NewCall)
            EXPECT_TRUE(waitFor([&] { return secondResult; }, 2000)) << "the new call's result is delivered";
        spin(100);
        EXPECT_EQ(delivered, 0) << "a cancelled call's result reaches nobody";
    }
}

// A call that is not cancelled keeps its descriptor quiet: the work's wait
// runs to its own end and its result is delivered on the main thread.
TEST(OffThreadCall, AnUncancelledCallIsNotWoken)
{
    OffThreadCall call;
    std::atomic<bool> woken{true};
    bool result = true;
    bool delivered = false;
    call.startCancellable<bool>(
        [&woken](int cancelFd) {
            pollfd p{cancelFd, POLLIN, 0};
            woken = ::poll(&p, 1, 200) == 1;
            return woken.load();
        },
        [&](bool r) {
            result = r;
            delivered = true;
        });
    ASSERT_TRUE(waitFor([&] { return delivered; }, 3000));
    EXPECT_FALSE(result);
    EXPECT_FALSE(woken.load());
    EXPECT_FALSE(call.isPending());
}
