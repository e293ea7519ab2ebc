/*
 * Runs a video producer as a child process and follows what it prints through a named pipe. The
 * constructor makes the pipe, starts the child with the pipe as its output and opens the read end.
 * readMore() appends raw bytes to `output_`, and waitLine() cuts lines from it at `scanned_` for
 * node(), waitDone(), waitSent() and stop(). They share that one position, so a line passed over
 * while waiting for another is not returned later; only the newest "sent" count survives, in
 * `sent_`.
 */
#include "tests/support/PipeWireVideoProducer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace divezuz::testing {

using namespace std::chrono_literals;

PipeWireVideoProducer::PipeWireVideoProducer(const PipeWireServer& server,
                                             const std::vector<std::string>& args) {
    static std::atomic<int> counter{0};
    // The counter keeps the pipes of several producers on one server apart. The "logs" folder must
    // exist already, since mkfifo makes no parent folders.
    fifo_ = server.dir() / "logs" / ("video-producer-" + std::to_string(counter++) + ".fifo");
    ::mkfifo(fifo_.c_str(), 0600);
    std::vector<std::string> argv{DIVEZUZ_VIDEO_PRODUCER};
    argv.insert(argv.end(), args.begin(), args.end());
    // Its output goes into the pipe, which it opens once we read it: lines arrive as it prints them.
    process_ = std::make_unique<Process>(argv, server.env(), fifo_);
    // A non-blocking open for reading returns at once even when the child has not opened its end
    // yet, and later reads give EAGAIN instead of blocking.
    fd_ = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

PipeWireVideoProducer::~PipeWireVideoProducer() {
    // The child ends before the read end closes: writing to a pipe without a reader raises
    // SIGPIPE.
    process_->stop();
    if (fd_ >= 0) ::close(fd_);
    ::unlink(fifo_.c_str());
}

bool PipeWireVideoProducer::readMore(std::chrono::milliseconds timeout) {
    if (fd_ < 0) return false;
    pollfd wait{fd_, POLLIN, 0};
    // A timeout counts as "still alive"; waitLine() decides by its own deadline whether to go on.
    if (::poll(&wait, 1, static_cast<int>(timeout.count())) <= 0) return true;
    char buffer[4096];
    const ssize_t n = ::read(fd_, buffer, sizeof(buffer));
    if (n > 0) {
        output_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    // Nothing to read after a wake-up: every writer closed its end, the producer has ended.
    return n < 0 && errno == EAGAIN;
}

std::optional<std::string> PipeWireVideoProducer::waitLine(const std::string& prefix,
                                                           std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Only complete lines are taken. A partial "sen" stays beyond `scanned_` until its newline
        // arrives.
        for (std::size_t end; (end = output_.find('\n', scanned_)) != std::string::npos;) {
            const std::string line = output_.substr(scanned_, end - scanned_);
            scanned_ = end + 1;
            // Recorded whatever prefix is awaited, so waitSent() also knows of counts that went by
            // during node() or waitDone().
            if (line.rfind("sent ", 0) == 0) sent_ = std::stol(line.substr(5));
            if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
        }
        const auto left = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       deadline - std::chrono::steady_clock::now()),
                                   0ms);
        const std::size_t before = output_.size();
        // At the deadline `left` is 0 and the pipe is still polled once more; output that is
        // already there gets scanned, and only a round that brings nothing new gives up.
        if (!readMore(left) || (left.count() == 0 && output_.size() == before)) return std::nullopt;
    }
}

std::optional<std::uint32_t> PipeWireVideoProducer::node(std::chrono::milliseconds timeout) {
    auto id = waitLine("node ", timeout);
    if (!id) return std::nullopt;
    return static_cast<std::uint32_t>(std::stoul(*id));
}

std::optional<long> PipeWireVideoProducer::waitDone(std::chrono::milliseconds timeout) {
    auto count = waitLine("done ", timeout);
    if (!count) return std::nullopt;
    return std::stol(*count);
}

bool PipeWireVideoProducer::waitSent(long frames, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (sent_ < frames) {
        const auto left = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       deadline - std::chrono::steady_clock::now()),
                                   0ms);
        // The returned text is not needed, as waitLine() has stored the number. For 100 frames,
        // "sent 60" loops again and "sent 120" ends the wait.
        if (!waitLine("sent ", left)) break;
    }
    return sent_ >= frames;
}

std::optional<long> PipeWireVideoProducer::stop() {
    // What the child printed before it ended stays in the pipe, so the loop below drains it and
    // stops at end of file, normally well before its 5 s.
    process_->stop(SIGTERM);
    // Its last line counts every frame it sent.
    while (waitLine("sent ", std::chrono::seconds(5))) {
    }
    if (sent_ < 0) return std::nullopt;
    return sent_;
}

} // namespace divezuz::testing
