#include "platform/foundation/ChildProcess.h"

#include <csignal>
#include <mutex>
#include <pthread.h>
#include <spawn.h>

extern char** environ;

namespace divezuz {

namespace {

/// Runs in the child between fork and exec (or instead of exec): async-signal-safe calls only.
void defaultSignalsInChild() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
        ::sigaction(signal, &action, nullptr);
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&blocked, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr);
}

/// Spawn attributes that clear the mask and set every signal to its default action in the child.
class CleanSignals {
public:
    CleanSignals() {
        ::posix_spawnattr_init(&attributes_);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        ::posix_spawnattr_setsigmask(&attributes_, &none);
        ::posix_spawnattr_setsigdefault(&attributes_, &all);
        ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~CleanSignals() { ::posix_spawnattr_destroy(&attributes_); }
    CleanSignals(const CleanSignals&) = delete;
    CleanSignals& operator=(const CleanSignals&) = delete;
    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

} // namespace

std::expected<pid_t, int> spawnChild(const std::vector<std::string>& argv,
                                     const std::optional<std::vector<std::string>>& environment) {
    if (argv.empty()) return std::unexpected(EINVAL);
    std::vector<char*> arguments;
    for (const auto& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    std::vector<char*> entries;
    char** envp = environ;
    if (environment) {
        for (const auto& entry : *environment)
            entries.push_back(const_cast<char*>(entry.c_str()));
        entries.push_back(nullptr);
        envp = entries.data();
    }
    const CleanSignals signals;
    pid_t pid = -1;
    if (const int error = ::posix_spawnp(&pid, arguments[0], nullptr, signals.get(), arguments.data(), envp);
        error != 0)
        return std::unexpected(error);
    return pid;
}

void giveForkedChildrenDefaultSignals() {
    static std::once_flag once;
    std::call_once(once, [] { ::pthread_atfork(nullptr, nullptr, defaultSignalsInChild); });
}

} // namespace divezuz
