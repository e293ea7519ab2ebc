/*
 * Converts the text, slideshow, browser and tone settings, with the shadow and ticker nested in a
 * text style, to and from JSON. Each struct has one field list, which readFields runs to decode
 * and writeFields runs to encode, so both directions share the same keys. The struct decoders read
 * leniently, and the two enum decoders name a fallback value for words they do not know.
 */
#include "VavirAzozuzOda/model/ModelJson.h"

#include "platform/foundation/JsonFields.h"

namespace divezuz {

namespace {
// The io argument is either a reader or a writer, so a member added to a list like this is both
// loaded and saved, and one left out is neither.
constexpr auto textShadowFields = [](auto& io, auto& s) {
    io.field("colorHex", s.colorHex);
    io.field("offsetX", s.offsetX);
    io.field("offsetY", s.offsetY);
    io.field("blur", s.blur);
};

constexpr auto tickerFields = [](auto& io, auto& t) {
    io.field("enabled", t.enabled);
    io.field("speed", t.speed);
    io.field("width", t.width);
    io.field("gap", t.gap);
};

// Only text, fontSize and colorHex are plain values. The other members are optional, so a style
// can tell "not set" from a set value that happens to equal a default.
constexpr auto textStyleFields = [](auto& io, auto& s) {
    io.field("text", s.text);
    io.field("fontSize", s.fontSize);
    io.field("colorHex", s.colorHex);
    io.field("backgroundHex", s.backgroundHex);
    io.field("fontName", s.fontName);
    // A missing key leaves the alignment unset, while an unknown word goes through
    // decodeTextAlignment and becomes left.
    io.field("alignment", s.alignment, decodeTextAlignment);
    io.field("outlineWidth", s.outlineWidth);
    io.field("outlineHex", s.outlineHex);
    io.field("shadow", s.shadow, decodeTextShadow);
    io.field("padding", s.padding);
    io.field("cornerRadius", s.cornerRadius);
    io.field("lineSpacing", s.lineSpacing);
    io.field("wrapWidth", s.wrapWidth);
    io.field("readFromFile", s.readFromFile);
    io.field("file", s.file, decodeFileRef);
    io.field("ticker", s.ticker, decodeTickerSettings);
};

constexpr auto slideshowFields = [](auto& io, auto& s) {
    // The same decoder serves the elements of the file list and, on the next line, the single
    // optional folder.
    io.field("files", s.files, decodeFileRef);
    io.field("folder", s.folder, decodeFileRef);
    io.field("intervalSeconds", s.intervalSeconds);
    io.field("transition", s.transition, decodeSlideTransition);
    io.field("transitionSeconds", s.transitionSeconds);
    io.field("loop", s.loop);
    io.field("shuffle", s.shuffle);
    io.field("width", s.width);
    io.field("height", s.height);
};

constexpr auto browserFields = [](auto& io, auto& b) {
    io.field("url", b.url);
    io.field("localFile", b.localFile, decodeFileRef);
    io.field("width", b.width);
    io.field("height", b.height);
    io.field("fps", b.fps);
    io.field("css", b.css);
    io.field("pageAudio", b.pageAudio);
};

constexpr auto toneFields = [](auto& io, auto& t) {
    io.field("frequency", t.frequency);
    io.field("levelDBFS", t.levelDBFS);
};
} // namespace

std::expected<TextAlignment, JsonError> decodeTextAlignment(const Json& value) {
    // The word is looked up through the fromString overload declared beside the enum, which is
    // found by argument-dependent lookup.
    return json::decodeEnumOr(value, TextAlignment::left);
}

std::expected<TextShadow, JsonError> decodeTextShadow(const Json& value) {
    // Missing keys keep the struct's own initial values: {"blur": 2} gives a blur of 2 with both
    // offsets at 3 and the colour "#000000B3".
    return json::readFields<TextShadow>(value, textShadowFields, json::Reading::lenient);
}
Json toJson(const TextShadow& shadow) {
    return json::writeFields(shadow, textShadowFields);
}

std::expected<TickerSettings, JsonError> decodeTickerSettings(const Json& value) {
    return json::readFields<TickerSettings>(value, tickerFields, json::Reading::lenient);
}
Json toJson(const TickerSettings& ticker) {
    return json::writeFields(ticker, tickerFields);
}

std::expected<TextStyle, JsonError> decodeTextStyle(const Json& value) {
    return json::readFields<TextStyle>(value, textStyleFields, json::Reading::lenient);
}
Json toJson(const TextStyle& style) {
    return json::writeFields(style, textStyleFields);
}

std::expected<SlideTransition, JsonError> decodeSlideTransition(const Json& value) {
    // The fallback equals the initial value in SlideshowSettings, so a missing transition and an
    // unknown one both end as fade. The two places should change together.
    return json::decodeEnumOr(value, SlideTransition::fade);
}

std::expected<SlideshowSettings, JsonError> decodeSlideshowSettings(const Json& value) {
    // Width and height are read independently: {"width": 1280} keeps the height at 1080 rather
    // than deriving it from the width.
    return json::readFields<SlideshowSettings>(value, slideshowFields, json::Reading::lenient);
}
Json toJson(const SlideshowSettings& settings) {
    return json::writeFields(settings, slideshowFields);
}

std::expected<BrowserSettings, JsonError> decodeBrowserSettings(const Json& value) {
    return json::readFields<BrowserSettings>(value, browserFields, json::Reading::lenient);
}
Json toJson(const BrowserSettings& settings) {
    return json::writeFields(settings, browserFields);
}

std::expected<ToneSettings, JsonError> decodeToneSettings(const Json& value) {
    return json::readFields<ToneSettings>(value, toneFields, json::Reading::lenient);
}
Json toJson(const ToneSettings& settings) {
    return json::writeFields(settings, toneFields);
}

} // namespace divezuz
