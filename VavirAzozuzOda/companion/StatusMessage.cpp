#include "VavirAzozuzOda/companion/StatusMessage.h"

#include "VavirAzozuzOda/companion/ReveradoJson.h"

#include <array>
#include <limits>

namespace divezuz::Reverado {

namespace {

constexpr std::array<std::string_view, 4> thermalNames = {"nominal", "fair", "serious", "critical"};
constexpr std::array<std::string_view, 3> connectionNames = {"wifi", "wired", "unknown"};
constexpr std::array<std::string_view, 2> locationNames = {"iphone", "mac"};
constexpr std::array<std::string_view, 16> kindNames = {
    "hello",       "capabilities",       "currentSettings", "focusChanged",  "exposureChanged",
    "zoomChanged", "orientationChanged", "thermalWarning",  "batteryStatus", "connectionInfo",
    "audioInputs", "currentAudioInput",  "streamStarted",   "streamStopped", "error",
    "pong"};
constexpr auto intMin = std::numeric_limits<std::int64_t>::min();
constexpr auto intMax = std::numeric_limits<std::int64_t>::max();

/// Reads every element or fails as a whole: one bad element spoils the message.
template <typename F> auto readList(const Json& object, std::string_view key, F read) {
    using T = typename std::invoke_result_t<F, const Json&>::value_type;
    std::optional<std::vector<T>> out;
    const Json* v = json::member(object, key);
    if (!v || !v->is_array()) return out;
    out.emplace();
    for (const Json& e : *v) {
        auto item = read(e);
        if (!item) return std::optional<std::vector<T>>();
        out->push_back(std::move(*item));
    }
    return out;
}

std::optional<SupportedFormat> readFormat(const Json& j) {
    auto resolution = wire::readCase<StreamResolution>(j, "resolution");
    auto rate = wire::readInteger(j, "maxFrameRate", intMin, intMax);
    if (!resolution || !rate) return std::nullopt;
    return SupportedFormat{*resolution, *rate};
}

std::optional<CameraInfo> readCamera(const Json& j) {
    using namespace wire;
    auto position = readCase<CameraPosition>(j, "position");
    auto maxZoom = readNumber(j, "maxZoomFactor");
    auto minZoom = readNumber(j, "minZoomFactor");
    auto defaultZoom = readNumber(j, "defaultZoomFactor");
    auto stabilised = readBoolean(j, "hasOpticalStabilization");
    auto maxISO = readNumber(j, "maxISO");
    auto minISO = readNumber(j, "minISO");
    auto formats = readList(j, "supportedFormats", readFormat);
    auto nativeZoom = readNumber(j, "nativeZoomFactor");
    if (!position || !maxZoom || !minZoom || !defaultZoom || !stabilised || !maxISO || !minISO || !formats ||
        !nativeZoom)
        return std::nullopt;
    return CameraInfo{*position, *maxZoom, *minZoom, *defaultZoom, *stabilised,
                      *maxISO,   *minISO,  *formats, *nativeZoom};
}

std::optional<CameraCapabilities> readCapabilities(const Json& j) {
    auto cameras = readList(j, "availableCameras", readCamera);
    auto flash = wire::readBoolean(j, "hasFlash");
    auto torch = wire::readBoolean(j, "hasTorch");
    auto model = wire::readText(j, "deviceModel");
    if (!cameras || !flash || !torch || !model) return std::nullopt;
    return CameraCapabilities{*cameras, *flash, *torch, *model};
}

std::optional<StreamSettings> readSettings(const Json& j) {
    using namespace wire;
    auto resolution = readCase<StreamResolution>(j, "resolution");
    auto rateNumber = readInteger(j, "frameRate", 0, 1000);
    auto rate = rateNumber ? frameRateFromNumber(*rateNumber) : std::nullopt;
    auto codec = readCase<VideoCodec>(j, "codec");
    auto camera = readCase<CameraPosition>(j, "activeCamera");
    auto zoom = readNumber(j, "zoomFactor");
    auto bias = readNumber(j, "exposureBias");
    auto iso = readNumber(j, "isoValue");
    auto temperature = readNumber(j, "whiteBalanceTemperature");
    auto focusLocked = readBoolean(j, "isFocusLocked");
    auto exposureLocked = readBoolean(j, "isExposureLocked");
    auto balanceLocked = readBoolean(j, "isWhiteBalanceLocked");
    auto torch = readBoolean(j, "isTorchOn");
    auto orientation = readCase<VideoOrientation>(j, "orientation");
    if (!resolution || !rate || !codec || !camera || !zoom || !bias || !iso || !temperature || !focusLocked ||
        !exposureLocked || !balanceLocked || !torch || !orientation)
        return std::nullopt;
    return StreamSettings{*resolution,    *rate,  *codec,       *camera,      *zoom,
                          *bias,          *iso,   *temperature, *focusLocked, *exposureLocked,
                          *balanceLocked, *torch, *orientation};
}

std::optional<AudioInputInfo> readInput(const Json& j) {
    auto id = wire::readText(j, "id");
    auto name = wire::readText(j, "name");
    auto location = wire::readCase<AudioInputLocation>(j, "location");
    if (!id || !name || !location) return std::nullopt;
    return AudioInputInfo{*id, *name, *location};
}

Json writeCamera(const CameraInfo& c) {
    Json formats = Json::array();
    for (const auto& f : c.supportedFormats)
        formats.push_back(Json{{"resolution", toString(f.resolution)}, {"maxFrameRate", f.maxFrameRate}});
    return Json{{"position", toString(c.position)},
                {"maxZoomFactor", c.maxZoomFactor},
                {"minZoomFactor", c.minZoomFactor},
                {"defaultZoomFactor", c.defaultZoomFactor},
                {"hasOpticalStabilization", c.hasOpticalStabilization},
                {"maxISO", c.maxISO},
                {"minISO", c.minISO},
                {"supportedFormats", std::move(formats)},
                {"nativeZoomFactor", c.nativeZoomFactor}};
}

Json writeSettings(const StreamSettings& s) {
    return Json{{"resolution", toString(s.resolution)},
                {"frameRate", int(s.frameRate)},
                {"codec", toString(s.codec)},
                {"activeCamera", toString(s.activeCamera)},
                {"zoomFactor", s.zoomFactor},
                {"exposureBias", s.exposureBias},
                {"isoValue", s.isoValue},
                {"whiteBalanceTemperature", s.whiteBalanceTemperature},
                {"isFocusLocked", s.isFocusLocked},
                {"isExposureLocked", s.isExposureLocked},
                {"isWhiteBalanceLocked", s.isWhiteBalanceLocked},
                {"isTorchOn", s.isTorchOn},
                {"orientation", toString(s.orientation)}};
}

} // namespace

std::string_view toString(ThermalLevel value) {
    return thermalNames[std::size_t(value)];
}
std::optional<ThermalLevel> fromString(std::string_view text, ThermalLevel*) {
    return wire::caseNamed<ThermalLevel>(thermalNames, text);
}
std::string_view toString(ConnectionType value) {
    return connectionNames[std::size_t(value)];
}
std::optional<ConnectionType> fromString(std::string_view text, ConnectionType*) {
    return wire::caseNamed<ConnectionType>(connectionNames, text);
}
std::string_view toString(AudioInputLocation value) {
    return locationNames[std::size_t(value)];
}
std::optional<AudioInputLocation> fromString(std::string_view text, AudioInputLocation*) {
    return wire::caseNamed<AudioInputLocation>(locationNames, text);
}
std::string_view toString(StatusMessage::Kind kind) {
    return kindNames[std::size_t(kind)];
}

Json StatusMessage::toJson() const {
    using K = Kind;
    Json v = Json::object();
    switch (kind) {
    case K::hello:
        v["_0"] = hello.toJson();
        break;
    case K::capabilities: {
        Json cameras = Json::array();
        for (const auto& c : capabilities.availableCameras)
            cameras.push_back(writeCamera(c));
        v["_0"] = Json{{"availableCameras", std::move(cameras)},
                       {"hasFlash", capabilities.hasFlash},
                       {"hasTorch", capabilities.hasTorch},
                       {"deviceModel", capabilities.deviceModel}};
        break;
    }
    case K::currentSettings:
        v["_0"] = writeSettings(settings);
        break;
    case K::focusChanged:
        v["x"] = x;
        v["y"] = y;
        break;
    case K::exposureChanged:
        v["bias"] = bias;
        break;
    case K::zoomChanged:
        v["factor"] = factor;
        break;
    case K::orientationChanged:
        v["_0"] = toString(orientation);
        break;
    case K::thermalWarning:
        v["level"] = toString(thermalLevel);
        break;
    case K::batteryStatus:
        v["level"] = batteryLevel;
        v["isCharging"] = isCharging;
        break;
    case K::connectionInfo:
        v["_0"] = toString(connection);
        break;
    case K::audioInputs: {
        Json inputs = Json::array();
        for (const auto& i : audioInputs)
            inputs.push_back(Json{{"id", i.id}, {"name", i.name}, {"location", toString(i.location)}});
        v["_0"] = std::move(inputs);
        break;
    }
    case K::currentAudioInput:
        v["id"] = id;
        break;
    case K::error:
        v["_0"] = text;
        break;
    case K::streamStarted:
    case K::streamStopped:
    case K::pong:
        break;
    }
    return Json{{std::string(toString(kind)), std::move(v)}};
}

std::optional<Bytes> StatusMessage::encode() const {
    return wire::writeCompact(toJson());
}

std::expected<StatusMessage, std::string> StatusMessage::decode(std::span<const std::uint8_t> text) {
    using namespace wire;
    using K = Kind;
    auto json = parseObject(text);
    if (!json) return std::unexpected("The data couldn't be read because it isn't a JSON object.");
    auto found = readCaseObject(*json, kindNames);
    if (!found) return std::unexpected(found.error());
    const Json& v = *found->value;
    StatusMessage m = make(K(found->index));
    bool ok = true;
    auto take = [&ok](auto read, auto& into) {
        if (read)
            into = std::move(*read);
        else
            ok = false;
    };
    const Json* first = json::member(v, "_0");
    const Json none;
    const Json& payload = first ? *first : none;
    switch (m.kind) {
    case K::hello:
        take(HelloInfo::fromJson(payload), m.hello);
        break;
    case K::capabilities:
        take(readCapabilities(payload), m.capabilities);
        break;
    case K::currentSettings:
        take(readSettings(payload), m.settings);
        break;
    case K::focusChanged:
        take(readNumber(v, "x"), m.x);
        take(readNumber(v, "y"), m.y);
        break;
    case K::exposureChanged:
        take(readNumber(v, "bias"), m.bias);
        break;
    case K::zoomChanged:
        take(readNumber(v, "factor"), m.factor);
        break;
    case K::orientationChanged:
        take(readCase<VideoOrientation>(v, "_0"), m.orientation);
        break;
    case K::thermalWarning:
        take(readCase<ThermalLevel>(v, "level"), m.thermalLevel);
        break;
    case K::batteryStatus:
        take(readNumber(v, "level"), m.batteryLevel);
        take(readBoolean(v, "isCharging"), m.isCharging);
        break;
    case K::connectionInfo:
        take(readCase<ConnectionType>(v, "_0"), m.connection);
        break;
    case K::audioInputs:
        take(readList(v, "_0", readInput), m.audioInputs);
        break;
    case K::currentAudioInput:
        take(readText(v, "id"), m.id);
        break;
    case K::error:
        take(readText(v, "_0"), m.text);
        break;
    case K::streamStarted:
    case K::streamStopped:
    case K::pong:
        break;
    }
    if (!ok) return std::unexpected("The data couldn't be read because it is missing or has the wrong type.");
    return m;
}

} // namespace divezuz::Reverado
