#include "tests/support/PipeWireServer.h"

#include "tests/support/PrivateBus.h"

#include <fmt/format.h>

#include <cstring>
#include <sys/stat.h>
#include <thread>

namespace divezuz::testing {

namespace fs = std::filesystem;

PipeWireServer::PipeWireServer() {
    for (const char* d : {"rt", "state", "config", "data", "bin", "logs"})
        fs::create_directories(dir_ / d);
    ::chmod((dir_ / "rt").c_str(), 0700);
    fs::create_directories(dir_ / "config" / "pipewire" / "pipewire.conf.d");
    writeFile(dir_ / "config" / "pipewire" / "pipewire.conf.d" / "quantum.conf",
              fmt::format("context.properties = {{ default.clock.min-quantum = {} }}\n", kQuantum));
    env_ = {{"XDG_RUNTIME_DIR", (dir_ / "rt").string()},
            {"XDG_STATE_HOME", (dir_ / "state").string()},
            {"XDG_CONFIG_HOME", (dir_ / "config").string()},
            {"XDG_DATA_HOME", (dir_ / "data").string()},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_ / "rt" / "bus").string()},
            {"PIPEWIRE_REMOTE", remote()},
            {"PATH",
             (dir_ / "bin").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")}};
    dbus_ = std::make_unique<Process>(
        std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address",
                                 "--address=" + env_.at("DBUS_SESSION_BUS_ADDRESS")},
        env_, dir_ / "logs" / "dbus.log");
    if (!waitUntilBusListens(*dbus_, dir_ / "logs" / "dbus.log")) {
        error_ = "dbus-daemon did not start: " + readFile(dir_ / "logs" / "dbus.log");
        return;
    }
    if (!startDaemons()) return;
    if (!createNullSink("test-sink", "Test Sink", 5000)) error_ = "cannot create the default null sink";
}

PipeWireServer::~PipeWireServer() {
    for (auto& h : helpers_)
        h->stop();
    stopDaemons();
    if (dbus_) dbus_->stop();
}

