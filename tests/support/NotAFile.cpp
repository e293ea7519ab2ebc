#include "tests/support/NotAFile.h"

#include <chrono>
#include <fcntl.h>
#include <future>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace divezuz::testing {

namespace fs = std::filesystem;

std::string_view toString(NotAFile kind) {
    switch (kind) {
    case NotAFile::folder:
        return "a folder";
    case NotAFile::fifo:
        return "a FIFO";
    case NotAFile::linkLoop:
        return "a loop of links";
    case NotAFile::device:
        return "a device";
    }
    return "?";
}

void makeNotAFile(const fs::path& path, NotAFile kind) {
    std::error_code ec;
    fs::remove(path, ec);
    fs::create_directories(path.parent_path(), ec);
    switch (kind) {
    case NotAFile::folder:
        fs::create_directory(path);
        fs::create_directory(path / "inside");
        return;
    case NotAFile::fifo:
        if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
        return;
    case NotAFile::linkLoop:
        fs::create_symlink(path.filename(), path);
        return;
    case NotAFile::device:
        fs::create_symlink("/dev/zero", path);
        return;
    }
}

bool returnsWithoutWaiting(const std::function<void()>& fn, std::initializer_list<fs::path> fifos) {
    std::packaged_task<void()> task(fn);
    auto done = task.get_future();
    std::thread thread(std::move(task));
    // Generous: only a reader stuck for good takes this long, never a slow machine.
    const bool returned = done.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
    while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
        for (const fs::path& fifo : fifos) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
    thread.join();
    done.get();
    return returned;
}

} // namespace divezuz::testing
