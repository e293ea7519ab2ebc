#include "VavirAzozuzOda/audio/PluginTrial.h"

#include "VavirAzozuzOda/audio/Lv2Unit.h"
#include "VavirAzozuzOda/audio/Lv2World.h"
#include "VavirAzozuzOda/log/VTLog.h"
#include "platform/foundation/ChildProcess.h"
#include "platform/foundation/ResourceDirectory.h"

#include <fmt/format.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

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
std::optional<std::filesystem::path> helperOverride; // guarded by keptLock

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

/// The helper beside the running program, or in a "libexec" folder up to three levels above it (the
/// build tree and an installed prefix both have one).
std::optional<std::filesystem::path> helperPath() {
    {
        std::lock_guard lock(keptLock);
        if (helperOverride)
            return ::access(helperOverride->c_str(), X_OK) == 0 ? helperOverride : std::nullopt;
    }
    const std::string inLibexec = std::string("libexec/") + helperName;
    return besideProgram({helperName, inLibexec}, X_OK);
}

/// The studio's environment (LV2_PATH included) for the helper, with sanitizers told to leave fault
/// signals alone there, so that a plug-in's crash ends the helper by its signal.
std::vector<std::string> helperEnvironment() {
    constexpr std::string_view signalsToPlugIn =
        "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
    std::vector<std::string> out;
    bool asan = false, tsan = false;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string text(*entry);
        if (text.starts_with("ASAN_OPTIONS=") || text.starts_with("TSAN_OPTIONS=")) {
            (text.starts_with("ASAN") ? asan : tsan) = true;
            text += ":" + std::string(signalsToPlugIn);
        }
        out.push_back(std::move(text));
    }
    if (!asan) out.push_back("ASAN_OPTIONS=" + std::string(signalsToPlugIn));
    if (!tsan) out.push_back("TSAN_OPTIONS=" + std::string(signalsToPlugIn));
    return out;
}

/// A fresh process, not a fork: a fork of the threaded studio could inherit a lock that a thread it
/// lacks holds (the allocator's, a sanitizer's) and hang on it.
pid_t startHelper(const std::string& uri, const std::filesystem::path& helper) {
    auto pid = spawnChild({helper.string(), uri}, helperEnvironment());
    return pid ? *pid : -1;
}

/// How the helper's run ended: none when the plug-in passed (or could not start in it either).
std::optional<std::string> outcome(pid_t pid, std::chrono::milliseconds timeout) {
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

/// A missing or broken helper is the studio's fault, not any plug-in's: said once, held against none.
std::optional<std::string> noTrial(const std::string& why) {
    static std::once_flag said;
    std::call_once(
        said, [&] { VTLog("audio").error(fmt::format("Plug-ins are loaded without a trial run: {}", why)); });
    return std::nullopt;
}

struct Trial {
    std::optional<std::string> failure;
    bool ran = false;
};

Trial trial(const std::string& uri, std::chrono::milliseconds timeout) {
    const auto helper = helperPath();
    if (!helper) return {noTrial(fmt::format("the helper program {} is missing", helperName))};
    const pid_t pid = startHelper(uri, *helper);
    if (pid < 0)
        return {noTrial(fmt::format("the helper program {} could not be started", helper->string()))};
    return {outcome(pid, timeout), true};
}

} // namespace

std::optional<std::string> run(const std::string& uri, std::chrono::milliseconds timeout) {
    const std::string key = keyOf(uri);
    {
        std::lock_guard lock(keptLock);
        if (auto found = kept.find(uri); found != kept.end() && found->second.key == key)
            return found->second.failure;
    }
    auto tried = trial(uri, timeout);
    if (!tried.ran) return tried.failure;
    std::lock_guard lock(keptLock);
    kept[uri] = {key, tried.failure};
    return tried.failure;
}

void useHelperForTesting(std::optional<std::filesystem::path> helper) {
    std::lock_guard lock(keptLock);
    helperOverride = std::move(helper);
    kept.clear();
}

int runHere(const std::string& uri) {
    auto unit = Lv2Unit::make(uri, {2, 1}, 48'000, 1024, std::nullopt);
    if (!unit) return kStartFailed;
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
                if (!std::isfinite(out[c][i])) return kNotANumber;
    }
    (void)(*unit)->saveState();
    return 0;
}

std::optional<std::string> knownFailure(const std::string& uri) {
    std::lock_guard lock(keptLock);
    auto found = kept.find(uri);
    return found == kept.end() ? std::nullopt : found->second.failure;
}

} // namespace divezuz::PluginTrial
