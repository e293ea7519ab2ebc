// Children start with none of the studio's signal set-up, whether we start them or a library forks them.
#include "platform/foundation/ChildProcess.h"

#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace divezuz {
namespace {

/// A field of /proc/<pid>/status holding a signal set ("SigBlk", "SigIgn").
std::uint64_t signalSet(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1), nullptr, 16);
    ADD_FAILURE() << "no " << field << " for " << pid;
    return ~std::uint64_t{0};
}

constexpr std::uint64_t bit(int signal) {
    return std::uint64_t{1} << (signal - 1);
}
/// The standard signals, 1 to 31; glibc's own (32 and 33) stay ignored in any child posix_spawn starts.
constexpr std::uint64_t standardSignals = bit(32) - 1;

/// The studio's set-up on this thread for the test's span: SIGTERM blocked, SIGPIPE and SIGINT ignored.
class StudioSignals {
public:
    StudioSignals() {
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        ::pthread_sigmask(SIG_BLOCK, &term, &mask_);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &pipe_);
        ::sigaction(SIGINT, &ignore, &interrupt_);
    }
    ~StudioSignals() {
        ::sigaction(SIGINT, &interrupt_, nullptr);
        ::sigaction(SIGPIPE, &pipe_, nullptr);
        ::pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
    }

private:
    sigset_t mask_;
    struct sigaction pipe_ {
    }, interrupt_{};
};

void endChild(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

TEST(ChildProcess, ASpawnedChildHasAnEmptyMaskAndNoIgnoredSignals) {
    StudioSignals studio;
    auto pid = spawnChild({"sleep", "60"});
    ASSERT_TRUE(pid) << "error " << pid.error();
    // posix_spawn returns once the program runs, so its state is the program's own.
    EXPECT_EQ(signalSet(*pid, "SigBlk"), 0u);
    EXPECT_EQ(signalSet(*pid, "SigIgn") & standardSignals, 0u);
    endChild(*pid);

    auto missing = spawnChild({"/nonexistent/divezuz-no-such-program"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), ENOENT);
}

TEST(ChildProcess, AChildForkedByALibraryGetsSigtermAndSigpipeBack) {
    giveForkedChildrenDefaultSignals();
    StudioSignals studio;
    int started[2];
    ASSERT_EQ(::pipe2(started, O_CLOEXEC), 0);
    const pid_t pid = ::fork(); // as libdbus starts its autolaunch helper
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(started[1]);
    char byte;
    ASSERT_EQ(::read(started[0], &byte, 1), 0) << "the exec closes the pipe";
    ::close(started[0]);
    EXPECT_EQ(signalSet(pid, "SigBlk") & bit(SIGTERM), 0u);
    EXPECT_EQ(signalSet(pid, "SigIgn") & bit(SIGPIPE), 0u);
    endChild(pid);
}

} // namespace
} // namespace divezuz
