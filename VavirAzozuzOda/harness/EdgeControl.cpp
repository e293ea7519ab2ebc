#include "VavirAzozuzOda/harness/EdgeControl.h"

#include "platform/dispatch/WorkerPool.h"

#include "VavirAzozuzOda/harness/HarnessJson.h"
#include "platform/foundation/Json.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace divezuz::EdgeControl {

namespace {

/// JSON string escaping with "/" as "\/"; keys keep the command's order, which a sorted writer would not.
std::string quoted(const std::string& s) {
    std::string body = Json(s).dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string out;
    for (char c : body) {
        if (c == '/')
            out += "\\/";
        else
            out += c;
    }
    return out;
}

} // namespace

std::optional<std::string> payload(const Command& command) {
    std::string out = "{";
    bool first = true;
    for (const auto& [key, value] : command) {
        if (auto* n = std::get_if<double>(&value.value); n && !std::isfinite(*n)) return std::nullopt;
        if (!first) out += ",";
        first = false;
        const Json v = toJson(value);
        out += quoted(key) + ":" + (v.is_string() ? quoted(v.get<std::string>()) : v.dump());
    }
    out += "}\n";
    return out;
}

void send(std::uint16_t port, const Command& command) {
    auto bytes = payload(command);
    if (!bytes) return;
    WorkerPool::shared().async([port, bytes = std::move(*bytes)] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        auto remaining = [&] {
            return static_cast<int>(
                std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                              deadline - std::chrono::steady_clock::now())
                                              .count()));
        };
        bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        if (!connected && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int error = 0;
            socklen_t len = sizeof error;
            connected = ::poll(&p, 1, remaining()) == 1 &&
                        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
        }
        if (connected) {
            std::size_t done = 0;
            while (done < bytes.size() && remaining() > 0) {
                const auto n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
                if (n > 0) {
                    done += static_cast<std::size_t>(n);
                } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                    pollfd p{fd, POLLOUT, 0};
                    ::poll(&p, 1, remaining());
                } else {
                    break;
                }
            }
            // Give the listener a moment to read before the connection goes.
            std::this_thread::sleep_for(
                std::min(std::chrono::milliseconds(300), std::chrono::milliseconds(remaining())));
        }
        ::close(fd);
    });
}

} // namespace divezuz::EdgeControl
