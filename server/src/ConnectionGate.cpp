#include "ConnectionGate.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace plenvix::server {

namespace {

using Clock = std::chrono::steady_clock;

// A refused connection is read and dropped for this long after its reply,
// so that closing it does not reset the reply away before the client reads it.
constexpr auto kDrainTime = std::chrono::milliseconds(2000);
// The loop looks at the deadlines at least this often.
constexpr int kTickMs = 100;

const char* reasonPhrase(int status)
{
    switch (status) {
    case 400: return "Bad Request";
    case 408: return "Request Timeout";
    case 414: return "URI Too Long";
    case 417: return "Expectation Failed";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Error";
    }
}

void closeFd(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

} // namespace

ConnectionGate::ConnectionGate(std::vector<Poco::Net::ServerSocket> listeners, GateLimits limits, Serve serve,
                               Streamed streamed)
    : m_listeners(std::move(listeners)), m_limits(limits), m_serve(std::move(serve)), m_streamed(std::move(streamed))
{
    // Skipped blank lines, the head and a small body fit; one byte more
    // shows that more came than a head may hold.
    m_peek.resize(8 + m_limits.head.maxHeadBytes + m_limits.smallBodyBytes + 1);
}

ConnectionGate::~ConnectionGate()
{
    stop();
}

bool ConnectionGate::start(std::string* error)
{
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_epoll < 0 || m_wakeFd < 0) {
        if (error)
            *error = std::string("cannot wait for connections: ") + std::strerror(errno);
        return false;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = m_wakeFd;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wakeFd, &ev);
    for (auto& listener : m_listeners) {
        const int fd = listener.impl()->sockfd();
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        m_listenFds.push_back(fd);
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev);
    }
    m_stopping = false;
    for (std::size_t i = 0; i < m_limits.workers; ++i)
        m_workers.emplace_back([this] { work(); });
    m_loop = std::thread([this] { loop(); });
    return true;
}

void ConnectionGate::stop()
{
    if (m_stopping.exchange(true) && !m_loop.joinable() && m_workers.empty())
        return;
    wake();
    if (m_loop.joinable())
        m_loop.join();
    {
        // Workers blocked on a client end at once.
        std::lock_guard guard(m_mutex);
        for (const int fd : m_active)
            ::shutdown(fd, SHUT_RDWR);
        for (const Job& job : m_jobs)
            closeFd(job.fd);
        m_jobs.clear();
    }
    m_jobsChanged.notify_all();
    for (auto& worker : m_workers)
        worker.join();
    m_workers.clear();
    for (const auto& f : m_finished)
        closeFd(f.fd);
    m_finished.clear();
    for (auto& [fd, c] : m_connections)
        closeFd(fd);
    m_connections.clear();
    m_ready.clear();
    for (auto& listener : m_listeners) {
        try {
            listener.close();
        } catch (...) {
        }
    }
    m_listenFds.clear();
    closeFd(m_epoll);
    closeFd(m_wakeFd);
    m_epoll = m_wakeFd = -1;
}

void ConnectionGate::wake()
{
    if (m_wakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(m_wakeFd, &one, sizeof one);
    }
}

void ConnectionGate::loop()
{
    epoll_event events[64];
    while (!m_stopping) {
        const int n = ::epoll_wait(m_epoll, events, 64, kTickMs);
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == m_wakeFd) {
                std::uint64_t count = 0;
                [[maybe_unused]] const auto r = ::read(m_wakeFd, &count, sizeof count);
                continue;
            }
            const auto listener = std::find(m_listenFds.begin(), m_listenFds.end(), fd);
            if (listener != m_listenFds.end()) {
                acceptAll(static_cast<std::size_t>(listener - m_listenFds.begin()));
                continue;
            }
            const auto it = m_connections.find(fd);
            if (it != m_connections.end())
                onReadable(it->second);
        }
        if (m_acceptPaused) {
            m_acceptPaused = false;
            for (const int fd : m_listenFds) {
                epoll_event ev{};
                ev.events = EPOLLIN;
                ev.data.fd = fd;
                ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &ev);
            }
        }
        takeFinished();
        checkDeadlines();
        dispatch();
    }
}

void ConnectionGate::acceptAll(std::size_t listener)
{
    for (;;) {
        const int fd = ::accept4(m_listenFds[listener], nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: the port stays readable, so it is left
                // alone for a tick instead of waking the loop at once again.
                epoll_event ev{};
                ev.data.fd = m_listenFds[listener];
                ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, m_listenFds[listener], &ev);
                m_acceptPaused = true;
            }
            return;
        }
        if (m_connections.size() >= m_limits.maxConnections) {
            // Make room by dropping the connection that has waited longest
            // for its head; when every held one is complete, the newcomer goes.
            int oldest = -1;
            Clock::time_point since = Clock::time_point::max();
            for (const auto& [other, c] : m_connections) {
                if ((c.state == State::Head || c.state == State::Idle) && c.since < since) {
                    since = c.since;
                    oldest = other;
                }
            }
            if (oldest < 0) {
                closeFd(fd);
                continue;
            }
            drop(oldest);
        }
        add(fd, listener, State::Head);
    }
}

void ConnectionGate::add(int fd, std::size_t listener, State state)
{
    Connection c;
    c.fd = fd;
    c.listener = listener;
    c.state = state;
    c.since = Clock::now();
    c.deadline = c.since + (state == State::Idle       ? m_limits.idleDeadline
                            : state == State::Draining ? kDrainTime
                                                       : m_limits.headDeadline);
    epoll_event ev{};
    // Edge-triggered: the bytes are only peeked at until the head is
    // complete, so the socket stays readable; each new arrival wakes the loop.
    ev.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
    ev.data.fd = fd;
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev) != 0) {
        closeFd(fd);
        return;
    }
    auto& held = m_connections[fd] = c;
    // Bytes that came before it was watched (a kept-alive client's next request).
    onReadable(held);
}

