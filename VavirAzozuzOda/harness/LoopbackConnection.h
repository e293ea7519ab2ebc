#pragma once
/// A TCP connection to a port on 127.0.0.1 for the local test servers, every step of it bounded by one
/// deadline: the connect, the sends and the reads never wait past it.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string_view>

namespace divezuz {

/// Closes on destruction.
class LoopbackConnection {
public:
    using Clock = std::chrono::steady_clock;

    /// Connected, or the errno of why not (ETIMEDOUT when the port did not answer in time).
    static std::expected<LoopbackConnection, int> open(std::uint16_t port, Clock::time_point deadline);

    LoopbackConnection(LoopbackConnection&& other) noexcept : fd_(other.fd_), deadline_(other.deadline_) {
        other.fd_ = -1;
    }
    LoopbackConnection& operator=(LoopbackConnection&&) = delete;
    LoopbackConnection(const LoopbackConnection&) = delete;
    LoopbackConnection& operator=(const LoopbackConnection&) = delete;
    ~LoopbackConnection();

    int fd() const { return fd_; }
    /// Milliseconds left until the deadline, for poll; 0 once it passed.
    int remainingMs() const;
    /// Sends every byte; 0, or the errno that stopped it (ETIMEDOUT at the deadline).
    int sendAll(std::string_view bytes) const;

private:
    LoopbackConnection(int fd, Clock::time_point deadline) : fd_(fd), deadline_(deadline) {}
    int fd_ = -1;
    Clock::time_point deadline_;
};

} // namespace divezuz
