#include "tests/support/TempDir.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace divezuz::testing {

namespace {

/// A shell in its own session that learns each folder as it is made ("+path") and removed ("-path"), and
/// removes what is left once this process is gone: its end of the socket pair closes only then. The pause
/// lets helpers that were told to end by the parent-death signal leave their folders first.
class FolderWatcher {
public:
    static FolderWatcher& shared() {
        static FolderWatcher watcher;
        return watcher;
    }
    void tell(char op, const std::filesystem::path& path) {
        if (fd_ < 0) return;
        const std::string line = op + path.string() + "\n";
        std::lock_guard lock(mutex_);
        ::send(fd_, line.data(), line.size(), MSG_NOSIGNAL);
    }

private:
    FolderWatcher() {
        static const char* script =
            "list=$(awk '{ p = substr($0, 2) } /^[+]/ { s[p] = 1 } /^-/ { delete s[p] } "
            "END { for (p in s) print p }'); "
            "[ -n \"$list\" ] || exit 0; sleep 1; "
            "printf '%s\\n' \"$list\" | while IFS= read -r p; do rm -rf -- \"$p\"; done";
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setsid(); // outlives a signal to the test's process group
            ::dup2(fds[1], 0);
            int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) {
                ::dup2(null, 1);
                ::dup2(null, 2);
            }
            ::closefrom(3); // sockets and files of the test stay the test's
            ::execl("/bin/sh", "sh", "-c", script, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        if (pid < 0) {
            ::close(fds[0]);
            return;
        }
        fd_ = fds[0];
        // The watcher is nobody's child to wait for: it ends on its own once we are gone.
    }
    int fd_ = -1;
    std::mutex mutex_;
};

} // namespace

TempDir::TempDir(const std::string& prefix) {
    auto base = std::filesystem::temp_directory_path();
    std::string pattern = (base / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = pattern;
    FolderWatcher::shared().tell('+', path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    FolderWatcher::shared().tell('-', path_);
}

void writeFile(const std::filesystem::path& path, const std::string& contents) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace divezuz::testing
