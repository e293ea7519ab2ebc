#pragma once
/// What the sound server's registry holds that capture and monitoring look at: nodes, their ports,
/// the clients that own them.

#include <cstdint>
#include <optional>
#include <string>

namespace divezuz {

struct PipeWireNode {
    std::uint32_t id = 0;
    std::string name;        ///< node.name: stable across runs, what settings store
    std::string description; ///< node.description: what users read
    std::string mediaClass;  ///< media.class, e.g. "Audio/Source", "Stream/Output/Audio"
    std::string binary;      ///< application.process.binary, empty when the node does not say
    std::string appName;     ///< application.name, empty when the node does not say
    std::string iconName;    ///< application.icon-name, a freedesktop icon name
    std::optional<std::uint32_t> clientId;
    bool operator==(const PipeWireNode&) const = default;
};

struct PipeWirePort {
    std::uint32_t id = 0;
    std::uint32_t nodeId = 0;
    bool output = false;
    bool monitor = false;
    std::string channel; ///< audio.channel: "FL", "FR", "MONO"...
    bool operator==(const PipeWirePort&) const = default;
};

struct PipeWireClient {
    std::uint32_t id = 0;
    std::optional<int> pid; ///< pipewire.sec.pid, as the server saw the socket's peer
    std::string binary;     ///< application.process.binary
    std::string appName;    ///< application.name
    std::string iconName;   ///< application.icon-name
    bool operator==(const PipeWireClient&) const = default;
};

} // namespace divezuz
