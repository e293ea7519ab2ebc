#pragma once
/// A child process a test starts (nginx, ffmpeg, dbus-daemon...), stopped by pid when the object goes.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace divezuz::testing {

struct ProcessResult {
    int exitCode = -1;  ///< -1 when killed by a signal or not started
    std::string output; ///< stdout and stderr together
};

/// The child dies with the thread that started it (parent-death signal SIGTERM), so start long-lived
/// helpers from the test's own thread, not from a thread that ends before them.
class Process {
public:
    /// Starts `argv` (argv[0] looked up on PATH). `extraEnv` is added to the current environment.
    /// stdout and stderr go to `logFile` when given, else to /dev/null.
    Process(std::vector<std::string> argv, std::map<std::string, std::string> extraEnv = {},
            std::optional<std::filesystem::path> logFile = std::nullopt);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    /// Sends `signal`, waits up to `grace` for the exit, then SIGKILLs. Returns the exit code (-1 if
    /// signalled).
    int stop(int signal = 15, std::chrono::milliseconds grace = std::chrono::seconds(5));
    /// Waits for the process to exit by itself; std::nullopt on timeout.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    /// The signal that ended the process, 0 while it runs or when it exited by itself.
    int endedBySignal() const { return signal_; }

private:
    pid_t pid_ = -1;
    std::optional<int> exitCode_;
    int signal_ = 0;
};

/// Runs a command to completion (argv[0] looked up on PATH) and collects its output.
ProcessResult run(const std::vector<std::string>& argv,
                  std::chrono::milliseconds timeout = std::chrono::seconds(120),
                  const std::map<std::string, std::string>& extraEnv = {});

/// True when `program` is found on PATH.
bool haveProgram(const std::string& program);

} // namespace divezuz::testing
