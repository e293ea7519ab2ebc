#pragma once
/// The state of the running studio that a diagnostics export carries: version, system, encoding
/// settings, one summary line per destination, output, encoder and compositor statistics, load and
/// thermal state. Never a stream key, server address, token or anything of the scene collection.

#include "VavirAzozuzOda/compositor/CompositorStats.h"
#include "VavirAzozuzOda/destinations/Destination.h"
#include "VavirAzozuzOda/encoding/EncodingSettings.h"
#include "VavirAzozuzOda/output/OutputStats.h"
#include "VavirAzozuzOda/session/EncoderStats.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace divezuz {

class AppModel;

struct DiagnosticsDump {
    std::string app = "?";
    std::string os;
    EncodingSettings settings;
    std::vector<std::string> destinations;
    std::vector<OutputStats> outputs;
    std::vector<EncoderStats> encoders;
    CompositorStats compositor;
    /// The mixer's figures as Stats shows them: "blocksRendered", "jumps" and "soundLostFrames" (48 kHz
    /// frames of sound the sources could not deliver in time).
    std::map<std::string, std::int64_t> mixer;
    double cpu = 0;
    double memoryMB = 0;
    std::string thermal;

    /// Taken on the model's queue. Once nothing runs, the outputs and encodes are those of the session
    /// that ended last.
    static DiagnosticsDump of(const AppModel& model);
    /// "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64": the distribution's name and the kernel.
    static std::string operatingSystem();
    /// "Studio [twitch] landscape enabled=true": the canvas is the one the destination is streamed from,
    /// `streamed`; without one, the destination's own.
    static std::string destinationLine(const Destination& destination,
                                       std::optional<CanvasID> streamed = std::nullopt);
    /// The version About shows: the bundle's when the build filled it in, the project's otherwise.
    static std::string studioVersion();
};

} // namespace divezuz
