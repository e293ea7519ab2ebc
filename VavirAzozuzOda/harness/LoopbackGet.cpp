#include "VavirAzozuzOda/harness/LoopbackGet.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace divezuz {

std::string TestServerFailure::description() const {
    if (kind == Kind::notRunning)
        return "The test servers aren't running. Start them with tools/ingest-sim/testservers.sh start.";
    return "The test servers answered something unexpected (" + detail + ").";
}

std::expected<Bytes, TestServerFailure> LoopbackGet::run(const std::string& path, std::uint16_t port,
                                                         double timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
    auto remaining = [&] {
        return static_cast<int>(std::max<std::int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
    };
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(TestServerFailure::notRunning());
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (errno != EINPROGRESS) return std::unexpected(TestServerFailure::notRunning());
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t len = sizeof error;
        if (::poll(&p, 1, remaining()) != 1 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 ||
            error)
            return std::unexpected(TestServerFailure::notRunning());
    }
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nConnection: close\r\n\r\n";
    for (std::size_t done = 0; done < request.size();) {
        const auto n = ::send(fd, request.data() + done, request.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, remaining()) != 1) return std::unexpected(TestServerFailure::notRunning());
            continue;
        }
        break; // the reply, if any, tells
    }
    Bytes reply;
    std::uint8_t buffer[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, remaining()) != 1) return std::unexpected(TestServerFailure::notRunning());
        const auto n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            if (reply.empty()) return std::unexpected(TestServerFailure::notRunning());
            break;
        }
        reply.insert(reply.end(), buffer, buffer + n);
        // A status document is small; a server that keeps sending is not our status service.
        if (reply.size() > maxReplyBytes)
            return std::unexpected(TestServerFailure::badReply("reply too large"));
    }
    if (reply.empty()) return std::unexpected(TestServerFailure::notRunning());
    return reply;
}

} // namespace divezuz
