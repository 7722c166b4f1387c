// How the stand-in judges the pace of a connection, in one place for every
// phase of it (the head, the body, the reply):
//
//  - the minimum rate: a body in progress, or a reply the client takes,
//    that moves fewer than minBytes in a window is cut. A reply's bytes
//    count once the client's kernel acknowledged them (they left the send
//    queue), not when they were handed to the kernel: a send buffer of
//    megabytes that a slow reader drains says nothing about the reader.
//    The client's kernel announces room in its receive buffer in steps (up
//    to half the buffer once it was full), so a steady reader's bytes are
//    acknowledged in steps far apart. A reply is judged from the moment
//    the client's buffer is full (the caller tells when), and its window
//    grows with what that buffer took at once: one window more for every
//    ten windows' minimum, up to six windows; a reader that took some and
//    stopped is cut one and a half such windows after its last bytes at
//    the latest.
//  - who gives way at the cap: of the connections that may be closed, the
//    one that has moved the fewest bytes for its age.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace plenvix::server {

struct RateLimits {
    std::size_t minBytes = 1024;
    std::chrono::milliseconds window{10000};
};

class RateJudge {
public:
    using Clock = std::chrono::steady_clock;
    enum class Watch { Off, Body, Reply };

    void open(Clock::time_point now, RateLimits limits);

    // Bytes read from the client.
    void received(std::uint64_t n) { m_received += n; }
    // Bytes of replies the client has acknowledged in all (never goes back).
    void replyTaken(std::uint64_t total)
    {
        if (total > m_taken)
            m_taken = total;
    }
    std::uint64_t moved() const { return m_received + m_taken; }

    // Starts judging the minimum rate (a window from now), or stops it
    // (scripted pauses and delays are the stand-in's own, a request in a
    // worker's hands is not the client's). For a reply, from the moment
    // the client's buffer is full; buffered: what the client's kernel took
    // at once until then.
    void watch(Watch what, Clock::time_point now, std::uint64_t buffered = 0);
    Watch watching() const { return m_watch; }
    // Whether the bytes of the current window reach the minimum rate; a
    // window that passed and reached it starts the next one.
    bool holds(Clock::time_point now);

    // The connection's pace for the choice at the cap: bytes moved per
    // second of its age, with one window's minimum as a start, so a
    // connection that has just come is not taken for a stalled one.
    double pace(Clock::time_point now) const;
    // Whether a is the one to give way rather than b.
    static bool slower(const RateJudge& a, const RateJudge& b, Clock::time_point now)
    {
        return a.pace(now) < b.pace(now);
    }

    // The window the current watch is judged in.
    std::chrono::milliseconds window() const;

private:
    RateLimits m_limits;
    std::uint32_t m_stretch = 1;
    Clock::time_point m_opened;
    std::uint64_t m_received = 0;
    std::uint64_t m_taken = 0;
    Watch m_watch = Watch::Off;
    Clock::time_point m_windowStart;
    std::uint64_t m_windowMark = 0;
    // When anything last moved (as the ticks saw it), and the bytes by then.
    Clock::time_point m_progressAt;
    std::uint64_t m_progressMark = 0;
};

} // namespace plenvix::server
