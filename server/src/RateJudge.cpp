#include "RateJudge.h"

#include <algorithm>

namespace plenvix::server {

namespace {

// A reply's window grows by one for every this many windows' minimum that
// the client's buffer took at once, up to kMaxStretch windows.
constexpr std::uint64_t kWindowsPerStretch = 10;
constexpr std::uint32_t kMaxStretch = 6;

} // namespace

void RateJudge::open(Clock::time_point now, RateLimits limits)
{
    m_limits = limits;
    m_stretch = 1;
    m_opened = now;
    m_received = 0;
    m_taken = 0;
    m_watch = Watch::Off;
}

std::chrono::milliseconds RateJudge::window() const
{
    return m_watch == Watch::Reply ? m_limits.window * m_stretch : m_limits.window;
}

void RateJudge::watch(Watch what, Clock::time_point now, std::uint64_t buffered)
{
    if (what != Watch::Off && what != m_watch) {
        m_windowStart = now;
        m_windowMark = moved();
        m_progressAt = now;
        m_progressMark = moved();
        const std::uint64_t step = std::max<std::uint64_t>(1, kWindowsPerStretch * m_limits.minBytes);
        m_stretch = what == Watch::Reply
                        ? static_cast<std::uint32_t>(std::min<std::uint64_t>(kMaxStretch, 1 + buffered / step))
                        : 1;
    }
    m_watch = what;
}

bool RateJudge::holds(Clock::time_point now)
{
    if (moved() != m_progressMark) {
        m_progressMark = moved();
        m_progressAt = now;
    }
    if (m_watch == Watch::Off)
        return true;
    // A reader that took nothing for a window and a half is cut even when
    // the window it took its last bytes in passed: it is judged one and a
    // half windows after them at the latest, not up to two. (Not one: the
    // steps of a reader near the rate come unevenly, small ones just after
    // its buffer filled and later ones of its whole buffer.)
    if (m_watch == Watch::Reply && now - m_progressAt >= window() * 3 / 2)
        return false;
    if (now - m_windowStart < window())
        return true;
    if (moved() - m_windowMark < m_limits.minBytes)
        return false;
    m_windowStart = now;
    m_windowMark = moved();
    return true;
}

double RateJudge::pace(Clock::time_point now) const
{
    const double seconds = std::max(0.001, std::chrono::duration<double>(now - m_opened).count());
    return (static_cast<double>(moved()) + static_cast<double>(m_limits.minBytes)) / seconds;
}

} // namespace plenvix::server
