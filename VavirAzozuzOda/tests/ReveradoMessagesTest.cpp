/*
 * Pins the JSON form of the control and status messages. Control messages are built in code,
 * written and compared with exact text, then read back; status messages start as text, are read,
 * and are written and read once more. In both directions a message is an object whose one known
 * key names the kind, with the values in an object beneath it. The tables mix readable rows with
 * near misses, so they show which deviations are tolerated, such as an unknown extra key, and
 * which make the whole message fail.
 */
#include "VavirAzozuzOda/companion/CompanionJson.h"
#include "VavirAzozuzOda/companion/ControlMessage.h"
#include "VavirAzozuzOda/companion/StatusMessage.h"
#include "platform/foundation/JsonError.h"

#include <gtest/gtest.h>

namespace divezuz::Reverado {

namespace {

Bytes payloadText(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

std::string written(const ControlMessage& m) {
    auto bytes = encodeControlPayload(m);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<none>");
}

// Starts from make(kind), so the fields that the setter leaves alone hold the same defaults as in
// a message made without one.
ControlMessage control(ControlMessage::Kind kind, auto&& set) {
    auto m = ControlMessage::make(kind);
    set(m);
    return m;
}

} // namespace

TEST(ReveradoMessages, ControlWritingTable) {
    using K = ControlMessage::Kind;
    struct Case {
        ControlMessage message;
        std::string json;
    };
    // A value without a name goes under "_0", a named one under its name, and a kind without
    // values still writes an empty object. The strings are wire spellings, not the enumerator
    // names: ultraWide is written "ultra_wide". Each row is also read back and compared as a whole
    // message.
    const Case cases[] = {
        {control(K::setTorch, [](auto& m) { m.enabled = true; }), R"({"setTorch":{"enabled":true}})"},
        {control(K::setFrameRate, [](auto& m) { m.frameRate = StreamFrameRate::fps30; }),
         R"({"setFrameRate":{"_0":30}})"},
        {control(K::setResolution, [](auto& m) { m.resolution = StreamResolution::uhd4K; }),
         R"({"setResolution":{"_0":"4K"}})"},
        {ControlMessage::make(K::requestCapabilities), R"({"requestCapabilities":{}})"},
        {ControlMessage::make(K::requestKeyFrame), R"({"requestKeyFrame":{}})"},
        {control(K::setZoom, [](auto& m) { m.factor = 2.5; }), R"({"setZoom":{"factor":2.5}})"},
        {control(K::switchCamera, [](auto& m) { m.camera = CameraPosition::ultraWide; }),
         R"({"switchCamera":{"_0":"ultra_wide"}})"},
        {control(K::muteAudio, [](auto& m) { m.muted = false; }), R"({"muteAudio":{"muted":false}})"},
        {control(K::setScreenCurtain, [](auto& m) { m.curtain = ScreenCurtainMode::never; }),
         R"({"setScreenCurtain":{"mode":"never"}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(written(c.message), c.json);
        EXPECT_EQ(decodeControlPayload(payloadText(c.json)), c.message) << c.json;
    }
    // A zoom that is not a number is not written at all.
    EXPECT_EQ(
        written(control(K::setZoom, [](auto& m) { m.factor = std::numeric_limits<double>::infinity(); })),
        "<none>");
}

TEST(ReveradoMessages, ControlReadingTable) {
    using K = ControlMessage::Kind;
    struct Case {
        std::string json;
        std::optional<K> kind; // none: fails
        std::string error = {};
    };
    const std::string keyCount(json::invalidKeyCountMessage);
    // Only known kinds count as keys. "extra" beside setZoom is therefore ignored, while two known
    // kinds, an empty object and the lone unknown "notACase" all fail with the key count message.
    // Below the kind, unknown names are ignored too, but null does not stand for an empty object,
    // 1 does not stand for true, and 25 is not a frame rate.
    const Case cases[] = {
        {R"({"setZoom":{"factor":2}})", K::setZoom},
        {R"({"setZoom":{}})", std::nullopt},
        {R"({"setZoom":{"factor":2},"extra":1})", K::setZoom},
        {R"({"setZoom":{"factor":2},"setTorch":{"enabled":true}})", std::nullopt, keyCount},
        {R"({})", std::nullopt, keyCount},
        {R"({"notACase":{}})", std::nullopt, keyCount},
        {R"({"switchCamera":{"_0":"ultraWide"}})", std::nullopt},
        {R"({"ping":null})", std::nullopt},
        {R"({"ping":{"x":1}})", K::ping},
        {R"({"setFrameRate":{"_0":25}})", std::nullopt},
        {R"({"setTorch":{"enabled":1}})", std::nullopt},
        {R"([1])", std::nullopt},
    };
    for (const auto& c : cases) {
        auto m = decodeControlPayload(payloadText(c.json));
        ASSERT_EQ(m.has_value(), c.kind.has_value()) << c.json;
        if (m) {
            // A row that should fail without naming an error only has to fail; its message is left
            // open.
            EXPECT_EQ(m->kind, *c.kind) << c.json;
        } else if (!c.error.empty()) {
            EXPECT_EQ(m.error(), c.error) << c.json;
        }
    }
    // The same text is the table's first row, and its ASSERT ends the test on failure, so there is
    // a message to look into here. The integer 2 is accepted for the floating-point factor.
    EXPECT_EQ(decodeControlPayload(payloadText(R"({"setZoom":{"factor":2}})"))->factor, 2.0);
}

TEST(ReveradoMessages, HelloAudioIsOptionalEverythingElseRequired) {
    const std::string base = R"("protocolVersion":2,"app":"Zaduda","appVersion":"3.1","os":"iOS 18.2",)"
                             R"("supportedCodecs":["hevc","avc"])";
    auto hello = [](const std::string& inner) {
        // Wraps the given members in the hello envelope, so that each case below varies only the
        // inner object.
        return decodeStatusPayload(payloadText("{\"hello\":{\"_0\":{" + inner + "}}}"));
    };
    auto without = hello(base + R"(,"features":["requestKeyFrame"])");
    ASSERT_TRUE(without);
    EXPECT_FALSE(without->hello.audio);
    // An explicit null reads the same as a missing key. Audio that is present must be complete,
    // though: a sample rate alone makes the whole hello fail instead of being taken as no audio.
    auto null = hello(base + R"(,"audio":null,"features":[])");
    ASSERT_TRUE(null);
    EXPECT_FALSE(null->hello.audio);
    auto with = hello(base + R"(,"audio":{"sampleRate":48000,"channels":1,"format":"s16le"},"features":[])");
    ASSERT_TRUE(with);
    EXPECT_EQ(with->hello.audio, (AudioFormatInfo{48000, 1, "s16le"}));
    EXPECT_FALSE(hello(base));                                                    // no features
    EXPECT_FALSE(hello(base + R"(,"audio":{"sampleRate":48000},"features":[])")); // audio incomplete

    // What the studio sends: no "audio" key at all.
    HelloInfo mine{
        2, "rurezov-macos", "1.0", "Linux 6.1", {"hevc", "avc"}, std::nullopt, {"hello", "requestKeyFrame"}};
    auto m = ControlMessage::make(ControlMessage::Kind::hello);
    m.hello = mine;
    auto bytes = encodeControlPayload(m);
    ASSERT_TRUE(bytes);
    const std::string json(bytes->begin(), bytes->end());
    // This searches the whole text, so no other value in the message, the feature names included,
    // may contain the word "audio".
    EXPECT_EQ(json.find("audio"), std::string::npos);
    EXPECT_NE(json.find(R"("supportedCodecs":["hevc","avc"])"), std::string::npos);
    EXPECT_EQ(decodeControlPayload(*bytes)->hello, mine);
}

TEST(ReveradoMessages, StatusReadingTable) {
    using K = StatusMessage::Kind;
    struct Case {
        std::string json;
        std::optional<K> kind;
    };
    const std::string camera =
        R"({"position":"%s","maxZoomFactor":10,"minZoomFactor":1,"defaultZoomFactor":1,)"
        R"("hasOpticalStabilization":true,"maxISO":3200,"minISO":25,)"
        R"("supportedFormats":[{"resolution":"4K","maxFrameRate":60}],"nativeZoomFactor":1})";
    // The "%s" is a plain marker found and replaced as text, with no printf formatting involved;
    // the settings text uses "%d" in the same way.
    auto cam = [&](std::string_view position) {
        std::string s = camera;
        s.replace(s.find("%s"), 2, position);
        return s;
    };
    const std::string settings =
        R"({"resolution":"1080p","frameRate":%d,"codec":"hevc","activeCamera":"wide","zoomFactor":1,)"
        R"("exposureBias":0,"isoValue":100,"whiteBalanceTemperature":5000,"isFocusLocked":false,)"
        R"("isExposureLocked":false,"isWhiteBalanceLocked":false,"isTorchOn":false,"orientation":"portrait"})";
    auto set = [&](int rate) {
        std::string s = settings;
        s.replace(s.find("%d"), 2, std::to_string(rate));
        return s;
    };
    // Failures deep inside count for the whole message: one camera with the position "ultraWide"
    // spoils a list whose first camera is fine, and an input at the unknown location "desk" spoils
    // the list of inputs. Labels matter as well: the thermal level must be under "level", not
    // "_0". An empty error text and an empty list of inputs are both valid.
    const Case cases[] = {
        {R"({"connectionInfo":{"_0":"wired"}})", K::connectionInfo},
        {R"({"connectionInfo":{"_0":"usb"}})", std::nullopt},
        {R"({"thermalWarning":{"level":"serious"}})", K::thermalWarning},
        {R"({"thermalWarning":{"_0":"serious"}})", std::nullopt},
        {R"({"batteryStatus":{"level":0.8,"isCharging":false}})", K::batteryStatus},
        {R"({"batteryStatus":{"level":0.8}})", std::nullopt},
        {R"({"streamStarted":{}})", K::streamStarted},
        {R"({"pong":{}})", K::pong},
        {R"({"error":{"_0":""}})", K::error},
        {R"({"audioInputs":{"_0":[]}})", K::audioInputs},
        {R"({"audioInputs":{"_0":[{"id":"a","name":"A","location":"desk"}]}})", std::nullopt},
        {R"({"capabilities":{"_0":{"availableCameras":[)" + cam("wide") +
             R"(],"hasFlash":true,"hasTorch":true,"deviceModel":"iPhone"}}})",
         K::capabilities},
        {R"({"capabilities":{"_0":{"availableCameras":[)" + cam("wide") + "," + cam("ultraWide") +
             R"(],"hasFlash":true,"hasTorch":true,"deviceModel":"iPhone"}}})",
         std::nullopt},
        {R"({"currentSettings":{"_0":)" + set(30) + "}}", K::currentSettings},
        {R"({"currentSettings":{"_0":)" + set(25) + "}}", std::nullopt},
        {R"({"orientationChanged":{"_0":"landscapeRight"}})", K::orientationChanged},
        {R"({"pong":{},"error":{"_0":"x"}})", std::nullopt},
    };
    for (const auto& c : cases) {
        auto m = decodeStatusPayload(payloadText(c.json));
        ASSERT_EQ(m.has_value(), c.kind.has_value()) << c.json;
        if (!m) continue;
        EXPECT_EQ(m->kind, *c.kind) << c.json;
        // What reads writes back and reads again to the same message.
        auto again = encodeStatusPayload(*m);
        ASSERT_TRUE(again);
        // Messages are compared, not their texts, so the order of keys or the way numbers are
        // written may differ from the row.
        EXPECT_EQ(decodeStatusPayload(*again), *m) << c.json;
    }
    // The table checks only the kind of each message against a fixed value. These look at the
    // fields, since a value lost in reading would also survive the round trip unnoticed.
    EXPECT_EQ(decodeStatusPayload(payloadText(R"({"connectionInfo":{"_0":"wired"}})"))->connection,
              ConnectionType::wired);
    EXPECT_EQ(decodeStatusPayload(payloadText(R"({"error":{"_0":"Camera busy"}})"))->text, "Camera busy");
    EXPECT_EQ(
        decodeStatusPayload(payloadText(R"({"currentSettings":{"_0":)" + set(30) + "}}"))->settings.frameRate,
        StreamFrameRate::fps30);
}

} // namespace divezuz::Reverado
