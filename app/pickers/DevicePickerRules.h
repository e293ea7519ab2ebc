#pragma once
/// The device picker's decisions without a window: its texts, what starts selected, what "Add"
/// returns, when the network is searched for phones, what the phone part shows, and the source a
/// phone becomes.

#include "app/sidebar/AddSourceRules.h"

#include "VavirAzozuzOda/model/SourceKind.h"
#include "VavirAzozuzOda/sources/CapturePermissions.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz::pickers {

inline constexpr std::string_view cameraPickerTitle = "Choose a camera";
inline constexpr std::string_view audioInputPickerTitle = "Choose an audio input";
inline constexpr std::string_view noDevicesFound = "No devices found.";
inline constexpr std::string_view phonesCaption = "iPhones on this network running Zaduda appear here.";
inline constexpr std::string_view phonesHeader = "Ready · Zaduda";
inline constexpr std::string_view phoneLine = "Up to 4K over USB or Wi-Fi";

std::string_view devicePickerTitle(SourceKind kind);

/// The first device's id; none for an empty list.
std::optional<std::string> firstDeviceID(const std::vector<CaptureDeviceInfo>& devices);
/// The first listed device with the selected id; none when nothing (or something gone) is selected.
std::optional<CaptureDeviceInfo> chosenDevice(const std::vector<CaptureDeviceInfo>& devices,
                                              const std::optional<std::string>& selection);

/// Only the camera picker searches, only once the phone picker has been opened, and never in a
/// scripted or fresh run (whose screens must not depend on the network).
bool searchesForPhones(SourceKind kind, bool phonePickerOpenedBefore, bool scriptedRun);

/// Below the device list: found phones, else the companion card unless hidden; nothing for audio.
enum class PhonePart { nothing, phones, promoCard };
PhonePart phonePart(SourceKind kind, bool phonesFound, bool promoHidden);

/// A found phone as a source: found again by its advertised name, fitted on the landscape canvas and
/// filling the vertical one.
sidebar::NewSource phoneSource(const std::string& phoneName);

} // namespace divezuz::pickers
