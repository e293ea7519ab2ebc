/*
 * Pins down how encoding settings are read from JSON, written back and turned into profiles for
 * single encodes. Settings are read leniently: a field that is missing or unreadable takes its
 * default and leaves its neighbours alone. Profiles are read strictly and refused when a field is
 * missing. A profile's signature names what makes two encodes the same, so it leaves out the id,
 * and its summary is the text for people.
 */
#include "VavirAzozuzOda/encoding/EncodingSettings.h"
#include "VavirAzozuzOda/encoding/AudioTrackProfile.h"
#include "VavirAzozuzOda/encoding/EncodingJson.h"
#include "VavirAzozuzOda/encoding/EncodingProfile.h"
#include "platform/foundation/Json.h"

#include <gtest/gtest.h>

using namespace divezuz;

namespace {
Json parsed(std::string_view text) {
    auto j = json::parse(text);
    EXPECT_TRUE(j.has_value()) << text;
    // A failed parse is reported above and then yields an empty Json value, so the calling test
    // goes on to its own checks instead of reading a missing result.
    return j.value_or(Json());
}
} // namespace

TEST(EncodingSettings, EmptyObjectDecodesToTheDefaults) {
    auto s = decodeEncodingSettings(parsed("{}"));
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, EncodingSettings{});
    EXPECT_EQ(s->landscape, (CanvasOutputSettings{1920, 1080, 60, 6000, RateControl::cbr, 0.65, 2.0, false}));
    EXPECT_EQ(s->vertical, (CanvasOutputSettings{1080, 1920, 30, 4000, RateControl::cbr, 0.65, 2.0, false}));
    EXPECT_EQ(s->policy, EncodePolicy::efficiency);
    EXPECT_EQ(s->audioKbps, 160);
    // Leniency ends at the root: anything decoded as settings has to be an object.
    EXPECT_FALSE(decodeEncodingSettings(parsed("[]")));
}

TEST(EncodingSettings, MissingCanvasFieldsTakeTheLandscapeDefaults) {
    auto s = decodeEncodingSettings(parsed(R"({"vertical":{"height":1280}})"));
    ASSERT_TRUE(s);
    // The portrait defaults apply only when the whole "vertical" object is absent. Once it exists,
    // its gaps are filled from the landscape values, which gives 1920 × 1280 at 60 here, not 1080
    // wide at 30.
    EXPECT_EQ(s->vertical, (CanvasOutputSettings{1920, 1280, 60, 6000, RateControl::cbr, 0.65, 2.0, false}));
    EXPECT_EQ(s->landscape, CanvasOutputSettings::landscapeDefault);
}

TEST(EncodingSettings, UnreadableFieldsFallBackOneByOne) {
    // Mixes unreadable values with good ones. "crf", "fast" and "best" fall back to their
    // defaults, while 2500.0 is accepted as the whole number 2500.
    auto s = decodeEncodingSettings(parsed(
        R"({"landscape":{"rateControl":"crf","fps":"fast","bitrateKbps":2500.0,"bFrames":true},
            "vertical":{"rateControl":"quality","quality":0.8},"policy":"best","audioKbps":128})"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->landscape.rateControl, RateControl::cbr);
    EXPECT_EQ(s->landscape.fps, 60);
    EXPECT_EQ(s->landscape.bitrateKbps, 2500);
    EXPECT_TRUE(s->landscape.bFrames);
    EXPECT_EQ(s->vertical.rateControl, RateControl::quality);
    EXPECT_DOUBLE_EQ(s->vertical.quality, 0.8);
    EXPECT_EQ(s->policy, EncodePolicy::efficiency);
    EXPECT_EQ(s->audioKbps, 128);
    // A rate control that is not text at all is unreadable, not CBR by chance.
    EXPECT_FALSE(decodeRateControl(Json(3)));
    EXPECT_EQ(decodeRateControl(Json("anything")), RateControl::cbr);
}

TEST(EncodingSettings, AFrameRateBelowOneReadsAsTheDefault) {
    for (auto text : {R"({"fps":0})", R"({"fps":-30})"}) {
        auto c = decodeCanvasOutputSettings(parsed(text));
        ASSERT_TRUE(c);
        // The default of 60 is taken, not the nearest valid rate.
        EXPECT_EQ(c->fps, 60) << text;
    }
}

TEST(EncodingSettings, RoundTripsThroughJson) {
    // Each changed field gets a value other than its default; otherwise a field lost in writing
    // would come back as the default and go unnoticed.
    EncodingSettings s;
    s.landscape.rateControl = RateControl::vbr;
    s.vertical.bFrames = true;
    s.policy = EncodePolicy::maxQuality;
    s.audioKbps = 192;
    auto text = json::write(toJson(s));
    ASSERT_TRUE(text);
    EXPECT_EQ(decodeEncodingSettings(parsed(*text)), s);
    EXPECT_EQ(toJson(s)["policy"], "maxQuality");
}

TEST(EncodingSettings, SameBasicsIgnoresTheFinerChoices) {
    CanvasOutputSettings other = CanvasOutputSettings::landscapeDefault;
    other.rateControl = RateControl::vbr;
    other.bFrames = true;
    EXPECT_TRUE(CanvasOutputSettings::landscapeDefault.sameBasics(other));
    other.fps = 30;
    EXPECT_FALSE(CanvasOutputSettings::landscapeDefault.sameBasics(other));
}

