#pragma once
/// How the studio outputs: encoding of both canvases, the recording switch and settings, the
/// streaming destinations and the master bus. Never a stream key: those live in the key store under
/// each destination's id.

#include "VavirAzozuzOda/destinations/Destination.h"
#include "VavirAzozuzOda/encoding/EncodingSettings.h"
#include "VavirAzozuzOda/model/MasterSettings.h"
#include "VavirAzozuzOda/recording/RecordingSettings.h"
#include "platform/foundation/Uuid.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz {

struct StudioProfile {
    /// The name of a profile document that has none (or an unreadable one).
    static constexpr std::string_view fallbackName = "Profile";

    Uuid id;
    /// Follows the library entry's name; see ProfileLibrary.
    std::string name;
    EncodingSettings encoding;
    bool recordingEnabled = false;
    /// In the order the user arranged them.
    std::vector<Destination> destinations;
    RecordingSettings recording;
    MasterSettings master;

    friend bool operator==(const StudioProfile&, const StudioProfile&) = default;
};

} // namespace divezuz

template <> struct std::hash<divezuz::StudioProfile> {
    std::size_t operator()(const divezuz::StudioProfile& profile) const noexcept;
};
