/*
 * Connects and sends on a non-blocking socket and does its waiting in poll, so that one fixed
 * deadline can bound every step. Each wait asks remainingMs anew, so time spent connecting is no
 * longer there for sending.
 */
#include "VavirAzozuzOda/harness/LoopbackConnection.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace divezuz {

std::expected<LoopbackConnection, int> LoopbackConnection::open(std::uint16_t port,
                                                                Clock::time_point deadline) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(errno);
    // Owns the descriptor from here on, so every early return below closes it.
    LoopbackConnection connection(fd, deadline);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int error = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : errno;
    // The connect is still under way; once the socket turns writable, SO_ERROR holds its outcome,
    // 0 or an errno such as ECONNREFUSED.
    if (error == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        socklen_t len = sizeof error;
        if (::poll(&p, 1, connection.remainingMs()) != 1) return std::unexpected(ETIMEDOUT);
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
    }
    if (error != 0) return std::unexpected(error);
    return connection;
}

LoopbackConnection::~LoopbackConnection() {
    if (fd_ >= 0) ::close(fd_);
}

int LoopbackConnection::remainingMs() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
    // A negative timeout would make poll wait forever, so a passed deadline must give 0.
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, std::numeric_limits<int>::max()));
}

int LoopbackConnection::sendAll(std::string_view bytes) const {
    for (std::size_t done = 0; done < bytes.size();) {
        // May take only part: if 60 of 100 bytes go out, the next round starts at byte 60.
        // MSG_NOSIGNAL turns a closed peer into EPIPE instead of a SIGPIPE that could end the
        // process.
        const auto n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return errno;
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, remainingMs()) != 1) return ETIMEDOUT;
    }
    return 0;
}

} // namespace divezuz
