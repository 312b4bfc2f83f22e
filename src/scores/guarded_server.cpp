// The connections' bounds. httplib still parses every request; only the
// threads that serve connections and the reads from their sockets are ours.
#include "scores/guarded_server.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace updrift::scores {

namespace {

using Clock = std::chrono::steady_clock;

// Set while the accepting thread hands a connection past the bound to the
// server, which then refuses it instead of serving it.
thread_local bool refusing_connection = false;

// A fixed set of threads and a bounded queue of the connections that wait
// for one. Past the bound a connection is still handed to the server, at
// once and on the accepting thread, to be refused: its socket is closed
// only by the server's own call. The bound counts the connections served
// and waiting together, so that a burst that comes before the threads have
// taken any is not refused while threads are free.
class BoundedPool final : public httplib::TaskQueue {
public:
    BoundedPool(int threads, std::size_t most_waiting)
        : most_open_(static_cast<std::size_t>(threads) + most_waiting) {
        for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
    }
    void enqueue(std::function<void()> task) override {
        {
            const std::lock_guard lock(mutex_);
            if (waiting_.size() + serving_ < most_open_) {
                waiting_.push_back(std::move(task));
                ready_.notify_one();
                return;
            }
        }
        refusing_connection = true;
        task();
        refusing_connection = false;
    }
    void shutdown() override {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

private:
    // Waiting connections are still served when the server stops, so that
    // each is closed by its own call.
    void work() {
        for (;;) {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            if (waiting_.empty()) return;
            std::function<void()> task = std::move(waiting_.front());
            waiting_.pop_front();
            ++serving_;
            lock.unlock();
            task();
            lock.lock();
            --serving_;
        }
    }
    const std::size_t most_open_;
    std::size_t serving_ = 0;
    std::vector<std::thread> threads_;
    std::deque<std::function<void()>> waiting_;
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable ready_;
};

// Milliseconds to wait for the socket: at most timeout_s, and not past the
// deadline (none when it is Clock::time_point::max()).
int wait_ms(time_t timeout_s, Clock::time_point deadline) {
    auto wait = std::chrono::milliseconds(timeout_s * 1000);
    if (deadline != Clock::time_point::max())
        wait = std::min(
            wait, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0));
}

bool socket_ready(socket_t sock, short events, int timeout_ms) {
    pollfd watched{sock, events, 0};
    int ready = 0;
    do ready = ::poll(&watched, 1, timeout_ms);
    while (ready < 0 && errno == EINTR);
    return ready > 0;
}

void address_of(const sockaddr_storage& address, socklen_t length, std::string& ip, int& port) {
    std::array<char, NI_MAXHOST> host{};
    std::array<char, NI_MAXSERV> service{};
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host.data(), host.size(),
                      service.data(), service.size(), NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return;
    ip = host.data();
    port = std::atoi(service.data());
}

// A connection's socket as httplib reads and writes it, buffered as its own
// stream is, with every read held to the current request's deadline as well
// as to the read timeout, and to the bytes a request may have: httplib
// bounds a body's length, but neither the number of header lines nor a
// chunked body's, which a client could send until memory runs out.
class DeadlineStream final : public httplib::Stream {
public:
    DeadlineStream(socket_t sock, time_t read_timeout_s, time_t write_timeout_s,
                   std::size_t most_request_bytes)
        : sock_(sock),
          read_timeout_s_(read_timeout_s),
          write_timeout_s_(write_timeout_s),
          most_request_bytes_(most_request_bytes) {}

