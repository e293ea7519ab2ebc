#include "VavirAzozuzOda/companion/ControlMessage.h"

#include "VavirAzozuzOda/companion/ReveradoJson.h"

#include <array>

namespace divezuz::Reverado {

namespace {

constexpr std::array<std::string_view, 4> cameraNames = {"ultra_wide", "wide", "telephoto", "front"};
constexpr std::array<std::string_view, 3> resolutionNames = {"4K", "1080p", "720p"};
constexpr std::array<std::string_view, 3> curtainNames = {"automatic", "always", "never"};
constexpr std::array<std::string_view, 2> scalingNames = {"aspectFill", "aspectFit"};
constexpr std::array<std::string_view, 20> kindNames = {"switchCamera",
                                                        "setZoom",
                                                        "tapToFocus",
                                                        "setExposure",
                                                        "setISO",
                                                        "setWhiteBalance",
                                                        "setResolution",
                                                        "setFrameRate",
                                                        "lockFocus",
                                                        "lockExposure",
                                                        "lockWhiteBalance",
                                                        "setTorch",
                                                        "muteAudio",
                                                        "setScreenCurtain",
                                                        "setPreviewScaling",
                                                        "selectAudioInput",
                                                        "requestCapabilities",
                                                        "ping",
                                                        "hello",
                                                        "requestKeyFrame"};

std::optional<std::vector<std::string>> readTextList(const Json& object, std::string_view key) {
    const Json* v = json::member(object, key);
    if (!v || !v->is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const Json& e : *v) {
        if (!e.is_string()) return std::nullopt;
        out.push_back(e.get<std::string>());
    }
    return out;
}

} // namespace

std::string_view toString(CameraPosition value) {
    return cameraNames[std::size_t(value)];
}
std::optional<CameraPosition> fromString(std::string_view text, CameraPosition*) {
    return wire::caseNamed<CameraPosition>(cameraNames, text);
}
std::string_view toString(StreamResolution value) {
    return resolutionNames[std::size_t(value)];
}
std::optional<StreamResolution> fromString(std::string_view text, StreamResolution*) {
    return wire::caseNamed<StreamResolution>(resolutionNames, text);
}
std::optional<StreamFrameRate> frameRateFromNumber(std::int64_t number) {
    if (number == 24 || number == 30 || number == 60) return StreamFrameRate(number);
    return std::nullopt;
}
std::string_view toString(ScreenCurtainMode value) {
    return curtainNames[std::size_t(value)];
}
std::optional<ScreenCurtainMode> fromString(std::string_view text, ScreenCurtainMode*) {
    return wire::caseNamed<ScreenCurtainMode>(curtainNames, text);
}
std::string_view toString(PreviewScalingMode value) {
    return scalingNames[std::size_t(value)];
}
std::optional<PreviewScalingMode> fromString(std::string_view text, PreviewScalingMode*) {
    return wire::caseNamed<PreviewScalingMode>(scalingNames, text);
}
std::string_view toString(ControlMessage::Kind kind) {
    return kindNames[std::size_t(kind)];
}

Json HelloInfo::toJson() const {
    Json j = Json::object();
    j["protocolVersion"] = protocolVersion;
    j["app"] = app;
    j["appVersion"] = appVersion;
    j["os"] = os;
    j["supportedCodecs"] = supportedCodecs;
    if (audio)
        j["audio"] =
            Json{{"sampleRate", audio->sampleRate}, {"channels", audio->channels}, {"format", audio->format}};
    j["features"] = features;
    return j;
}

std::optional<HelloInfo> HelloInfo::fromJson(const Json& json) {
    using namespace wire;
    constexpr auto lo = std::numeric_limits<std::int64_t>::min(),
                   hi = std::numeric_limits<std::int64_t>::max();
    auto version = readInteger(json, "protocolVersion", lo, hi);
    auto app = readText(json, "app");
    auto appVersion = readText(json, "appVersion");
    auto os = readText(json, "os");
    auto codecs = readTextList(json, "supportedCodecs");
    auto features = readTextList(json, "features");
    if (!version || !app || !appVersion || !os || !codecs || !features) return std::nullopt;
    HelloInfo hello{*version, *app, *appVersion, *os, *codecs, std::nullopt, *features};
    const Json* audio = json::member(json, "audio"); // member() treats null as absent
    if (audio) {
        auto rate = readInteger(*audio, "sampleRate", lo, hi);
        auto channels = readInteger(*audio, "channels", lo, hi);
        auto format = readText(*audio, "format");
        if (!audio->is_object() || !rate || !channels || !format) return std::nullopt;
        hello.audio = AudioFormatInfo{*rate, *channels, *format};
    }
    return hello;
}

Json ControlMessage::toJson() const {
    using K = Kind;
    Json v = Json::object();
    switch (kind) {
    case K::switchCamera:
        v["_0"] = toString(camera);
        break;
    case K::setZoom:
        v["factor"] = factor;
        break;
    case K::tapToFocus:
        v["x"] = x;
        v["y"] = y;
        break;
    case K::setExposure:
        v["bias"] = bias;
        break;
    case K::setISO:
        v["value"] = value;
        break;
    case K::setWhiteBalance:
        v["temperature"] = temperature;
        break;
    case K::setResolution:
        v["_0"] = toString(resolution);
        break;
    case K::setFrameRate:
        v["_0"] = int(frameRate);
        break;
    case K::lockFocus:
    case K::lockExposure:
    case K::lockWhiteBalance:
        v["locked"] = locked;
        break;
    case K::setTorch:
        v["enabled"] = enabled;
        break;
    case K::muteAudio:
        v["muted"] = muted;
        break;
    case K::setScreenCurtain:
        v["mode"] = toString(curtain);
        break;
    case K::setPreviewScaling:
        v["mode"] = toString(scaling);
        break;
    case K::selectAudioInput:
        v["id"] = id;
        break;
    case K::hello:
        v["_0"] = hello.toJson();
        break;
    case K::requestCapabilities:
    case K::ping:
    case K::requestKeyFrame:
        break;
    }
    return Json{{std::string(toString(kind)), std::move(v)}};
}

std::optional<Bytes> ControlMessage::encode() const {
    return wire::writeCompact(toJson());
}

std::expected<ControlMessage, std::string> ControlMessage::decode(std::span<const std::uint8_t> text) {
    using namespace wire;
    using K = Kind;
    auto json = parseObject(text);
    if (!json) return std::unexpected("The data couldn't be read because it isn't a JSON object.");
    auto found = readCaseObject(*json, kindNames);
    if (!found) return std::unexpected(found.error());
    const Json& v = *found->value;
    ControlMessage m = make(K(found->index));
    bool ok = true;
    auto take = [&ok](auto read, auto& into) {
        if (read)
            into = *read;
        else
            ok = false;
    };
    switch (m.kind) {
    case K::switchCamera:
        take(readCase<CameraPosition>(v, "_0"), m.camera);
        break;
    case K::setZoom:
        take(readNumber(v, "factor"), m.factor);
        break;
    case K::tapToFocus:
        take(readNumber(v, "x"), m.x);
        take(readNumber(v, "y"), m.y);
        break;
    case K::setExposure:
        take(readNumber(v, "bias"), m.bias);
        break;
    case K::setISO:
        take(readNumber(v, "value"), m.value);
        break;
    case K::setWhiteBalance:
        take(readNumber(v, "temperature"), m.temperature);
        break;
    case K::setResolution:
        take(readCase<StreamResolution>(v, "_0"), m.resolution);
        break;
    case K::setFrameRate: {
        auto n = readInteger(v, "_0", 0, 1000);
        take(n ? frameRateFromNumber(*n) : std::nullopt, m.frameRate);
        break;
    }
    case K::lockFocus:
    case K::lockExposure:
    case K::lockWhiteBalance:
        take(readBoolean(v, "locked"), m.locked);
        break;
    case K::setTorch:
        take(readBoolean(v, "enabled"), m.enabled);
        break;
    case K::muteAudio:
        take(readBoolean(v, "muted"), m.muted);
        break;
    case K::setScreenCurtain:
        take(readCase<ScreenCurtainMode>(v, "mode"), m.curtain);
        break;
    case K::setPreviewScaling:
        take(readCase<PreviewScalingMode>(v, "mode"), m.scaling);
        break;
    case K::selectAudioInput:
        take(readText(v, "id"), m.id);
        break;
    case K::hello: {
        const Json* h = json::member(v, "_0");
        take(h ? HelloInfo::fromJson(*h) : std::nullopt, m.hello);
        break;
    }
    case K::requestCapabilities:
    case K::ping:
    case K::requestKeyFrame:
        break;
    }
    if (!ok) return std::unexpected("The data couldn't be read because it is missing or has the wrong type.");
    return m;
}

} // namespace divezuz::Reverado
