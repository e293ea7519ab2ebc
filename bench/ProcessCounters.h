#pragma once
/// What the kernel counts for a process the benchmark started, or for one of its threads: CPU seconds
/// and peak resident memory, and the processes it started in turn, read from /proc while it runs.

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz::bench {

/// CPU seconds in a /proc stat file (a process's, all its threads, ended ones included; or one
/// thread's); negative once it is gone.
inline double statCPUSeconds(const std::filesystem::path& statPath) {
    std::ifstream statFile(statPath);
    std::string stat((std::istreambuf_iterator<char>(statFile)), {});
    // Fields after the parenthesised name, which may hold spaces: state is field 3, utime 14, stime 15.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stod(field);
        if (i == 15) stime = std::stod(field);
    }
    return (utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

/// CPU seconds of process `pid`, all its threads, ended ones included; negative once it is gone.
inline double processCPUSeconds(pid_t pid) {
    return statCPUSeconds("/proc/" + std::to_string(pid) + "/stat");
}

/// CPU seconds of the threads in `tasks` ("/proc/self/task", "/proc/<pid>/task") whose names start
/// with one of `prefixes`, as the kernel shortens names (15 characters).
inline double threadCPUSeconds(const std::filesystem::path& tasks,
                               std::initializer_list<std::string_view> prefixes) {
    double total = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        bool wanted = false;
        for (auto prefix : prefixes)
            wanted = wanted || name.starts_with(prefix);
        if (!wanted) continue;
        const double seconds = statCPUSeconds(task.path() / "stat");
        if (seconds > 0) total += seconds;
    }
    return total;
}

/// The most resident memory process `pid` has held so far, in MB (VmHWM); negative once it is gone.
inline double peakResidentMB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::atof(line.c_str() + 6) / 1024.0;
    return -1;
}

/// Every process below `root`, by its parent: WebKit's page and network processes, and the sandbox
/// between them and the program.
inline std::vector<pid_t> descendantsOf(pid_t root) {
    std::map<pid_t, std::vector<pid_t>> children;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        const auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        children[parent].push_back(static_cast<pid_t>(std::stol(name)));
    }
    std::vector<pid_t> found;
    std::vector<pid_t> todo{root};
    while (!todo.empty()) {
        const pid_t pid = todo.back();
        todo.pop_back();
        for (pid_t child : children[pid]) {
            found.push_back(child);
            todo.push_back(child);
        }
    }
    return found;
}

} // namespace divezuz::bench
