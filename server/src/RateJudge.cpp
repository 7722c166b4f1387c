#include "RateJudge.h"

#include <algorithm>

namespace plenvix::server {

namespace {

// Segments up to this size are a link's; larger ones (loopback, jumbo
// paths) stretch the window of a reply.
constexpr std::uint32_t kLinkSegmentBytes = 16u << 10;
constexpr std::uint32_t kMaxStretch = 4;

} // namespace

void RateJudge::open(Clock::time_point now, RateLimits limits, std::uint32_t segmentBytes)
{
    m_limits = limits;
    m_segment = segmentBytes;
    m_opened = now;
    m_received = 0;
    m_taken = 0;
    m_watch = Watch::Off;
}

std::chrono::milliseconds RateJudge::window() const
{
    if (m_watch != Watch::Reply || m_segment <= kLinkSegmentBytes)
        return m_limits.window;
    const std::uint32_t stretch =
        std::min<std::uint32_t>(kMaxStretch, (m_segment + kLinkSegmentBytes - 1) / kLinkSegmentBytes);
    return m_limits.window * stretch;
}

void RateJudge::watch(Watch what, Clock::time_point now)
{
    if (what != Watch::Off && what != m_watch) {
        m_windowStart = now;
        m_windowMark = moved();
    }
    m_watch = what;
}

bool RateJudge::holds(Clock::time_point now)
{
    if (m_watch == Watch::Off || now - m_windowStart < window())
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
