// The front of the stand-in's listening ports: one thread with an epoll
// loop accepts every connection and holds it, without a worker, until its
// request head (and a small body) has arrived in full, within a deadline
// for the whole head however often bytes come. Only then does a worker of
// a fixed pool take it for one request; a kept-alive connection comes back
// here to wait for its next request. Large or chunked bodies are read by
// the worker, and only a few of those run at once.
//
// So slow clients hold sockets, not threads: a client that trickles its
// head is cut at the head deadline with 408, a malformed head is refused
// with a 4xx before any worker sees it, and when more connections wait
// than the gate holds, the one waiting longest for its head is dropped.
#pragma once

#include "RequestHead.h"

#include <Poco/Net/ServerSocket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace plenvix::server {

struct GateLimits {
    // From the connection (or the first byte of a kept-alive one's next
    // request) to the end of the head, and of a small body.
    std::chrono::milliseconds headDeadline{10000};
    // A kept-alive connection without a byte of its next request is closed.
    std::chrono::milliseconds idleDeadline{10000};
    // A complete request waiting for a worker (or a large-body slot).
    std::chrono::milliseconds queueDeadline{120000};
    std::size_t workers = 32;         // threads that serve requests
    std::size_t largeSlots = 4;       // of them, at most this many read large or chunked bodies that are kept
    std::size_t streamedSlots = 16;   // and at most this many read bodies that are only counted
    std::size_t smallBodyBytes = 16u << 10; // bodies up to this size arrive before a worker is given
    std::size_t maxConnections = 512; // connections the gate holds at once (not those in workers)
    RequestHeadLimits head;
};

class ConnectionGate {
public:
    // What becomes of a connection after a worker served it.
    enum class After {
        Close,
        KeepAlive, // wait for the next request
        Drain,     // the reply is out, the client may still be sending: read and drop
                   // its bytes a while before closing, so the reply is not reset away
    };
    // Serves one or more requests on a connected, blocking socket; fd is a
    // duplicate the callee owns and closes. large: the request's body is
    // read by the worker.
    using Serve = std::function<After(int fd, std::size_t listener, bool large)>;
    // Whether a request's body is only counted as it streams past (it holds
    // no memory, so it takes a slot of its own kind, not a large-body one).
    using Streamed = std::function<bool(const RequestHead& head, std::size_t listener)>;

    ConnectionGate(std::vector<Poco::Net::ServerSocket> listeners, GateLimits limits, Serve serve,
                   Streamed streamed = {});
    ~ConnectionGate();
    ConnectionGate(const ConnectionGate&) = delete;
    ConnectionGate& operator=(const ConnectionGate&) = delete;

    bool start(std::string* error = nullptr);
    // Closes the ports and every waiting connection, cuts the connections
    // that workers serve, and joins every thread.
    void stop();

    const GateLimits& limits() const { return m_limits; }

private:
    enum class State { Idle, Head, Ready, Draining };
    // What a request's body takes while a worker reads it.
    enum class Slot { None, Large, Streamed };
    struct Connection {
        int fd = -1;
        std::size_t listener = 0;
        State state = State::Head;
        Slot slot = Slot::None;
        std::chrono::steady_clock::time_point since;
        std::chrono::steady_clock::time_point deadline;
    };
    struct Job {
        int fd = -1;
        std::size_t listener = 0;
        Slot slot = Slot::None;
    };
    struct Finished {
        int fd = -1;
        std::size_t listener = 0;
        Slot slot = Slot::None;
        After after = After::Close;
    };

    void loop();
    void acceptAll(std::size_t listener);
    void add(int fd, std::size_t listener, State state);
    void onReadable(Connection& c);
    void refuse(Connection& c, int status, const std::string& reason);
    void drop(int fd);
    void checkDeadlines();
    void takeFinished();
    void dispatch();
    void work();
    void wake();

    std::vector<Poco::Net::ServerSocket> m_listeners;
    std::vector<int> m_listenFds;
    GateLimits m_limits;
    Serve m_serve;
    Streamed m_streamed;
    int m_epoll = -1;
    int m_wakeFd = -1;
    std::thread m_loop;
    std::vector<std::thread> m_workers;
    std::atomic<bool> m_stopping{false};

    // The loop thread's own.
    std::unordered_map<int, Connection> m_connections;
    std::deque<int> m_ready;
    std::size_t m_busy = 0;
    std::size_t m_busyLarge = 0;
    std::size_t m_busyStreamed = 0;
    std::vector<char> m_peek;
    bool m_acceptPaused = false;

    // Shared with the workers.
    std::mutex m_mutex;
    std::condition_variable m_jobsChanged;
    std::deque<Job> m_jobs;
    std::vector<Finished> m_finished;
    std::set<int> m_active; // connections in workers, cut at stop
};

} // namespace plenvix::server
