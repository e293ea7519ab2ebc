#include "VavirAzozuzOda/audio/AudioOutputDevice.h"

#include "platform/pipewire/PipeWireConnection.h"

namespace divezuz {

std::vector<AudioOutputDevice> AudioOutputDevice::all(PipeWireConnection& connection) {
    std::vector<AudioOutputDevice> out;
    if (!connection.sync()) return out;
    for (const auto& node : connection.nodes())
        if (node.mediaClass == "Audio/Sink" && !node.name.empty())
            out.push_back({node.name, node.description.empty() ? node.name : node.description, node.id});
    return out;
}

std::vector<AudioOutputDevice> AudioOutputDevice::all() {
    return all(*PipeWireConnection::shared());
}

std::optional<AudioOutputDevice> AudioOutputDevice::systemDefault(PipeWireConnection& connection) {
    const auto devices = all(connection);
    const auto name = connection.defaultSinkName();
    if (!name) return std::nullopt;
    for (const auto& device : devices)
        if (device.uid == *name) return device;
    return std::nullopt;
}

std::optional<AudioOutputDevice> AudioOutputDevice::systemDefault() {
    return systemDefault(*PipeWireConnection::shared());
}

} // namespace divezuz
