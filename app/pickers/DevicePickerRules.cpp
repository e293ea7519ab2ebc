/*
 * Makes the device picker's choices as plain functions that touch no widget and keep nothing
 * between calls. The sheet takes its starting selection from them and, on "Add", has the selected
 * id turned back into a whole device. The phone functions settle whether to search, what to show
 * and what gets added.
 */
#include "app/pickers/DevicePickerRules.h"

#include "VavirAzozuzOda/model/SourceKindNames.h"

#include <algorithm>

namespace divezuz::pickers {

std::string_view devicePickerTitle(SourceKind kind) {
    return kind == SourceKind::camera ? cameraPickerTitle : audioInputPickerTitle;
}

std::optional<std::string> firstDeviceID(const std::vector<CaptureDeviceInfo>& devices) {
    if (devices.empty()) return std::nullopt;
    return devices.front().id;
}

std::optional<CaptureDeviceInfo> chosenDevice(const std::vector<CaptureDeviceInfo>& devices,
                                              const std::optional<std::string>& selection) {
    if (!selection) return std::nullopt;
    auto it = std::find_if(devices.begin(), devices.end(),
                           [&](const CaptureDeviceInfo& d) { return d.id == *selection; });
    if (it == devices.end()) return std::nullopt;
    return *it;
}

bool searchesForPhones(SourceKind kind, bool phonePickerOpenedBefore, bool scriptedRun) {
    return kind == SourceKind::camera && phonePickerOpenedBefore && !scriptedRun;
}

PhonePart phonePart(SourceKind kind, bool phonesFound, bool promoHidden) {
    if (kind != SourceKind::camera) return PhonePart::nothing;
    if (phonesFound) return PhonePart::phones;
    return promoHidden ? PhonePart::nothing : PhonePart::promoCard;
}

sidebar::NewSource phoneSource(const std::string& phoneName) {
    // The name is both the label and the device id, while the random id makes every call a new
    // source, even for the same phone.
    SourceDescriptor d(Uuid::random(), phoneName, SourceKind::zaduda);
    d.deviceID = phoneName;
    return {std::move(d), ItemLayout::fitted(), ItemLayout::full()};
}

} // namespace divezuz::pickers