    // Waits for the next request to begin, for at most timeout_s.
    bool next_request(time_t timeout_s, std::chrono::seconds deadline) {
        if (cut_short_) return false;
        if (first_ == last_ &&
            !socket_ready(sock_, POLLIN, wait_ms(timeout_s, Clock::time_point::max())))
            return false;
        allowance_ = deadline;
        deadline_ = Clock::now() + deadline;
        answer_deadline_ = Clock::time_point::max();
        request_bytes_ = 0;
        return true;
    }
    bool is_readable() const override {
        if (Clock::now() >= deadline_) return false;
        return first_ < last_ || socket_ready(sock_, POLLIN, wait_ms(read_timeout_s_, deadline_));
    }
    bool is_writable() const override {
        if (Clock::now() >= answer_deadline_) return false;
        return socket_ready(sock_, POLLOUT, wait_ms(write_timeout_s_, answer_deadline_));
    }
    // A request cut short by its deadline or its bytes ends the connection:
    // what follows on it is no request's beginning.
    ssize_t read(char* ptr, size_t size) override {
        if (request_bytes_ >= most_request_bytes_) return cut_short();
        if (first_ == last_) {
            if (!is_readable()) return cut_short();
            const ssize_t got = ::recv(sock_, buffer_.data(), buffer_.size(), 0);
            if (got <= 0) return got;
            first_ = 0;
            last_ = static_cast<std::size_t>(got);
        }
        const std::size_t taken =
            std::min({size, last_ - first_, most_request_bytes_ - request_bytes_});
        std::memcpy(ptr, buffer_.data() + first_, taken);
        first_ += taken;
        request_bytes_ += taken;
        return static_cast<ssize_t>(taken);
    }
    // The answer has as long to go out as the request had to come in, from
    // its first byte: a client that reads it a byte at a time holds no
    // thread for longer, and the wait for a replay before it counts not.
    ssize_t write(const char* ptr, size_t size) override {
        if (answer_deadline_ == Clock::time_point::max())
            answer_deadline_ = Clock::now() + allowance_;
        if (!is_writable()) return cut_short();
        // What fits now: a blocking send would wait past the deadline.
        return ::send(sock_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            address_of(address, length, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            address_of(address, length, ip, port);
    }
    socket_t socket() const override { return sock_; }

private:
    ssize_t cut_short() {
        cut_short_ = true;
        return -1;
    }
    const socket_t sock_;
    const time_t read_timeout_s_, write_timeout_s_;
    const std::size_t most_request_bytes_;
    std::chrono::seconds allowance_{};
    Clock::time_point deadline_ = Clock::time_point::max();
    Clock::time_point answer_deadline_ = Clock::time_point::max();
    std::size_t request_bytes_ = 0;
    bool cut_short_ = false;
    std::array<char, 4096> buffer_{};
    std::size_t first_ = 0, last_ = 0;
};

// The answer to a connection past the bound, sent without waiting: the
// accepting thread must not block. What the client sent so far is read
// away first, so that the close ends the connection plainly rather than
// with a reset that could lose the answer.
void refuse(socket_t sock) {
    static const std::string body = "{\"error\":\"too many connections; try again shortly\"}\n";
    static const std::string answer =
        "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 5\r\nConnection: close\r\n"
        "Content-Type: application/json\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    [[maybe_unused]] const ssize_t sent =
        ::send(sock, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    std::array<char, 4096> unread;
    for (int reads = 0; reads < 16; ++reads)
        if (::recv(sock, unread.data(), unread.size(), MSG_DONTWAIT) <= 0) break;
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
}

}  // namespace

GuardedServer::GuardedServer(const ConnectionLimits& limits) : limits_(limits) {
    new_task_queue = [this] {
        return new BoundedPool(limits_.most_connections,
                               static_cast<std::size_t>(limits_.most_connections));
    };
}

int GuardedServer::bind_with_deep_queue(const std::string& host, int port) {
    const int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
    if (bound >= 0 && ::listen(svr_sock_, SOMAXCONN) != 0) return -1;
    return bound;
}

// httplib's own loop over a connection's requests, with the stream above.
bool GuardedServer::process_and_close_socket(socket_t sock) {
    if (refusing_connection) {
        refuse(sock);
        return false;
    }
    bool served = false;
    {
        const std::size_t head = limits_.most_head_bytes;
        const std::size_t most_bytes =
            payload_max_length_ > SIZE_MAX - head ? SIZE_MAX : payload_max_length_ + head;
        DeadlineStream stream(sock, read_timeout_sec_, write_timeout_sec_, most_bytes);
        for (std::size_t left = keep_alive_max_count_;
             svr_sock_ != INVALID_SOCKET && left > 0 &&
             stream.next_request(keep_alive_timeout_sec_, limits_.request_deadline);
             --left) {
            bool closed = false;
            served = process_request(stream, left == 1, closed, {});
            if (!served || closed) break;
        }
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return served;
}

}  // namespace updrift::scores
