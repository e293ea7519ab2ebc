/*
 * Holds the phone picker's texts and its decisions as functions without state, so that the sheet
 * only has to apply them.
 */
#include "app/companion/ZadudaPickerRules.h"

#include <algorithm>

namespace divezuz::companion {

const std::string_view pickerTitle = "Use an iPhone as a 4K camera";
const std::string_view pickerSubtitle = "Open Zaduda on the iPhone, on the same Wi-Fi or connected by cable.";
const std::string_view lookingForPhones = "Looking for iPhones…";
const std::string_view pickerInfo =
    "An iPhone streams to one app at a time. If a Zaduda desktop app is using it, Divezuz takes over.";

// A listed phone wins over the elapsed delay, so `searchedAWhile` matters only for an empty list.
PickerPhase pickerPhase(const std::vector<Device>& devices, bool searchedAWhile) {
    if (!devices.empty()) return PickerPhase::found;
    return searchedAWhile ? PickerPhase::searchedAWhile : PickerPhase::searching;
}

// Phones are told apart by name. With A and B listed and B selected, B stays while it is listed;
// when it goes, the selection falls to A.
std::optional<std::string> followSelection(const std::vector<Device>& devices,
                                           const std::optional<std::string>& selection) {
    if (selection && std::ranges::any_of(devices, [&](const Device& d) { return d.name == *selection; }))
        return selection;
    if (devices.empty()) return std::nullopt;
    return devices.front().name;
}

std::string discoveryProblem(std::string_view error) {
    return "Can't search the network: " + std::string(error) + ". Check that the Avahi daemon is running.";
}

SourceDescriptor zadudaSourceDescriptor(const std::string& deviceName) {
    SourceDescriptor source;
    // Each call makes a new id, so adding the same phone twice gives two distinct sources.
    source.id = Uuid::random();
    source.name = deviceName;
    source.kind = SourceKind::zaduda;
    source.deviceID = deviceName;
    return source;
}

} // namespace divezuz::companion
