#include "VavirAzozuzOda/model/ModelJson.h"

namespace divezuz {

std::optional<NormRect> decodeNormRect(const Json& value) {
    auto x = json::readOptionalDouble(value, "x");
    auto y = json::readOptionalDouble(value, "y");
    auto width = json::readOptionalDouble(value, "width");
    auto height = json::readOptionalDouble(value, "height");
    if (!x || !y || !width || !height) return std::nullopt;
    return NormRect{*x, *y, *width, *height};
}

Json toJson(const NormRect& rect) {
    return {{"x", rect.x}, {"y", rect.y}, {"width", rect.width}, {"height", rect.height}};
}

std::optional<EdgeCrop> decodeEdgeCrop(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    return EdgeCrop{json::readDouble(value, "left"), json::readDouble(value, "top"),
                    json::readDouble(value, "right"), json::readDouble(value, "bottom")};
}

Json toJson(const EdgeCrop& crop) {
    return {{"left", crop.left}, {"top", crop.top}, {"right", crop.right}, {"bottom", crop.bottom}};
}

std::optional<BoundsType> decodeBoundsType(const Json& value) {
    auto text = json::asString(value);
    if (!text) return std::nullopt;
    return boundsTypeFromString(*text).value_or(BoundsType::fill);
}

std::optional<FileRef> decodeFileRef(const Json& value) {
    auto path = json::readOptionalString(value, "path");
    if (!path) return std::nullopt;
    FileRef ref(std::move(*path));
    if (const Json* bookmark = json::member(value, "bookmark")) {
        ref.bookmark = json::asBytes(*bookmark);
        if (!ref.bookmark) return std::nullopt;
    }
    return ref;
}

Json toJson(const FileRef& ref) {
    Json object = {{"path", ref.path}};
    json::setOptional(object, "bookmark", ref.bookmark);
    return object;
}

std::optional<ItemLayout> decodeItemLayout(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    ItemLayout l;
    l.x = json::readDouble(value, "x", l.x);
    l.y = json::readDouble(value, "y", l.y);
    l.width = json::readDouble(value, "width", l.width);
    l.height = json::readDouble(value, "height", l.height);
    l.fit = json::readObject(value, "fit", l.fit, decodeBoundsType);
    l.crop = json::readObject(value, "crop", l.crop, decodeEdgeCrop);
    l.opacity = json::readDouble(value, "opacity", l.opacity);
    l.visible = json::readBool(value, "visible", l.visible);
    l.cornerRadius = json::readDouble(value, "cornerRadius", l.cornerRadius);
    l.rotation = json::readDouble(value, "rotation", l.rotation);
    l.scale = json::readDouble(value, "scale", l.scale);
    return l;
}

Json toJson(const ItemLayout& l) {
    return {{"x", l.x},
            {"y", l.y},
            {"width", l.width},
            {"height", l.height},
            {"fit", json::writeEnum(l.fit)},
            {"crop", toJson(l.crop)},
            {"opacity", l.opacity},
            {"visible", l.visible},
            {"cornerRadius", l.cornerRadius},
            {"rotation", l.rotation},
            {"scale", l.scale}};
}

} // namespace divezuz
