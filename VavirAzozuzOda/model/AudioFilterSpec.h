#pragma once
/// One audio filter of a source: kind, name, enabled flag, named parameters read through the kind's
/// schema, an optional sidechain source and, for hosted plug-ins, the unit and its saved state.

#include "VavirAzozuzOda/model/AudioFilterKind.h"
#include "platform/foundation/Bytes.h"
#include "platform/foundation/Uuid.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace divezuz {

/// Identifies one hosted plug-in and carries its saved state.
struct AudioUnitRef {
    /// Component type, subtype and manufacturer: four-character codes.
    std::uint32_t type = 0;
    std::uint32_t subtype = 0;
    std::uint32_t manufacturer = 0;
    std::string name = "Audio Unit";
    std::string manufacturerName;
    std::optional<Bytes> state;

    friend bool operator==(const AudioUnitRef&, const AudioUnitRef&) = default;
};

struct AudioFilterSpec {
    Uuid id;
    AudioFilterKind kind = AudioFilterKind::gain;
    std::string name;
    bool enabled = true;
    /// May hold keys the schema does not know; they are kept and written back unchanged.
    std::map<std::string, double, std::less<>> params;
    /// The source whose sound drives level detection instead of the filter's own input.
    std::optional<Uuid> sidechainSourceID;
    std::optional<AudioUnitRef> audioUnit;

    AudioFilterSpec() = default;
    /// Without a name the filter is named after its audio unit, or else its kind.
    AudioFilterSpec(Uuid id, AudioFilterKind kind, std::optional<std::string> name = std::nullopt,
                    bool enabled = true, std::map<std::string, double, std::less<>> params = {},
                    std::optional<Uuid> sidechainSourceID = std::nullopt,
                    std::optional<AudioUnitRef> audioUnit = std::nullopt);

    /// The stored number, or the schema default, clamped to the schema range; a key outside the
    /// schema gives its stored number unclamped, or 0.
    double value(std::string_view key) const;
    /// Stores the number as given; reading it back through `value` clamps.
    void set(std::string_view key, double number);

    friend bool operator==(const AudioFilterSpec&, const AudioFilterSpec&) = default;
};

} // namespace divezuz