void ConnectionGate::drop(int fd)
{
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
    m_ready.erase(std::remove(m_ready.begin(), m_ready.end(), fd), m_ready.end());
    m_connections.erase(fd);
    closeFd(fd);
}

void ConnectionGate::onReadable(Connection& c)
{
    if (c.state == State::Draining) {
        char sink[16384];
        for (;;) {
            const ssize_t n = ::recv(c.fd, sink, sizeof sink, MSG_DONTWAIT);
            if (n > 0)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                return;
            drop(c.fd);
            return;
        }
    }
    if (c.state == State::Ready)
        return; // the worker reads the rest
    const ssize_t n = ::recv(c.fd, m_peek.data(), m_peek.size(), MSG_PEEK | MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        drop(c.fd); // the client went away
        return;
    }
    if (n < 0)
        return;
    if (c.state == State::Idle) {
        // The next request of a kept-alive connection begins: its head clock starts.
        c.state = State::Head;
        c.since = Clock::now();
        c.deadline = c.since + m_limits.headDeadline;
    }
    const std::string_view bytes(m_peek.data(), static_cast<std::size_t>(n));
    const RequestHead head = checkRequestHead(bytes, m_limits.head);
    if (head.state == RequestHead::State::Bad) {
        refuse(c, head.status, head.reason);
        return;
    }
    if (head.state == RequestHead::State::Incomplete)
        return;
    const bool large = head.chunked || head.expectContinue || head.readsToClose
                       || head.contentLength > m_limits.smallBodyBytes;
    if (!large && bytes.size() < head.headBytes + head.contentLength)
        return; // the small body is still coming
    c.state = State::Ready;
    c.slot = !large ? Slot::None : m_streamed && m_streamed(head, c.listener) ? Slot::Streamed : Slot::Large;
    c.deadline = Clock::now() + m_limits.queueDeadline;
    m_ready.push_back(c.fd);
}

void ConnectionGate::refuse(Connection& c, int status, const std::string& reason)
{
    const std::string body = reason + "\n";
    const std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status)
                              + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
                              + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    [[maybe_unused]] const auto sent = ::send(c.fd, reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::shutdown(c.fd, SHUT_WR);
    m_ready.erase(std::remove(m_ready.begin(), m_ready.end(), c.fd), m_ready.end());
    c.state = State::Draining;
    c.deadline = Clock::now() + kDrainTime;
    onReadable(c);
}

void ConnectionGate::checkDeadlines()
{
    const auto now = Clock::now();
    std::vector<int> due;
    for (const auto& [fd, c] : m_connections)
        if (c.deadline <= now)
            due.push_back(fd);
    for (const int fd : due) {
        auto it = m_connections.find(fd);
        if (it == m_connections.end())
            continue;
        Connection& c = it->second;
        switch (c.state) {
        case State::Idle:
        case State::Draining:
            drop(fd);
            break;
        case State::Head:
            refuse(c, 408, "request head not complete in time");
            break;
        case State::Ready:
            refuse(c, 503, "server busy, try again later");
            break;
        }
    }
}

void ConnectionGate::takeFinished()
{
    std::vector<Finished> finished;
    {
        std::lock_guard guard(m_mutex);
        finished.swap(m_finished);
    }
    for (const Finished& f : finished) {
        --m_busy;
        if (f.slot == Slot::Large)
            --m_busyLarge;
        else if (f.slot == Slot::Streamed)
            --m_busyStreamed;
        if (m_stopping || f.after == After::Close) {
            closeFd(f.fd);
        } else if (f.after == After::KeepAlive) {
            add(f.fd, f.listener, State::Idle);
        } else {
            ::shutdown(f.fd, SHUT_WR);
            add(f.fd, f.listener, State::Draining);
        }
    }
}

void ConnectionGate::dispatch()
{
    for (auto it = m_ready.begin(); it != m_ready.end() && m_busy < m_limits.workers;) {
        const auto c = m_connections.find(*it);
        if (c == m_connections.end()) {
            it = m_ready.erase(it);
            continue;
        }
        const Slot slot = c->second.slot;
        if ((slot == Slot::Large && m_busyLarge >= m_limits.largeSlots)
            || (slot == Slot::Streamed && m_busyStreamed >= m_limits.streamedSlots)) {
            ++it; // waits for a slot of its kind; other requests go past it
            continue;
        }
        const Job job{c->second.fd, c->second.listener, slot};
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, job.fd, nullptr);
        m_connections.erase(c);
        it = m_ready.erase(it);
        ++m_busy;
        if (slot == Slot::Large)
            ++m_busyLarge;
        else if (slot == Slot::Streamed)
            ++m_busyStreamed;
        {
            std::lock_guard guard(m_mutex);
            m_active.insert(job.fd);
            m_jobs.push_back(job);
        }
        m_jobsChanged.notify_one();
    }
}

void ConnectionGate::work()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_jobsChanged.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty())
                return;
            job = m_jobs.front();
            m_jobs.pop_front();
        }
        After after = After::Close;
        const int own = ::fcntl(job.fd, F_DUPFD_CLOEXEC, 0);
        if (own >= 0) {
            try {
                after = m_serve(own, job.listener, job.slot == Slot::Large);
            } catch (...) {
                after = After::Close;
            }
        }
        {
            std::lock_guard guard(m_mutex);
            m_active.erase(job.fd);
            if (m_stopping) {
                closeFd(job.fd);
                continue;
            }
            m_finished.push_back({job.fd, job.listener, job.slot, after});
        }
        wake();
    }
}

} // namespace plenvix::server
