#pragma once
/// A device that can play sound: a sink of the sound server.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace divezuz {

class PipeWireConnection;

struct AudioOutputDevice {
    std::string uid;            ///< the sink's node.name: stable across runs, what settings store
    std::string name;           ///< its description, what users read
    std::uint32_t deviceID = 0; ///< the server's node id for this run

    bool operator==(const AudioOutputDevice&) const = default;

    /// Every sink, in the server's order; empty without a server.
    static std::vector<AudioOutputDevice> all(PipeWireConnection& connection);
    static std::vector<AudioOutputDevice> all();
    /// The default sink as an entry of all(), or none.
    static std::optional<AudioOutputDevice> systemDefault(PipeWireConnection& connection);
    static std::optional<AudioOutputDevice> systemDefault();
    /// The sinks as the connection's mirror holds them now, without a round trip to the server.
    static std::vector<AudioOutputDevice> known(const PipeWireConnection& connection);
    /// Where the monitor plays: the sink whose uid is `wanted`, else the one named `defaultName`,
    /// else none.
    static std::optional<AudioOutputDevice> choose(const std::vector<AudioOutputDevice>& devices,
                                                   const std::optional<std::string>& defaultName,
                                                   const std::optional<std::string>& wanted);
};

} // namespace divezuz
