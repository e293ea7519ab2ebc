#include "VavirAzozuzOda/model/ModelJson.h"

#include "VavirAzozuzOda/model/JsonMaps.h"

namespace divezuz {

std::optional<TextAlignment> decodeTextAlignment(const Json& value) {
    auto text = json::asString(value);
    if (!text) return std::nullopt;
    if (*text == "center") return TextAlignment::center;
    if (*text == "right") return TextAlignment::right;
    return TextAlignment::left;
}

std::optional<TextShadow> decodeTextShadow(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    TextShadow s;
    s.colorHex = json::readString(value, "colorHex", s.colorHex);
    s.offsetX = json::readDouble(value, "offsetX", s.offsetX);
    s.offsetY = json::readDouble(value, "offsetY", s.offsetY);
    s.blur = json::readDouble(value, "blur", s.blur);
    return s;
}

Json toJson(const TextShadow& s) {
    return {{"colorHex", s.colorHex}, {"offsetX", s.offsetX}, {"offsetY", s.offsetY}, {"blur", s.blur}};
}

std::optional<TickerSettings> decodeTickerSettings(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    TickerSettings t;
    t.enabled = json::readBool(value, "enabled", t.enabled);
    t.speed = json::readDouble(value, "speed", t.speed);
    t.width = json::readDouble(value, "width", t.width);
    t.gap = json::readDouble(value, "gap", t.gap);
    return t;
}

Json toJson(const TickerSettings& t) {
    return {{"enabled", t.enabled}, {"speed", t.speed}, {"width", t.width}, {"gap", t.gap}};
}

std::optional<TextStyle> decodeTextStyle(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    TextStyle s;
    s.text = json::readString(value, "text", s.text);
    s.fontSize = json::readDouble(value, "fontSize", s.fontSize);
    s.colorHex = json::readString(value, "colorHex", s.colorHex);
    s.backgroundHex = json::readOptionalString(value, "backgroundHex");
    s.fontName = json::readOptionalString(value, "fontName");
    s.alignment = readOptionalMember(value, "alignment", decodeTextAlignment);
    s.outlineWidth = json::readOptionalDouble(value, "outlineWidth");
    s.outlineHex = json::readOptionalString(value, "outlineHex");
    s.shadow = readOptionalMember(value, "shadow", decodeTextShadow);
    s.padding = json::readOptionalDouble(value, "padding");
    s.cornerRadius = json::readOptionalDouble(value, "cornerRadius");
    s.lineSpacing = json::readOptionalDouble(value, "lineSpacing");
    s.wrapWidth = json::readOptionalDouble(value, "wrapWidth");
    s.readFromFile = json::readOptionalBool(value, "readFromFile");
    s.file = readOptionalMember(value, "file", decodeFileRef);
    s.ticker = readOptionalMember(value, "ticker", decodeTickerSettings);
    return s;
}

Json toJson(const TextStyle& s) {
    Json object = {{"text", s.text}, {"fontSize", s.fontSize}, {"colorHex", s.colorHex}};
    json::setOptional(object, "backgroundHex", s.backgroundHex);
    json::setOptional(object, "fontName", s.fontName);
    json::setOptional(object, "alignment", s.alignment);
    json::setOptional(object, "outlineWidth", s.outlineWidth);
    json::setOptional(object, "outlineHex", s.outlineHex);
    if (s.shadow) object["shadow"] = toJson(*s.shadow);
    json::setOptional(object, "padding", s.padding);
    json::setOptional(object, "cornerRadius", s.cornerRadius);
    json::setOptional(object, "lineSpacing", s.lineSpacing);
    json::setOptional(object, "wrapWidth", s.wrapWidth);
    json::setOptional(object, "readFromFile", s.readFromFile);
    if (s.file) object["file"] = toJson(*s.file);
    if (s.ticker) object["ticker"] = toJson(*s.ticker);
    return object;
}

std::optional<SlideTransition> decodeSlideTransition(const Json& value) {
    auto text = json::asString(value);
    if (!text) return std::nullopt;
    if (*text == "cut") return SlideTransition::cut;
    if (*text == "slide") return SlideTransition::slide;
    return SlideTransition::fade;
}

std::optional<SlideshowSettings> decodeSlideshowSettings(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    SlideshowSettings s;
    s.files = json::readLossyArray(value, "files", decodeFileRef);
    s.folder = readOptionalMember(value, "folder", decodeFileRef);
    s.intervalSeconds = json::readDouble(value, "intervalSeconds", s.intervalSeconds);
    s.transition = json::readObject(value, "transition", s.transition, decodeSlideTransition);
    s.transitionSeconds = json::readDouble(value, "transitionSeconds", s.transitionSeconds);
    s.loop = json::readBool(value, "loop", s.loop);
    s.shuffle = json::readBool(value, "shuffle", s.shuffle);
    s.width = json::readInt(value, "width", s.width);
    s.height = json::readInt(value, "height", s.height);
    return s;
}

Json toJson(const SlideshowSettings& s) {
    Json object = {{"files", arrayToJson(s.files)},
                   {"intervalSeconds", s.intervalSeconds},
                   {"transition", json::writeEnum(s.transition)},
                   {"transitionSeconds", s.transitionSeconds},
                   {"loop", s.loop},
                   {"shuffle", s.shuffle},
                   {"width", s.width},
                   {"height", s.height}};
    if (s.folder) object["folder"] = toJson(*s.folder);
    return object;
}

std::optional<BrowserSettings> decodeBrowserSettings(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    BrowserSettings b;
    b.url = json::readString(value, "url", b.url);
    b.localFile = readOptionalMember(value, "localFile", decodeFileRef);
    b.width = json::readInt(value, "width", b.width);
    b.height = json::readInt(value, "height", b.height);
    b.fps = json::readInt(value, "fps", b.fps);
    b.css = json::readString(value, "css", b.css);
    b.pageAudio = json::readBool(value, "pageAudio", b.pageAudio);
    return b;
}

Json toJson(const BrowserSettings& b) {
    Json object = {{"url", b.url}, {"width", b.width}, {"height", b.height},
                   {"fps", b.fps}, {"css", b.css},     {"pageAudio", b.pageAudio}};
    if (b.localFile) object["localFile"] = toJson(*b.localFile);
    return object;
}

std::optional<ToneSettings> decodeToneSettings(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    ToneSettings t;
    t.frequency = json::readDouble(value, "frequency", t.frequency);
    t.levelDBFS = json::readDouble(value, "levelDBFS", t.levelDBFS);
    return t;
}

Json toJson(const ToneSettings& t) {
    return {{"frequency", t.frequency}, {"levelDBFS", t.levelDBFS}};
}

} // namespace divezuz
