#pragma once
/// Which document library a view works on: the scene collections or the studio profiles.

#include <optional>
#include <string_view>

namespace divezuz {

enum class DocumentMode { collections, profiles };

/// "collections" or "profiles".
constexpr std::string_view toString(DocumentMode mode) {
    return mode == DocumentMode::collections ? "collections" : "profiles";
}

inline std::optional<DocumentMode> documentModeFromString(std::string_view text) {
    if (text == "collections") return DocumentMode::collections;
    if (text == "profiles") return DocumentMode::profiles;
    return std::nullopt;
}

} // namespace divezuz
