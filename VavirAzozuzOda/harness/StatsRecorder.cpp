#include "VavirAzozuzOda/harness/StatsRecorder.h"

#include "VavirAzozuzOda/log/Redaction.h"

#include "VavirAzozuzOda/harness/HarnessJson.h"
#include "platform/foundation/Json.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace divezuz {

namespace {

/// Masks every string before it is escaped, so a secret holding "/", a quote or a backslash is found
/// as the user typed it; whole numbers are written as integers (250, not 250.0).
void prepare(Json& value) {
    if (value.is_string()) {
        Redaction::redactStrings(value);
    } else if (value.is_number_float()) {
        const double d = value.get<double>();
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15)
            value = static_cast<std::int64_t>(d);
    } else if (value.is_structured()) {
        for (auto& element : value)
            prepare(element);
    }
}

/// The reason an open for writing failed, in words for the person who named the file.
std::string openFailure(int error) {
    if (error == ENXIO) return "it is a FIFO that no program reads yet; start its reader first";
    return std::strerror(error);
}

} // namespace

std::expected<std::unique_ptr<StatsRecorder>, std::string> StatsRecorder::open(const std::string& path) {
    // Without waiting: a FIFO's writer would otherwise wait here for a reader that may never come.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(openFailure(errno));
    // Once a reader is there, lines wait for room in its pipe rather than going half-written.
    if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return std::unique_ptr<StatsRecorder>(new StatsRecorder(fd));
}

std::expected<void, std::string> StatsRecorder::checkWritable(const std::string& path) {
    if (path.empty()) return std::unexpected(std::string("no file is named"));
    if (path.find('\0') != std::string::npos)
        return std::unexpected(std::string("the name holds a NUL character, which no file name can"));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(openFailure(errno));
    ::close(fd);
    return {};
}

StatsRecorder::StatsRecorder(int fd) : fd_(fd) {}

StatsRecorder::~StatsRecorder() {
    queue_.sync([this] {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    });
}

std::optional<std::string> StatsRecorder::render(const Line& line) {
    Json value = toJson(line);
    prepare(value);
    auto text = json::write(value, json::WriteOptions{.pretty = false, .escapeSlashes = true});
    if (!text) return std::nullopt;
    return *text;
}

void StatsRecorder::write(const Line& line) {
    auto text = render(line);
    if (!text) return;
    text->push_back('\n');
    queue_.async([this, text = std::move(*text)] {
        if (fd_ < 0) return;
        std::size_t done = 0;
        while (done < text.size()) {
            const auto n = ::write(fd_, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            // A full disk loses the line, never the run; the first reason is kept for the host.
            if (n <= 0) {
                if (!failure_ && !(n < 0 && errno == EPIPE))
                    failure_ = n < 0 ? std::strerror(errno) : "nothing could be written";
                return;
            }
            done += static_cast<std::size_t>(n);
        }
    });
}

std::optional<std::string> StatsRecorder::failure() {
    std::optional<std::string> failure;
    queue_.sync([&] { failure = failure_; });
    return failure;
}

void StatsRecorder::close() {
    queue_.sync([this] {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    });
}

} // namespace divezuz
