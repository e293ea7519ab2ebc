/*
 * Keeps the name and the outward direction of each handle in one table that the other functions
 * read. Text is parsed by searching that table, so writing a name and reading it back give the
 * same handle. Corner and edge tests follow from the two signs alone.
 */
#include "VavirAzozuzOda/geometry/TransformHandle.h"

namespace divezuz {

namespace {

struct HandleFacts {
    std::string_view name;
    int xSign;
    int ySign;
};

constexpr HandleFacts facts(TransformHandle handle) {
    switch (handle) {
    case TransformHandle::topLeft:
        return {"topLeft", -1, -1};
    case TransformHandle::top:
        return {"top", 0, -1};
    case TransformHandle::topRight:
        return {"topRight", 1, -1};
    case TransformHandle::right:
        return {"right", 1, 0};
    case TransformHandle::bottomRight:
        return {"bottomRight", 1, 1};
    case TransformHandle::bottom:
        return {"bottom", 0, 1};
    case TransformHandle::bottomLeft:
        return {"bottomLeft", -1, 1};
    case TransformHandle::left:
        return {"left", -1, 0};
    case TransformHandle::rotation:
        return {"rotation", 0, 0};
    }
    // Reached only by a value outside the enumeration, which then behaves like the rotation knob.
    return {"rotation", 0, 0};
}

} // namespace

std::string_view toString(TransformHandle handle) {
    return facts(handle).name;
}

std::optional<TransformHandle> transformHandleFromString(std::string_view text) {
    // The match is exact, including case; other text gives no handle.
    for (auto handle : allTransformHandles)
        if (facts(handle).name == text) return handle;
    return std::nullopt;
}

int xSign(TransformHandle handle) {
    return facts(handle).xSign;
}

int ySign(TransformHandle handle) {
    return facts(handle).ySign;
}

bool isCorner(TransformHandle handle) {
    return xSign(handle) != 0 && ySign(handle) != 0;
}

bool isEdge(TransformHandle handle) {
    // True when exactly one sign is zero. The rotation knob has two zeros, so it is neither edge
    // nor corner.
    return (xSign(handle) == 0) != (ySign(handle) == 0);
}

} // namespace divezuz
