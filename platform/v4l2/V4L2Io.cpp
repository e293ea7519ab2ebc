#include "platform/v4l2/V4L2Io.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace divezuz {

namespace {

class SystemV4L2Io final : public V4L2Io {
public:
    std::vector<Node> nodes() override {
        namespace fs = std::filesystem;
        std::vector<Node> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator("/dev", ec)) {
            const auto name = e.path().filename().string();
            if (name.rfind("video", 0) == 0) out.push_back({e.path().string(), e.path().string()});
        }
        std::sort(out.begin(), out.end(), [](const Node& a, const Node& b) {
            return a.path.size() != b.path.size() ? a.path.size() < b.path.size() : a.path < b.path;
        });
        // A by-id link survives replugging into another port, so it is the id sources store.
        for (const auto& e : fs::directory_iterator("/dev/v4l/by-id", ec)) {
            std::error_code ec2;
            const auto target = fs::canonical(e.path(), ec2);
            if (ec2) continue;
            for (auto& n : out)
                if (n.path == target.string() && n.id == n.path) n.id = e.path().string();
        }
        return out;
    }
    int open(const std::string& path) override {
        return ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
    int close(int fd) override { return ::close(fd); }
    int ioctl(int fd, unsigned long request, void* arg) override {
        int r;
        do
            r = ::ioctl(fd, request, arg);
        while (r < 0 && errno == EINTR);
        return r;
    }
    void* mmap(std::size_t length, int fd, off_t offset) override {
        return ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
    }
    int munmap(void* address, std::size_t length) override { return ::munmap(address, length); }
    int poll(int fd, int timeoutMs) override {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, timeoutMs);
        if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(p.revents & POLLIN)) {
            errno = ENODEV;
            return -1;
        }
        return r;
    }
};

} // namespace

std::shared_ptr<V4L2Io> V4L2Io::system() {
    static auto io = std::make_shared<SystemV4L2Io>();
    return io;
}

} // namespace divezuz
