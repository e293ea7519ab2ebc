#include "platform/webauth/LoopbackRedirectListener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace divezuz {

namespace {

using Clock = std::chrono::steady_clock;
/// How long one browser connection may take to send its request before it is dropped.
constexpr std::chrono::milliseconds requestPatience{5000};

const std::string donePage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Divezuz</title></head><body>"
    "<p>Sign-in finished. You can close this tab and return to Divezuz.</p></body></html>";

// Loops because send() may take only part of the answer. MSG_NOSIGNAL turns a browser that has
// hung up into an error return instead of a SIGPIPE that would end the process; the rest of the
// answer is then dropped.
void answer(int fd, std::string_view status, std::string_view body) {
    std::string out = "HTTP/1.1 ";
    out += status;
    out += "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n";
    out += body;
    std::size_t sent = 0;
    while (sent < out.size()) {
        const auto n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
}

enum class ReadOutcome { complete, tooLarge, failed };

/// Reads up to the end of the request head; the body of a GET is never needed.
ReadOutcome readHead(int fd, std::string& head) {
    // One deadline for the whole head, not one for each read, so a peer that trickles single bytes
    // cannot stretch it.
    const auto deadline = Clock::now() + requestPatience;
    char buffer[2048];
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (head.size() > LoopbackRedirectListener::maxRequestBytes) return ReadOutcome::tooLarge;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return ReadOutcome::failed;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return ReadOutcome::failed;
        // The accepted socket is a blocking one; the poll above is what keeps this call within the
        // deadline.
        const auto n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return ReadOutcome::failed;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    // The last read can bring both the end of the head and too many bytes, so the size is tested
    // once more after the loop.
    return head.size() > LoopbackRedirectListener::maxRequestBytes ? ReadOutcome::tooLarge
                                                                   : ReadOutcome::complete;
}

} // namespace

struct LoopbackRedirectListener::Impl {
    int listenFd = -1;
    int wakeFd = -1;
    std::uint16_t port = 0;
    std::string path;

    // A descriptor of -1 was not opened. open() can therefore return at any step and leave the
    // cleaning up to this destructor.
    ~Impl() {
        if (listenFd >= 0) ::close(listenFd);
        if (wakeFd >= 0) ::close(wakeFd);
    }

    /// The callback address when this connection asked for our path; empty otherwise.
    std::string serve(int fd) {
        std::string head;
        switch (readHead(fd, head)) {
        case ReadOutcome::failed:
            return {};
        case ReadOutcome::tooLarge:
            answer(fd, "431 Request Header Fields Too Large", "Request too large.");
            return {};
        case ReadOutcome::complete:
            break;
        }
        const auto lineEnd = head.find("\r\n");
        const std::string_view line(head.data(), lineEnd);
        const auto firstSpace = line.find(' ');
        // Without a first space, npos + 1 wraps to 0 and this search finds nothing either; the
        // check below covers both cases.
        const auto secondSpace = line.find(' ', firstSpace + 1);
        if (firstSpace == std::string_view::npos || secondSpace == std::string_view::npos) {
            answer(fd, "400 Bad Request", "Bad request.");
            return {};
        }
        const auto method = line.substr(0, firstSpace);
        const auto target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
        const auto query = target.find('?');
        const auto requestedPath = target.substr(0, query);
        if (method != "GET" || requestedPath != path) {
            answer(fd, "404 Not Found", "Not found.");
            return {};
        }
        answer(fd, "200 OK", donePage);
        std::string callback = "http://127.0.0.1:" + std::to_string(port) + path;
        if (query != std::string_view::npos) callback += target.substr(query);
        return callback;
    }
};

LoopbackRedirectListener::LoopbackRedirectListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LoopbackRedirectListener::LoopbackRedirectListener(LoopbackRedirectListener&&) noexcept = default;
LoopbackRedirectListener& LoopbackRedirectListener::operator=(LoopbackRedirectListener&&) noexcept = default;
LoopbackRedirectListener::~LoopbackRedirectListener() = default;

std::expected<LoopbackRedirectListener, WebAuthError> LoopbackRedirectListener::open(std::string path) {
    auto impl = std::make_unique<Impl>();
    impl->path = std::move(path);
    // Reads errno while the return value is being built, before Impl's destructor closes
    // descriptors and may change it.
    const auto failed = [] {
        return std::unexpected(WebAuthError{WebAuthError::Kind::listenFailed, std::strerror(errno)});
    };
    impl->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (impl->listenFd < 0) return failed();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(impl->listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return failed();
    if (::listen(impl->listenFd, 8) != 0) return failed();
    // Port 0 let the kernel choose, so the real number has to be read back from the socket.
    socklen_t length = sizeof address;
    if (::getsockname(impl->listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return failed();
    impl->port = ntohs(address.sin_port);
    impl->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (impl->wakeFd < 0) return failed();
    return LoopbackRedirectListener(std::move(impl));
}

std::uint16_t LoopbackRedirectListener::port() const {
    return impl_->port;
}

std::string LoopbackRedirectListener::redirectURI() const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + impl_->path;
}

std::expected<std::string, WebAuthError>
LoopbackRedirectListener::waitForCallback(const CancelToken& cancel, std::chrono::milliseconds limit) {
    const int wake = impl_->wakeFd;
    auto registration = cancel.onCancel([wake] {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake, &one, sizeof one);
    });
    const auto deadline = Clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || cancel.isCancelled()) return std::unexpected(WebAuthError{});
        pollfd fds[2] = {{impl_->listenFd, POLLIN, 0}, {wake, POLLIN, 0}};
        // The cap keeps the value within poll's int. A limit of five minutes simply takes several
        // rounds.
        const int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 60'000)));
        if (ready < 0 && errno != EINTR)
            return std::unexpected(WebAuthError{WebAuthError::Kind::listenFailed, std::strerror(errno)});
        // Timeouts, interrupted polls and wake-ups go round again; the test at the top of the loop
        // decides whether the wait is over.
        if (ready <= 0 || !(fds[0].revents & POLLIN)) continue;
        // The listening socket is non-blocking, so a connection that vanished after the poll makes
        // this fail instead of hang.
        const int fd = ::accept4(impl_->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::string callback = impl_->serve(fd);
        ::close(fd);
        if (!callback.empty()) return callback;
    }
}

} // namespace divezuz
