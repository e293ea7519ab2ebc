// Children start with none of the studio's signal set-up, whether we start them or a library forks them.
#include "platform/foundation/ChildProcess.h"

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <iterator>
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

constexpr int termination[] = {SIGTERM, SIGINT, SIGHUP};

/// Counts what reaches the handler, as the studio's handler notes a signal for its main loop.
volatile std::sig_atomic_t caught = 0;
void countSignal(int) {
    caught = caught + 1;
}

/// The studio's set-up for the test's span: SIGTERM, SIGINT and SIGHUP caught by a handler, SIGPIPE
/// ignored; and, as a thread a library set up may have it, SIGTERM blocked on this thread.
class StudioSignals {
public:
    StudioSignals() {
        struct sigaction handler {};
        handler.sa_handler = countSignal;
        for (std::size_t i = 0; i < std::size(termination); ++i)
            ::sigaction(termination[i], &handler, &saved_[i]);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &pipe_);
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        ::pthread_sigmask(SIG_BLOCK, &term, &mask_);
    }
    ~StudioSignals() {
        ::pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
        ::sigaction(SIGPIPE, &pipe_, nullptr);
        for (std::size_t i = 0; i < std::size(termination); ++i)
            ::sigaction(termination[i], &saved_[i], nullptr);
    }

private:
    sigset_t mask_;
    struct sigaction pipe_ {
    }, saved_[std::size(termination)]{};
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

TEST(ChildProcess, AChildForkedByALibraryGetsTheStudiosSignalsBack) {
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

    // A child that runs on without exec ends on each of them, instead of handing it to the handler it
    // was forked with: the studio's handler would take it for the studio's own.
    for (int signal : termination) {
        SCOPED_TRACE(signal);
        int ready[2];
        ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            [[maybe_unused]] const ssize_t told = ::write(ready[1], "r", 1);
            while (caught == 0)
                ::pause();
            ::_exit(3);
        }
        ::close(ready[1]);
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ASSERT_EQ(::kill(child, signal), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
            << (WIFEXITED(status) ? "exited with " + std::to_string(WEXITSTATUS(status)) : "signalled");
    }
}

} // namespace
} // namespace divezuz
