/*
 * Maps the phone link's structures to and from JSON with one field list per structure, used for
 * both reading and writing so that the two directions share their keys. A message is wrapped in an
 * object whose single key names its kind and whose value holds that kind's members.
 * `decodeMessage()` and `encodeMessage()` handle the wrapping, the payload functions add the step
 * between JSON and bytes, and `parseVideoPayload()` separates a picture from the header in front
 * of it.
 */
#include "VavirAzozuzOda/companion/CompanionJson.h"

#include "platform/foundation/JsonFields.h"

namespace divezuz::Reverado {

namespace {

/// A frame rate travels as the number itself.
constexpr auto frameRateCodec =
    json::Custom{[](const Json& value) -> std::optional<StreamFrameRate> {
                     // 30 gives a rate; 25, which is not among the known rates, gives none, just
                     // as a value that is no whole number does.
                     auto number = json::asInt(value);
                     return number ? frameRateFromNumber(*number) : std::nullopt;
                 },
                 [](StreamFrameRate rate) { return Json(static_cast<int>(rate)); }};

// Both parameters are generic, so the same list can fill an object when reading and walk a
// constant one when writing. The quoted keys are the wire format: a member may be renamed here,
// its key may not without the phone following.
constexpr auto audioFormatFields = [](auto& io, auto& a) {
    io.field("sampleRate", a.sampleRate);
    io.field("channels", a.channels);
    io.field("format", a.format);
};

constexpr auto helloFields = [](auto& io, auto& h) {
    io.field("protocolVersion", h.protocolVersion);
    io.field("app", h.app);
    io.field("appVersion", h.appVersion);
    io.field("os", h.os);
    io.field("supportedCodecs", h.supportedCodecs);
    // The nested list describes the members of the inner object. It has to be declared above the
    // list that names it, as with the other nested lists here.
    io.field("audio", h.audio, audioFormatFields);
    io.field("features", h.features);
};

constexpr auto headerFields = [](auto& io, auto& h) {
    io.field("timestamp", h.timestamp);
    io.field("frameNumber", h.frameNumber);
    io.field("width", h.width);
    io.field("height", h.height);
    io.field("dataSize", h.dataSize);
    io.field("isKeyFrame", h.isKeyFrame);
    io.field("orientation", h.orientation);
    io.field("codec", h.codec);
};

constexpr auto formatFields = [](auto& io, auto& f) {
    io.field("resolution", f.resolution);
    io.field("maxFrameRate", f.maxFrameRate);
};

constexpr auto cameraFields = [](auto& io, auto& c) {
    io.field("position", c.position);
    io.field("maxZoomFactor", c.maxZoomFactor);
    io.field("minZoomFactor", c.minZoomFactor);
    io.field("defaultZoomFactor", c.defaultZoomFactor);
    io.field("hasOpticalStabilization", c.hasOpticalStabilization);
    io.field("maxISO", c.maxISO);
    io.field("minISO", c.minISO);
    // An array whose elements are objects, each read and written with `formatFields`; the cameras
    // in `capabilitiesFields` nest in the same way, two levels deep in all.
    io.field("supportedFormats", c.supportedFormats, formatFields);
    io.field("nativeZoomFactor", c.nativeZoomFactor);
};

constexpr auto capabilitiesFields = [](auto& io, auto& c) {
    io.field("availableCameras", c.availableCameras, cameraFields);
    io.field("hasFlash", c.hasFlash);
    io.field("hasTorch", c.hasTorch);
    io.field("deviceModel", c.deviceModel);
};

constexpr auto settingsFields = [](auto& io, auto& s) {
    io.field("resolution", s.resolution);
    // Needs its own codec because the rate travels as a number, while the other enumerations here
    // travel as words.
    io.field("frameRate", s.frameRate, frameRateCodec);
    io.field("codec", s.codec);
    io.field("activeCamera", s.activeCamera);
    io.field("zoomFactor", s.zoomFactor);
    io.field("exposureBias", s.exposureBias);
    io.field("isoValue", s.isoValue);
    io.field("whiteBalanceTemperature", s.whiteBalanceTemperature);
    io.field("isFocusLocked", s.isFocusLocked);
    io.field("isExposureLocked", s.isExposureLocked);
    io.field("isWhiteBalanceLocked", s.isWhiteBalanceLocked);
    io.field("isTorchOn", s.isTorchOn);
    io.field("orientation", s.orientation);
};

constexpr auto inputFields = [](auto& io, auto& i) {
    io.field("id", i.id);
    io.field("name", i.name);
    io.field("location", i.location);
};

// The kind picks the members, so `m.kind` must be set before this runs, in reading as well as in
// writing. A value without a name of its own goes under "_0". A new kind needs a case here, or its
// members are silently neither read nor written.
constexpr auto controlFields = [](auto& io, auto& m) {
    using K = ControlMessage::Kind;
    switch (m.kind) {
    case K::switchCamera:
        io.field("_0", m.camera);
        break;
    case K::setZoom:
        // A zoom to 2.5 travels as {"setZoom":{"factor":2.5}}.
        io.field("factor", m.factor);
        break;
    case K::tapToFocus:
        io.field("x", m.x);
        io.field("y", m.y);
        break;
    case K::setExposure:
        io.field("bias", m.bias);
        break;
    case K::setISO:
        io.field("value", m.value);
        break;
    case K::setWhiteBalance:
        io.field("temperature", m.temperature);
        break;
    case K::setResolution:
        io.field("_0", m.resolution);
        break;
    case K::setFrameRate:
        io.field("_0", m.frameRate, frameRateCodec);
        break;
    // The three locks share one flag; which of them is meant is told by the kind alone.
    case K::lockFocus:
    case K::lockExposure:
    case K::lockWhiteBalance:
        io.field("locked", m.locked);
        break;
    case K::setTorch:
        io.field("enabled", m.enabled);
        break;
    case K::muteAudio:
        io.field("muted", m.muted);
        break;
    // Preview scaling below uses the key "mode" too. They cannot clash, since one message holds
    // the members of one kind.
    case K::setScreenCurtain:
        io.field("mode", m.curtain);
        break;
    case K::setPreviewScaling:
        io.field("mode", m.scaling);
        break;
    case K::selectAudioInput:
        io.field("id", m.id);
        break;
    case K::hello:
        io.field("_0", m.hello, helloFields);
        break;
    // These carry no members: the key alone is the message.
    case K::requestCapabilities:
    case K::ping:
    case K::requestKeyFrame:
        break;
    }
};

// The phone's counterpart of `controlFields`, under the same rule that the kind is set first.
// Coordinates, bias, factor and id have the same keys as in the studio's messages.
constexpr auto statusFields = [](auto& io, auto& m) {
    using K = StatusMessage::Kind;
    switch (m.kind) {
    case K::hello:
        io.field("_0", m.hello, helloFields);
        break;
    case K::capabilities:
        io.field("_0", m.capabilities, capabilitiesFields);
        break;
    case K::currentSettings:
        io.field("_0", m.settings, settingsFields);
        break;
    case K::focusChanged:
        io.field("x", m.x);
        io.field("y", m.y);
        break;
    case K::exposureChanged:
        io.field("bias", m.bias);
        break;
    case K::zoomChanged:
        io.field("factor", m.factor);
        break;
    case K::orientationChanged:
        io.field("_0", m.orientation);
        break;
    case K::thermalWarning:
        // The same key as the battery's level below but a different member, so the kind decides
        // which one is filled.
        io.field("level", m.thermalLevel);
        break;
    case K::batteryStatus:
        io.field("level", m.batteryLevel);
        io.field("isCharging", m.isCharging);
        break;
    case K::connectionInfo:
        io.field("_0", m.connection);
        break;
    case K::audioInputs:
        io.field("_0", m.audioInputs, inputFields);
        break;
    case K::currentAudioInput:
        io.field("id", m.id);
        break;
    case K::error:
        io.field("_0", m.text);
        break;
    case K::streamStarted:
    case K::streamStopped:
    case K::pong:
        break;
    }
};

/// A message's case from its key, then the members that case has.
template <class Message, class Fields>
std::expected<Message, JsonError> decodeMessage(const Json& value, const Fields& fields) {
    using Kind = typename Message::Kind;
    // The typed null pointer carries no data; it selects the `fromString` overload for this
    // message's kinds.
    auto found = json::readCaseObject<Kind>(
        value, [](std::string_view key) { return fromString(key, static_cast<Kind*>(nullptr)); });
    if (!found) return std::unexpected(std::move(found.error()));
    // Reading starts from a message already made with the kind found, because the field list
    // switches on it to know which members to expect.
    auto message =
        json::readFields(*found->members, fields, json::Reading::strict, Message::make(found->kind));
    // The case's key is put in front of the member's, so a bad factor is reported at
    // "setZoom.factor". `decodePayload()` relies on that dot to tell the two sorts of failure
    // apart.
    if (!message) return std::unexpected(json::nestedError(found->key, std::move(message.error())));
    return message;
}

template <class Message, class Fields> Json encodeMessage(const Message& message, const Fields& fields) {
    return json::caseObject(toString(message.kind), json::writeFields(message, fields));
}

// Slashes are written as \/, which JSON reads back as a plain slash.
std::optional<Bytes> compactText(const Json& value) {
    auto text = json::write(value, json::WriteOptions{.pretty = false, .escapeSlashes = true});
    if (!text) return std::nullopt;
    return Bytes(text->begin(), text->end());
}

// Text that is valid JSON but no object, such as an array or a bare number, is refused like text
// that does not parse.
std::optional<Json> parseObject(std::span<const std::uint8_t> text) {
    auto parsed = json::parse(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return std::move(*parsed);
}

/// A frame's text read with `decode`, its failure told in the words of the phone's own decoder.
template <class Message>
std::expected<Message, std::string> decodePayload(std::span<const std::uint8_t> text,
                                                  std::expected<Message, JsonError> (*decode)(const Json&)) {
    auto value = parseObject(text);
    if (!value) return std::unexpected("The data couldn't be read because it isn't a JSON object.");
    auto message = decode(*value);
    if (message) return std::move(*message);
    const JsonError& error = message.error();
    // Checked first and passed on word for word, before the remaining failures are reduced to two
    // general texts.
    if (error.detail == json::invalidKeyCountMessage) return std::unexpected(error.detail);
    // A member's failure lies below the case ("setZoom.factor"); only the case's own value fails at
    // the case's key.
    if (error.kind == JsonError::Kind::wrongType && error.where.find('.') == std::string::npos)
        return std::unexpected("Expected to decode a keyed container for " + error.where + ".");
    // Reached, for example, by {"setZoom":{"factor":"x"}}, which fails at "setZoom.factor";
    // {"setZoom":5} fails at "setZoom" and gets the keyed container text above.
    return std::unexpected("The data couldn't be read because it is missing or has the wrong type.");
}

} // namespace

// The greeting by itself, without the one-key wrapper; inside a message the same fields sit under
// "hello" and then "_0".
std::expected<HelloInfo, JsonError> decodeHelloInfo(const Json& value) {
    return json::readFields<HelloInfo>(value, helloFields, json::Reading::strict);
}
Json toJson(const HelloInfo& hello) {
    return json::writeFields(hello, helloFields);
}

std::expected<VideoFrameHeader, JsonError> decodeVideoFrameHeader(const Json& value) {
    return json::readFields<VideoFrameHeader>(value, headerFields, json::Reading::strict);
}
Json toJson(const VideoFrameHeader& header) {
    return json::writeFields(header, headerFields);
}

std::expected<ControlMessage, JsonError> decodeControlMessage(const Json& value) {
    return decodeMessage<ControlMessage>(value, controlFields);
}
Json toJson(const ControlMessage& message) {
    return encodeMessage(message, controlFields);
}

std::expected<StatusMessage, JsonError> decodeStatusMessage(const Json& value) {
    return decodeMessage<StatusMessage>(value, statusFields);
}
Json toJson(const StatusMessage& message) {
    return encodeMessage(message, statusFields);
}

// The result is the payload alone, without any framing around it.
std::optional<Bytes> encodeControlPayload(const ControlMessage& message) {
    return compactText(toJson(message));
}
std::optional<Bytes> encodeStatusPayload(const StatusMessage& message) {
    return compactText(toJson(message));
}

std::expected<ControlMessage, std::string> decodeControlPayload(std::span<const std::uint8_t> text) {
    return decodePayload<ControlMessage>(text, decodeControlMessage);
}
std::expected<StatusMessage, std::string> decodeStatusPayload(std::span<const std::uint8_t> text) {
    return decodePayload<StatusMessage>(text, decodeStatusMessage);
}

// The layout is a four-byte length, highest byte first, then that many bytes of JSON header, then
// the picture data up to the end.
std::optional<VideoPayload> parseVideoPayload(std::span<const std::uint8_t> payload) {
    if (payload.size() < 4) return std::nullopt;
    // The bytes 00 00 01 2C give 256 + 44 = 300. Widening to 32 bits before shifting keeps a first
    // byte of 0x80 or more out of the sign bit of an int.
    const std::uint32_t length = std::uint32_t(payload[0]) << 24 | std::uint32_t(payload[1]) << 16 |
                                 std::uint32_t(payload[2]) << 8 | payload[3];
    // The subtraction cannot wrap, as at least four bytes are known to be there. A header that
    // fills the payload exactly passes and leaves an empty picture.
    if (length > maxVideoHeaderLength || payload.size() - 4 < length) return std::nullopt;
    auto json = parseObject(payload.subspan(4, length));
    if (!json) return std::nullopt;
    auto header = decodeVideoFrameHeader(*json);
    if (!header) return std::nullopt;
    const auto rest = payload.subspan(4 + length);
    // The picture bytes are copied, so the result stays valid after the caller's payload is gone.
    return VideoPayload{*header, Bytes(rest.begin(), rest.end())};
}

} // namespace divezuz::Reverado
