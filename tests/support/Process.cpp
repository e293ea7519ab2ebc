/*
 * Starts programs in their own process groups, with output going to a file, and follows them by
 * polling waitpid. running() is the one place that reaps the child and stores its exit code;
 * wait() loops over it, and stop() signals and then waits. run() combines these for a command that
 * should finish by itself.
 */
#include "tests/support/Process.h"

#include "tests/support/TempDir.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace divezuz::testing {

namespace {

pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extraEnv,
            const std::string& outPath) {
    if (argv.empty()) throw std::invalid_argument("empty argv");
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        std::string s(*e);
        auto key = s.substr(0, s.find('='));
        // Inherited variables that the caller overrides are left out, so that a HOME in `extraEnv`
        // is the only HOME the child sees.
        if (!extraEnv.contains(key)) envStrings.push_back(std::move(s));
    }
    for (auto& [k, v] : extraEnv)
        envStrings.push_back(k + "=" + v);
    // These arrays point into `argv` and `envStrings`, which must not change until the exec. They
    // are built before the fork because the child of a threaded program should not allocate
    // memory.
    std::vector<char*> args, envs;
    for (auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : envStrings)
        envs.push_back(e.data());
    envs.push_back(nullptr);

    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    // Child and parent both call setpgid, so the group exists whichever runs first and stop() can
    // signal it.
    if (pid == 0) {
        ::setpgid(0, 0);
        // A test that crashes takes its helpers along: they get SIGTERM (nginx's master then ends its
        // workers) when the thread that started them goes away.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127); // the parent died before the request took hold
        int in = ::open("/dev/null", O_RDONLY);
        // When the path is a named pipe, this open blocks the child, not the caller, until someone
        // reads.
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out < 0) out = ::open("/dev/null", O_WRONLY);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execvpe(args[0], args.data(), envs.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    return pid;
}

// An end by signal has no exit code and becomes -1.
int decode(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

Process::Process(std::vector<std::string> argv, std::map<std::string, std::string> extraEnv,
                 std::optional<std::filesystem::path> logFile) {
    pid_ = spawn(argv, extraEnv, logFile ? logFile->string() : "/dev/null");
}

Process::~Process() {
    if (running()) stop(SIGKILL, std::chrono::seconds(5));
}

bool Process::running() {
    // Once reaped, the pid may belong to another process, so a stored exit code rules out a second
    // waitpid.
    if (pid_ <= 0 || exitCode_) return false;
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        exitCode_ = decode(status);
        if (WIFSIGNALED(status)) signal_ = WTERMSIG(status);
        return false;
    }
    return r == 0;
}

std::optional<int> Process::wait(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return exitCode_;
}

// Returns the stored code if the process has already ended. Otherwise it gives the process `grace`
// to react, then kills the group and waits up to 5 s more; a process ended by the signal itself
// yields -1.
int Process::stop(int signal, std::chrono::milliseconds grace) {
    if (!running()) return exitCode_.value_or(-1);
    ::kill(-pid_, signal); // the whole group: daemons that fork stay accounted for
    ::kill(pid_, signal);
    if (auto code = wait(grace)) return *code;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    return wait(std::chrono::seconds(5)).value_or(-1);
}

ProcessResult run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                  const std::map<std::string, std::string>& extraEnv) {
    // Declared before `p`, so it outlives the process that writes into it.
    TempDir dir("divezuz-run");
    auto log = dir / "output.txt";
    Process p(argv, extraEnv, log);
    ProcessResult result;
    auto code = p.wait(timeout);
    result.exitCode = code ? *code : p.stop(SIGKILL);
    // A process may still exit by itself between the timeout and the kill; a timeout is reported
    // as -1 even then.
    if (!code) result.exitCode = -1;
    result.output = readFile(log);
    return result;
}

bool haveProgram(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // For "/usr/bin:/bin" the first entry ends at 8, the next starts at 9 and is the last. Empty
    // entries are skipped.
    while (start <= p.size()) {
        auto end = p.find(':', start);
        auto dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

} // namespace divezuz::testing
