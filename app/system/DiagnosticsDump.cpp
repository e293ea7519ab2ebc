/*
 * Gathers a snapshot of the running studio into plain values that can be serialised later without
 * the model. DiagnosticsDump::of drives it: the helpers supply version, system name and
 * destination lines, and the model supplies statistics and load. Where live statistics are empty,
 * those of the ended session take their place.
 */
#include "app/system/DiagnosticsDump.h"

#include "app/model/AppModel.h"

#include "VavirAzozuzOda/audio/AudioMixer.h"
#include "VavirAzozuzOda/engine/MediaEngine.h"

#include "platform/foundation/BundleInfo.h"

#include <fstream>
#include <sys/utsname.h>

namespace divezuz {

// Each source may fail alone: without a distribution name the kernel stands by itself, without
// uname the name does, and without both the answer is "Linux".
std::string DiagnosticsDump::operatingSystem() {
    std::string name;
    std::ifstream release("/etc/os-release");
    for (std::string line; std::getline(release, line);) {
        if (!line.starts_with("PRETTY_NAME=")) continue;
        name = line.substr(std::string_view("PRETTY_NAME=").size());
        // The value may be quoted: PRETTY_NAME="Debian 12" loses its 12-character prefix, then the
        // first and last character, leaving Debian 12. The size test keeps the subtraction from
        // wrapping on a lone quote.
        if (name.size() >= 2 && (name.front() == '"' || name.front() == '\''))
            name = name.substr(1, name.size() - 2);
    }
    utsname system{};
    if (::uname(&system) != 0) return name.empty() ? "Linux" : name;
    std::string kernel = std::string(system.sysname) + " " + system.release;
    return name.empty() ? kernel : name + ", " + kernel;
}

// Only name, platform, canvas and the enabled flag are picked. A field added here ends up in the
// export, so nothing confidential may join them.
std::string DiagnosticsDump::destinationLine(const Destination& destination,
                                             std::optional<CanvasID> streamed) {
    return destination.name + " [" + std::string(toString(destination.platform)) + "] " +
           std::string(toString(streamed.value_or(destination.canvas))) +
           " enabled=" + (destination.enabled ? "true" : "false");
}

std::string DiagnosticsDump::studioVersion() {
    return BundleInfo::main().configured("version").value_or(DIVEZUZ_PROJECT_VERSION);
}

DiagnosticsDump DiagnosticsDump::of(const AppModel& model) {
    DiagnosticsDump dump;
    dump.app = studioVersion();
    dump.os = operatingSystem();
    dump.settings = model.settings().encoding;
    // Every destination streams from the session's canvas, whatever its own field says.
    for (const auto& destination : model.destinations())
        dump.destinations.push_back(destinationLine(destination, model.settings().orientation));
    for (const auto& [id, stats] : model.outputStats())
        dump.outputs.push_back(stats);
    // A report is often made once the stream is over: the ended session's figures are what it needs then.
    if (dump.outputs.empty()) dump.outputs = model.endedOutputStats();
    // Encoders fall back on their own, independently of the outputs, so one list may be live while
    // the other is from the ended session.
    dump.encoders = model.encoderStats();
    if (dump.encoders.empty()) dump.encoders = model.endedEncoderStats();
    dump.compositor = model.compositorStats();
    // The mixer outlives sessions: its figures right after End Stream are those the session ended with.
    const AudioMixer& mixer = model.enginePtr()->mixer();
    // These keys appear in the exported JSON; the mixer's lateFrames is published as
    // "soundLostFrames".
    dump.mixer = {{"blocksRendered", mixer.blocksRendered()},
                  {"jumps", mixer.jumps()},
                  {"soundLostFrames", mixer.lateFrames()}};
    dump.cpu = model.cpuPercent();
    dump.memoryMB = model.memoryMB();
    dump.thermal = std::string(label(model.thermalLevel()));
    return dump;
}

} // namespace divezuz
