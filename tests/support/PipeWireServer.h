#pragma once
/// A private sound server for one test: dbus-daemon, pipewire and wireplumber with their own XDG
/// folders, and helpers for sinks, a virtual microphone and tone-playing clients.

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace divezuz::testing {

class PipeWireServer {
public:
    /// The graph cycle of this server, in frames at 48 kHz. Under a heavy build load this machine's
    /// CPUs stall even real-time threads for 20 ms and more; at the usual 1,024 frames (21 ms) such a
    /// stall costs a cycle, at 2,048 it does not.
    static constexpr int kQuantum = 2048;

    /// Starts the three daemons and a default null sink named "test-sink".
    PipeWireServer();
    ~PipeWireServer();
    PipeWireServer(const PipeWireServer&) = delete;
    PipeWireServer& operator=(const PipeWireServer&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    /// The server's socket, an absolute path.
    std::string remote() const;
    /// The environment the server's own clients need.
    const std::map<std::string, std::string>& env() const { return env_; }
    const std::filesystem::path& dir() const { return dir_.path(); }

    /// Runs a command-line client to completion with the server's environment.
    ProcessResult run(const std::vector<std::string>& argv,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    /// Starts a long-running client with the server's environment.
    std::unique_ptr<Process> spawn(const std::vector<std::string>& argv, const std::string& logName) const;

    /// Starts pipewire-pulse, so that PulseAudio clients (GStreamer's pulsesink) play on this server;
    /// `pulseSocket()` is where they connect.
    bool startPulse();
    std::filesystem::path pulseSocket() const { return dir_.path() / "rt" / "pulse" / "native"; }

    /// A null sink that lingers; `priority` decides which sink the session manager makes default.
    bool createNullSink(const std::string& name, const std::string& description, int priority);
    /// A virtual microphone: a source named `name` whose sound comes from the sink `name` + "-feed"
    /// (pw-loopback).
    bool startVirtualMicrophone(const std::string& name, const std::string& description);
    /// A virtual source as desktops make one for a processed microphone: a lingering null node of
    /// class Audio/Source/Virtual, whose inputs are fed with `playInto`. (A pw-loopback whose source
    /// side has that class is listed, but the session manager cannot link anything to it.)
    bool createVirtualSource(const std::string& name, const std::string& description);
    /// Plays `file` into the inputs of the node `node` (linked by hand: the session manager links
    /// players only to sinks); none when the links cannot be made.
    std::unique_ptr<Process> playInto(const std::string& node, const std::filesystem::path& file) const;
    /// Plays `file` in a loop-free client whose process binary is `app` (a copy of pw-cat).
    std::unique_ptr<Process> playAs(const std::string& app, const std::filesystem::path& file,
                                    const std::string& target = {}) const;
    /// Records `target` (a sink's monitor when `sinkMonitor`) into a Float32 stereo WAV file.
    std::unique_ptr<Process> record(const std::string& target, const std::filesystem::path& file,
                                    bool sinkMonitor = true) const;

    /// Waits until a node with that node.name exists (or no longer exists).
    bool waitForNode(const std::string& name, bool present = true,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    /// Stops and starts pipewire and wireplumber again (the sinks made before are gone).
    void stopDaemons();
    bool startDaemons();

private:
    TempDir dir_{"divezuz-pipewire"};
    std::map<std::string, std::string> env_;
    std::unique_ptr<Process> dbus_;
    std::unique_ptr<Process> pipewire_;
    std::unique_ptr<Process> wireplumber_;
    std::vector<std::unique_ptr<Process>> helpers_;
    std::string error_;
};

/// A WAV file of `seconds` of `expression` (an aevalsrc expression per channel, '|' between
/// channels) made by ffmpeg at `rate` Hz in `format` (e.g. "pcm_s16le", "pcm_f32le").
/// The interleaved samples of a Float32 WAV file (empty when unreadable).
std::vector<float> readFloatWav(const std::filesystem::path& file);

bool makeToneFile(const std::filesystem::path& file, const std::string& expression, double seconds,
                  int rate = 48000, const std::string& codec = "pcm_f32le");

} // namespace divezuz::testing
