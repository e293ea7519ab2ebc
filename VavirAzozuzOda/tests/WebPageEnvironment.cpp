/*
 * Brings up what the page tests share and offers small helpers on top of it. The constructor
 * starts the display, the sound server and the web server in turn, publishes the first two through
 * process environment variables, then creates the main queue and the page factory. The first step
 * that fails stores its message and ends construction, so later members stay null and ok() must be
 * checked before using accessors that dereference them.
 */
#include "VavirAzozuzOda/tests/WebPageEnvironment.h"

#include "VavirAzozuzOda/browser/PageURL.h"

#include <fmt/format.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sys/types.h>
#include <unistd.h>

namespace divezuz::testing {

namespace fs = std::filesystem;

WebPageEnvironment& WebPageEnvironment::shared() {
    // Deliberately never destroyed: see the header.
    static WebPageEnvironment* environment = new WebPageEnvironment();
    return *environment;
}

WebPageEnvironment::WebPageEnvironment() {
    display_ = std::make_unique<XvfbServer>(1920, 1080);
    if (!display_->running()) {
        error_ = display_->failure();
        return;
    }
    sound_ = std::make_unique<PipeWireServer>();
    if (!sound_->ok()) {
        error_ = sound_->error();
        return;
    }
    if (!sound_->startPulse()) {
        error_ = "pipewire-pulse did not start";
        return;
    }
    http_ = std::make_unique<NginxHttp>(root(), 2);
    if (!http_->ok()) {
        error_ = http_->error();
        return;
    }
    // Before GTK, GLib and WebKit read them: our display, and our sound server for the pages'
    // PulseAudio output (WebKit's sandbox lets the page reach the runtime folder's socket).
    ::setenv("DISPLAY", display_->display().c_str(), 1);
    ::setenv("GDK_BACKEND", "x11", 1);
    ::setenv("XDG_RUNTIME_DIR", sound_->env().at("XDG_RUNTIME_DIR").c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", sound_->env().at("DBUS_SESSION_BUS_ADDRESS").c_str(), 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("MESA_SHADER_CACHE_DIR", (root() / ".mesa").c_str(), 1);
    ::unsetenv("PULSE_SERVER");
    // Pages here are small; one that allocates without end is ended by its engine at this, long before
    // the machine runs short.
    ::setenv("DIVEZUZ_PAGE_MEMORY_MB", std::to_string(kPageMemoryMB).c_str(), 1);
    // Created after the variables above are set. The factory is given a reference to the queue, so
    // the queue has to exist first.
    queue_ = std::make_unique<GLibMainQueue>();
    pages_ = std::make_shared<LazyPageViewFactory>(*queue_);
}

void WebPageEnvironment::write(const std::string& name, const std::string& contents) const {
    writeFile(root() / name, contents);
}

std::string WebPageEnvironment::fileURL(const std::string& name) const {
    return divezuz::fileURL(root() / name);
}

// A rate of 0 leaves the constructor argument empty, while 44100 gives new AudioContext({
// sampleRate: 44100 }). A literal brace added to the script must be doubled, because fmt reads a
// single one as a placeholder.
std::string WebPageEnvironment::tonePage(int rate, double frequency) {
    const std::string options = rate ? fmt::format("{{ sampleRate: {} }}", rate) : "";
    return fmt::format(R"(<!doctype html><html><body><script>
var ctx = new AudioContext({});
var osc = ctx.createOscillator();
osc.frequency.value = {};
var gain = ctx.createGain();
gain.gain.value = 0.5;
osc.connect(gain);
gain.connect(ctx.destination);
osc.start();
</script></body></html>)",
                       options, frequency);
}

// Takes a snapshot of /proc first, then climbs from each matching process through its parents, so
// a web process counts even when other processes sit between it and this one.
int WebPageEnvironment::killWebProcesses() const {
    std::map<pid_t, pid_t> parents;
    std::map<pid_t, std::string> names;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // A process name may itself contain parentheses, so it spans the first '(' to the last
        // ')'. If the process has already gone, the line is empty and the entry is skipped.
        auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        const pid_t pid = std::atoi(name.c_str());
        names[pid] = line.substr(open + 1, close - open - 1);
        // Steps over the parenthesis, the state letter and the spaces around it: "42 (sh) S 7"
        // yields parent 7.
        parents[pid] = std::atoi(line.substr(close + 4).c_str());
    }
    const pid_t self = ::getpid();
    int killed = 0;
    for (const auto& [pid, name] : names) {
        // Linux cuts this name to 15 characters, which drops the final letter of WebKitWebProcess.
        if (name.rfind("WebKitWebProces", 0) != 0) continue;
        // The climb stops at process 1, or at 0 when a parent is not in the snapshot.
        for (pid_t up = parents[pid]; up > 1; up = parents.contains(up) ? parents[up] : 0)
            if (up == self) {
                ::kill(pid, SIGKILL);
                ++killed;
                break;
            }
    }
    return killed;
}

} // namespace divezuz::testing
