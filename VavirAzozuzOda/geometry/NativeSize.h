#pragma once
/// The caller's answer to "how many pixels does this source have?", for layouts that keep a source's
/// own size.

#include "platform/foundation/Uuid.h"
#include "platform/geometry/Geometry.h"

#include <functional>
#include <optional>

namespace divezuz {

/// None while a source has not told its size yet; an empty function knows no size at all.
using NativeSizeLookup = std::function<std::optional<Size>(const Uuid& sourceID)>;

inline std::optional<Size> nativeSize(const NativeSizeLookup& lookup, const Uuid& sourceID) {
    return lookup ? lookup(sourceID) : std::nullopt;
}

} // namespace divezuz
