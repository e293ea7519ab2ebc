/*
 * Converts the small geometry and file values of the model to and from JSON. Each struct has one
 * field list, a generic lambda that both its decoder and its `toJson` hand to the shared JSON
 * helpers, so the two directions use the same member names. Within a list, `required` marks a
 * member whose absence fails the whole value and `field` one that may fall back to its default.
 * ItemLayout builds on the others by passing their decoders for its nested members.
 */
#include "VavirAzozuzOda/model/ModelJson.h"

#include "platform/foundation/JsonFields.h"

namespace divezuz {

namespace {
// The value parameter is `auto&` so that one list can bind to a mutable object and to a const one
// alike.
constexpr auto normRectFields = [](auto& io, auto& r) {
    io.required("x", r.x);
    io.required("y", r.y);
    io.required("width", r.width);
    io.required("height", r.height);
};

constexpr auto edgeCropFields = [](auto& io, auto& c) {
    io.field("left", c.left);
    io.field("top", c.top);
    io.field("right", c.right);
    io.field("bottom", c.bottom);
};

constexpr auto fileRefFields = [](auto& io, auto& ref) {
    io.required("path", ref.path);
    // A bookmark that is there must read: a reference to the wrong file is worse than none.
    io.required("bookmark", ref.bookmark);
};

constexpr auto itemLayoutFields = [](auto& io, auto& l) {
    io.field("x", l.x);
    io.field("y", l.y);
    io.field("width", l.width);
    io.field("height", l.height);
    // The two fallbacks differ: an unknown text is turned into `fill` by the decoder, while a
    // number makes the decoder fail and leaves the layout's own default in place.
    io.field("fit", l.fit, decodeBoundsType);
    io.field("crop", l.crop, decodeEdgeCrop);
    io.field("opacity", l.opacity);
    io.field("visible", l.visible);
    io.field("cornerRadius", l.cornerRadius);
    io.field("rotation", l.rotation);
    io.field("scale", l.scale);
};
} // namespace

// Lenient reading does not soften this one, because its whole list is `required`: {"x": 0, "y": 0,
// "width": 1} fails for want of "height".
std::expected<NormRect, JsonError> decodeNormRect(const Json& value) {
    return json::readFields<NormRect>(value, normRectFields, json::Reading::lenient);
}
Json toJson(const NormRect& rect) {
    return json::writeFields(rect, normRectFields);
}

std::expected<EdgeCrop, JsonError> decodeEdgeCrop(const Json& value) {
    return json::readFields<EdgeCrop>(value, edgeCropFields, json::Reading::lenient);
}
Json toJson(const EdgeCrop& crop) {
    return json::writeFields(crop, edgeCropFields);
}

std::expected<BoundsType, JsonError> decodeBoundsType(const Json& value) {
    return json::decodeEnumOr(value, BoundsType::fill);
}

std::expected<FileRef, JsonError> decodeFileRef(const Json& value) {
    return json::readFields<FileRef>(value, fileRefFields, json::Reading::lenient);
}
Json toJson(const FileRef& ref) {
    return json::writeFields(ref, fileRefFields);
}

std::expected<ItemLayout, JsonError> decodeItemLayout(const Json& value) {
    return json::readFields<ItemLayout>(value, itemLayoutFields, json::Reading::lenient);
}
Json toJson(const ItemLayout& layout) {
    return json::writeFields(layout, itemLayoutFields);
}

} // namespace divezuz
