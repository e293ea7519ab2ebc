#include "VavirAzozuzOda/audio/PluginTrial.h"

#include "VavirAzozuzOda/audio/Lv2Unit.h"
#include "VavirAzozuzOda/audio/Lv2World.h"

#include <fmt/format.h>

#include <cmath>
#include <csignal>
#include <map>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace divezuz::PluginTrial {

namespace {
constexpr int kStartFailed = 10;
constexpr int kNotANumber = 11;

struct Kept {
    std::string key;
    std::optional<std::string> failure;
};
std::mutex keptLock;
std::map<std::string, Kept> kept;

/// The URI with the modification time of its bundle folder, so an updated plug-in is tried again.
std::string keyOf(const std::string& uri) {
    Lv2World& lv2 = Lv2World::shared();
    std::lock_guard lock(lv2.lock());
    const LilvPlugin* plugin = lv2.plugin(uri);
    if (!plugin) return uri;
    char* path = lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_bundle_uri(plugin)), nullptr);
    struct stat info {};
    const bool found = path && ::stat(path, &info) == 0;
    lilv_free(path);
    return found ? fmt::format("{}@{}.{}", uri, info.st_mtim.tv_sec, info.st_mtim.tv_nsec) : uri;
}

/// The child: only this thread exists here, and it never returns.
[[noreturn]] void trialChild(const std::string& uri) {
    // A fault of the plug-in must end this process by its signal, whatever handler the host process had
    // installed (a crash reporter, a sanitizer), so the parent reads it as the crash it is.
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        std::signal(fault, SIG_DFL);
    auto unit = Lv2Unit::make(uri, {2, 1}, 48'000, 1024, std::nullopt);
    if (!unit) ::_exit(kStartFailed);
    std::vector<float> inL(1024), inR(1024), outL(1024), outR(1024);
    std::mt19937 random(1);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (int pass = 0; pass < 4; ++pass) {
        const int frames = pass % 2 == 0 ? 437 : 1024;
        for (int i = 0; i < frames; ++i) {
            inL[static_cast<std::size_t>(i)] = pass < 2 ? 0.0f : noise(random);
            inR[static_cast<std::size_t>(i)] = pass < 2 ? 0.0f : noise(random);
        }
        const float* in[2] = {inL.data(), inR.data()};
        float* out[2] = {outL.data(), outR.data()};
        (*unit)->render(in, out, frames, 0);
        for (int c = 0; c < (*unit)->channels(); ++c)
            for (int i = 0; i < frames; ++i)
                if (!std::isfinite(out[c][i])) ::_exit(kNotANumber);
    }
    (void)(*unit)->saveState();
    ::_exit(0);
}

std::optional<std::string> trial(const std::string& uri, std::chrono::milliseconds timeout) {
    Lv2World& lv2 = Lv2World::shared();
    lv2.lockForFork();
    const pid_t pid = ::fork();
    lv2.unlockAfterFork();
    if (pid < 0) return "the trial process could not be started";
    if (pid == 0) trialChild(uri);

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return fmt::format("it did not finish a trial run within {} seconds", timeout.count() / 1000.0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFSIGNALED(status)) return fmt::format("it crashed in a trial run (signal {})", WTERMSIG(status));
    if (WIFEXITED(status)) {
        const int code = WEXITSTATUS(status);
        if (code == 0 || code == kStartFailed) return std::nullopt;
        if (code == kNotANumber) return "its output in a trial run was not a number";
        return fmt::format("its trial run ended with status {}", code);
    }
    return std::nullopt;
}
} // namespace

std::optional<std::string> run(const std::string& uri, std::chrono::milliseconds timeout) {
    const std::string key = keyOf(uri);
    {
        std::lock_guard lock(keptLock);
        if (auto found = kept.find(uri); found != kept.end() && found->second.key == key)
            return found->second.failure;
    }
    auto failure = trial(uri, timeout);
    std::lock_guard lock(keptLock);
    kept[uri] = {key, failure};
    return failure;
}

std::optional<std::string> knownFailure(const std::string& uri) {
    std::lock_guard lock(keptLock);
    auto found = kept.find(uri);
    return found == kept.end() ? std::nullopt : found->second.failure;
}

} // namespace divezuz::PluginTrial
