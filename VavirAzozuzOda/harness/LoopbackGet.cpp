/*
 * Fetches a path from a local test server and returns the raw reply, status line and headers
 * included. The run opens a LoopbackConnection, sends the request, then alternates poll and recv
 * until the server closes, all under the one deadline made from the timeout. Failures come back as
 * a TestServerFailure, which can describe itself in words.
 */
#include "VavirAzozuzOda/harness/LoopbackGet.h"

#include "VavirAzozuzOda/harness/LoopbackConnection.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>

namespace divezuz {

std::string TestServerFailure::description() const {
    if (kind == Kind::notRunning)
        return "The test servers aren't running. Start them with tools/ingest-sim/testservers.sh start.";
    return "The test servers answered something unexpected (" + detail + ").";
}

std::expected<Bytes, TestServerFailure> LoopbackGet::run(const std::string& path, std::uint16_t port,
                                                         double timeout) {
    using Clock = LoopbackConnection::Clock;
    auto connection = LoopbackConnection::open(
        port,
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout)));
    if (!connection) return std::unexpected(TestServerFailure::notRunning());
    const int fd = connection->fd();
    // The server's close is the only end mark the loop below knows, hence HTTP/1.0 and
    // "Connection: close". The path goes in unescaped, so the caller must pass it ready for a
    // request line.
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nConnection: close\r\n\r\n";
    // Another failure of the send leaves the reply, if any, to tell.
    if (connection->sendAll(request) == ETIMEDOUT) return std::unexpected(TestServerFailure::notRunning());
    Bytes reply;
    std::uint8_t buffer[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // Running out of time drops even a partly received reply, unlike a reset, which keeps it.
        if (::poll(&p, 1, connection->remainingMs()) != 1)
            return std::unexpected(TestServerFailure::notRunning());
        const auto n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n == 0) break;
        if (n < 0) {
            // Readiness from poll is no promise that recv finds data; wait again under the same
            // deadline.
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
