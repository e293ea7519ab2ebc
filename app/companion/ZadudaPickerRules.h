#pragma once
/// The companion picker's decisions: which phase the sheet is in, where the selection goes when the list
/// of phones changes, the words of a discovery problem, and the source a chosen phone becomes.

#include "VavirAzozuzOda/companion/ZadudaBrowser.h"
#include "VavirAzozuzOda/model/SourceDescriptor.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz::companion {

using Device = ZadudaBrowser::Device;

/// The promo card joins an empty list this long after the sheet appears.
constexpr int promoDelayMs = 4000;

extern const std::string_view pickerTitle;
extern const std::string_view pickerSubtitle;
extern const std::string_view lookingForPhones;
extern const std::string_view pickerInfo;

enum class PickerPhase {
    searching,      ///< no phone yet, less than the delay since the sheet appeared
    searchedAWhile, ///< no phone, the delay is over: the promo card shows too
    found,          ///< phones listed, one selected
};
PickerPhase pickerPhase(const std::vector<Device>& devices, bool searchedAWhile);

/// The selection kept when its phone is still listed, else the first phone (none for an empty list).
std::optional<std::string> followSelection(const std::vector<Device>& devices,
                                           const std::optional<std::string>& selection);

/// "Can't search the network: <error>. Check that the Avahi daemon is running."
std::string discoveryProblem(std::string_view error);

/// A new companion source named after the phone, whose advertised name is also the device it dials.
SourceDescriptor zadudaSourceDescriptor(const std::string& deviceName);

} // namespace divezuz::companion