bool PipeWireServer::startPulse() {
    helpers_.push_back(std::make_unique<Process>(std::vector<std::string>{"pipewire-pulse"}, env_,
                                                 dir_ / "logs" / "pulse.log"));
    for (int i = 0; i < 250 && !fs::exists(pulseSocket()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return fs::exists(pulseSocket());
}

std::string PipeWireServer::remote() const {
    return (dir_ / "rt" / "pipewire-0").string();
}

bool PipeWireServer::startDaemons() {
    pipewire_ =
        std::make_unique<Process>(std::vector<std::string>{"pipewire"}, env_, dir_ / "logs" / "pipewire.log");
    for (int i = 0; i < 200 && !fs::exists(remote()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!fs::exists(remote())) {
        error_ = "pipewire did not start";
        return false;
    }
    wireplumber_ = std::make_unique<Process>(std::vector<std::string>{"wireplumber"}, env_,
                                             dir_ / "logs" / "wireplumber.log");
    // The session manager is ready once it has published the default metadata.
    for (int i = 0; i < 100; ++i) {
        auto r = run({"pw-cli", "ls", "Metadata"}, std::chrono::seconds(5));
        if (r.output.find("\"default\"") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    error_ = "wireplumber did not start";
    return false;
}

void PipeWireServer::stopDaemons() {
    for (auto& h : helpers_)
        h->stop();
    helpers_.clear();
    if (wireplumber_) wireplumber_->stop();
    if (pipewire_) pipewire_->stop();
    wireplumber_.reset();
    pipewire_.reset();
    fs::remove(remote());
    fs::remove(remote() + ".lock");
}

ProcessResult PipeWireServer::run(const std::vector<std::string>& argv,
                                  std::chrono::milliseconds timeout) const {
    return testing::run(argv, timeout, env_);
}

std::unique_ptr<Process> PipeWireServer::spawn(const std::vector<std::string>& argv,
                                               const std::string& logName) const {
    return std::make_unique<Process>(argv, env_, dir_ / "logs" / (logName + ".log"));
}

bool PipeWireServer::createNullSink(const std::string& name, const std::string& description, int priority) {
    auto r = run(
        {"pw-cli", "create-node", "adapter",
         fmt::format("{{ factory.name=support.null-audio-sink node.name={} node.description=\"{}\" "
                     "media.class=Audio/Sink object.linger=true audio.position=[ FL FR ] audio.rate=48000 "
                     "priority.session={} priority.driver={} }}",
                     name, description, priority, priority)});
    return r.exitCode == 0 && waitForNode(name);
}

bool PipeWireServer::startVirtualMicrophone(const std::string& name, const std::string& description) {
    // pw-loopback reads the plain client configuration, whose data thread is not real-time: on a
    // busy machine it then misses graph cycles, and every stream behind it breaks up. The real-time
    // one is what a desktop's audio clients run with.
    auto env = env_;
    env["PIPEWIRE_CONFIG_NAME"] = "client-rt.conf";
    helpers_.push_back(std::make_unique<Process>(
        std::vector<std::string>{
            "pw-loopback", "--capture-props",
            fmt::format("media.class=Audio/Sink node.name={}-feed node.description=\"{} feed\" "
                        "priority.session=1 priority.driver=1 audio.position=[FL FR]",
                        name, description),
            "--playback-props",
            fmt::format("media.class=Audio/Source node.name={} node.description=\"{}\" "
                        "audio.position=[FL FR]",
                        name, description)},
        env, dir_ / "logs" / ("loopback-" + name + ".log")));
    return waitForNode(name) && waitForNode(name + "-feed");
}

bool PipeWireServer::createVirtualSource(const std::string& name, const std::string& description) {
    auto r = run({"pw-cli", "create-node", "adapter",
                  fmt::format("{{ factory.name=support.null-audio-sink node.name={} node.description=\"{}\" "
                              "media.class=Audio/Source/Virtual object.linger=true audio.position=[ FL FR ] "
                              "audio.rate=48000 }}",
                              name, description)});
    return r.exitCode == 0 && waitForNode(name);
}

std::unique_ptr<Process> PipeWireServer::playInto(const std::string& node, const fs::path& file) const {
    const std::string player = node + "-player";
    auto process = spawn({"pw-cat", "--playback", "--latency", "1024", "-P",
                          fmt::format("{{ node.name={} node.autoconnect=false }}", player), file.string()},
                         "play-" + player);
    if (!waitForNode(player)) return nullptr;
    // The player's ports appear with its node, a moment later: pw-link fails until then.
    for (const char* side : {"FL", "FR"}) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (run({"pw-link", player + ":output_" + side, node + ":input_" + side}).exitCode != 0) {
            if (std::chrono::steady_clock::now() > deadline) return nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    return process;
}

std::unique_ptr<Process> PipeWireServer::playAs(const std::string& app, const fs::path& file,
                                                const std::string& target) const {
    const fs::path link = dir_ / "bin" / app;
    // A copy, not a symlink: the server names a client's binary after /proc/<pid>/exe.
    std::error_code ec;
    if (!fs::exists(link)) fs::copy_file("/usr/bin/pw-cat", link, ec);
    std::vector<std::string> argv{link.string(), "--playback", "--latency", "1024"};
    if (!target.empty()) argv.insert(argv.end(), {"--target", target});
    argv.push_back(file.string());
    return spawn(argv, "play-" + app);
}

std::unique_ptr<Process> PipeWireServer::record(const std::string& target, const fs::path& file,
                                                bool sinkMonitor) const {
    std::vector<std::string> argv{"pw-record", "--target", target};
    if (sinkMonitor) argv.insert(argv.end(), {"-P", "{ stream.capture.sink=true }"});
    argv.insert(argv.end(), {"--rate", "48000", "--channels", "2", "--format", "f32", file.string()});
    return spawn(argv, "record-" + file.stem().string());
}

std::vector<float> readFloatWav(const fs::path& file) {
    const std::string bytes = readFile(file);
    const auto at = bytes.find("data");
    if (at == std::string::npos || at + 8 > bytes.size()) return {};
    std::vector<float> out((bytes.size() - at - 8) / sizeof(float));
    std::memcpy(out.data(), bytes.data() + at + 8, out.size() * sizeof(float));
    return out;
}

bool PipeWireServer::waitForNode(const std::string& name, bool present,
                                 std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const std::string needle = "node.name = \"" + name + "\"";
    while (std::chrono::steady_clock::now() < deadline) {
        auto r = run({"pw-cli", "ls", "Node"}, std::chrono::seconds(5));
        if ((r.output.find(needle) != std::string::npos) == present) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool makeToneFile(const fs::path& file, const std::string& expression, double seconds, int rate,
                  const std::string& codec) {
    auto r = testing::run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                           fmt::format("aevalsrc={}:s={}:d={}", expression, rate, seconds), "-c:a", codec,
                           file.string()});
    return r.exitCode == 0 && fs::exists(file);
}

} // namespace divezuz::testing
