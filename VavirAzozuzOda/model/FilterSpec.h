#pragma once
/// One video filter of a source: its kind, enabled flag and loose settings, read back through
/// lookups that fall back to the kind's vocabulary.

#include "VavirAzozuzOda/model/FileRef.h"
#include "VavirAzozuzOda/model/FilterKind.h"
#include "platform/foundation/Uuid.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace divezuz {

struct FilterSpec {
    Uuid id = Uuid::random();
    FilterKind kind = FilterKind::chromaKey;
    std::string name;
    bool enabled = true;
    /// Stored on the editor's scale (thousandths, percent, pixels); keys the kind does not define are
    /// carried along unchanged.
    std::map<std::string, double, std::less<>> params;
    std::map<std::string, std::string, std::less<>> colors;
    std::map<std::string, std::string, std::less<>> options;
    /// The cube LUT or mask image the kind needs.
    std::optional<FileRef> file;

    FilterSpec() = default;
    /// An absent name becomes the kind's display name.
    explicit FilterSpec(FilterKind kind, std::optional<std::string> name = std::nullopt,
                        Uuid id = Uuid::random());

    double value(std::string_view key) const;
    /// The value the GPU operations use: non-finite values give the default, defined keys are
    /// clamped to their range.
    double clampedValue(std::string_view key) const;
    bool flag(std::string_view key) const { return value(key) >= 0.5; }
    std::string option(std::string_view key) const;
    /// The stored hex text, unparsed.
    std::string color(std::string_view key) const;

    friend bool operator==(const FilterSpec&, const FilterSpec&) = default;
};

} // namespace divezuz
