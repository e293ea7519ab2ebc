/*
 * Turns the sound server's nodes into a list of sinks and picks one of them. The listing calls
 * wait for a sync and then read the connection's mirror, and the default lookup passes that list
 * to the same choice the monitor output uses.
 */
#include "VavirAzozuzOda/audio/AudioOutputDevice.h"

#include "platform/pipewire/PipeWireConnection.h"

namespace divezuz {

std::vector<AudioOutputDevice> AudioOutputDevice::all(PipeWireConnection& connection) {
    // A failed sync yields an empty list rather than whatever the mirror still holds.
    if (!connection.sync()) return {};
    return known(connection);
}

std::vector<AudioOutputDevice> AudioOutputDevice::known(const PipeWireConnection& connection) {
    std::vector<AudioOutputDevice> out;
    for (const auto& node : connection.nodes())
        if (node.mediaClass == "Audio/Sink" && !node.name.empty())
            out.push_back({node.name, node.description.empty() ? node.name : node.description, node.id});
    return out;
}

std::optional<AudioOutputDevice> AudioOutputDevice::choose(const std::vector<AudioOutputDevice>& devices,
                                                           const std::optional<std::string>& defaultName,
                                                           const std::optional<std::string>& wanted) {
    // Order is priority: if the wanted sink is absent from the list, the default is tried next,
    // and the first device with a matching uid wins.
    for (const auto& name : {wanted, defaultName}) {
        if (!name) continue;
        for (const auto& device : devices)
            if (device.uid == *name) return device;
    }
    return std::nullopt;
}

std::vector<AudioOutputDevice> AudioOutputDevice::all() {
    return all(*PipeWireConnection::shared());
}

std::optional<AudioOutputDevice> AudioOutputDevice::systemDefault(PipeWireConnection& connection) {
    const auto devices = all(connection);
    return choose(devices, connection.defaultSinkName(), std::nullopt);
}

std::optional<AudioOutputDevice> AudioOutputDevice::systemDefault() {
    return systemDefault(*PipeWireConnection::shared());
}

} // namespace divezuz