TEST(EncodingProfile, LocalProfileSignatureAndSummary) {
    EncodingSettings s;
    EncodingProfile p = s.localProfile(CanvasID::landscape);
    EXPECT_EQ(p.id, "L-landscape");
    EXPECT_EQ(s.localProfile(CanvasID::vertical).id, "L-vertical");
    EXPECT_EQ(p.track(), TrackID::video("L-landscape"));
    // Every part that shapes the stream is in here, and the key frame interval always has a
    // fraction, as in k2.0.
    EXPECT_EQ(p.signature(), "landscape-h264-1920x1080p60-cbr-6000-k2.0");
    EXPECT_EQ(p.summary(), "1920\u00d71080@60 H.264 6.0 Mb/s");
    EncodingProfile renamed = p;
    renamed.id = "E7";
    EXPECT_EQ(renamed.signature(), p.signature());
    // B-frames add a suffix only when switched on.
    renamed.bFrames = true;
    EXPECT_EQ(renamed.signature(), p.signature() + "-b");

    // The quality 0.655 is rounded in both texts, to 0.66 in the signature and to q66 in the
    // summary. The signature keeps the bitrate of 4000 in quality mode too, so two such profiles
    // with different bitrates do not share an encode.
    EncodingProfile q{
        "E1", CanvasID::vertical, VideoCodec::hevc, 1080, 1920, 30, 4000, 1.5, RateControl::quality, 0.655,
        true};
    EXPECT_EQ(q.signature(), "vertical-hevc-1080x1920p30-quality0.66-4000-k1.5-b");
    EXPECT_EQ(q.summary(), "1080\u00d71920@30 HEVC q66");
    // The ProRes summary shows neither bitrate nor quality.
    q.codec = VideoCodec::prores422;
    EXPECT_EQ(q.summary(), "1080\u00d71920@30 ProRes 422");
    p.bitrateKbps = 2500;
    EXPECT_EQ(p.summary(), "1920\u00d71080@60 H.264 2.5 Mb/s");
}

TEST(EncodingProfile, KeyframeSecondsTextIsShortestWithAFraction) {
    EXPECT_EQ(keyframeSecondsText(2.0), "2.0");
    EXPECT_EQ(keyframeSecondsText(1.5), "1.5");
    EXPECT_EQ(keyframeSecondsText(0.1), "0.1");
    // Whole seconds still get ".0". This text has the form used in the signature, so changing it
    // would change signatures.
    EXPECT_EQ(keyframeSecondsText(10), "10.0");
}

TEST(EncodingProfile, StrictJsonRoundTripAndRefusal) {
    EncodingProfile p = EncodingSettings{}.localProfile(CanvasID::vertical);
    auto back = decodeEncodingProfile(toJson(p));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, p);
    // Removes one key at a time from a valid profile, so each refusal can only come from that key.
    for (auto key :
         {"id", "canvas", "codec", "fps", "keyframeSeconds", "rateControl", "quality", "bFrames"}) {
        Json j = toJson(p);
        j.erase(key);
        EXPECT_FALSE(decodeEncodingProfile(j)) << key;
    }
    Json wrong = toJson(p);
    wrong["codec"] = "vp9";
    EXPECT_FALSE(decodeEncodingProfile(wrong));
}

TEST(AudioTrackProfile, ClampsTheMixTrackAndRoundTrips) {
    // Track numbers outside 1 to 6 are moved to the nearer end.
    EXPECT_EQ(AudioTrackProfile("A1", 48000, 2, 160, 0).mixTrack, 1);
    EXPECT_EQ(AudioTrackProfile("A1", 48000, 2, 160, 9).mixTrack, 6);
    AudioTrackProfile a("A2", 48000, 2, 160, 3);
    // The order is mix track, sample rate, bitrate, channels. The id A2 is left out, as with
    // video.
    EXPECT_EQ(a.signature(), "t3-48000-160-2");
    EXPECT_EQ(a.track(), TrackID::audio("A2"));
    EXPECT_EQ(decodeAudioTrackProfile(toJson(a)), a);
    Json j = toJson(a);
    j.erase("channels");
    EXPECT_FALSE(decodeAudioTrackProfile(j));
}

TEST(RateControl, NamesAndOrder) {
    EXPECT_EQ(displayName(RateControl::cbr), "CBR (constant bitrate)");
    EXPECT_EQ(displayName(RateControl::quality), "Quality (CRF-like)");
    EXPECT_EQ(allRateControls.front(), RateControl::cbr);
    // The plain name lookup refuses unknown text, whereas decodeRateControl turned it into CBR.
    EXPECT_FALSE(rateControlFromString("crf"));
    EXPECT_FALSE(encodePolicyFromString("balanced"));
}

TEST(EncodingSettings, HashFollowsEquality) {
    EncodingSettings a, b;
    EXPECT_EQ(std::hash<EncodingSettings>()(a), std::hash<EncodingSettings>()(b));
    b.vertical.bFrames = true;
    // Hashes of unequal values may collide in general; this pair checks that a flag deep inside
    // one canvas reaches the hash.
    EXPECT_NE(std::hash<EncodingSettings>()(a), std::hash<EncodingSettings>()(b));
    // The two canvases are not interchangeable.
    EncodingSettings swapped;
    // The same two canvases in exchanged places. Combining their hashes in a way that ignores
    // order, such as a bare XOR, would give equal results and fail here.
    std::swap(swapped.landscape, swapped.vertical);
    EXPECT_NE(std::hash<EncodingSettings>()(a), std::hash<EncodingSettings>()(swapped));
}
