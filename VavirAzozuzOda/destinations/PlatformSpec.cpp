#include "VavirAzozuzOda/destinations/PlatformSpec.h"

namespace divezuz {

namespace {

using S = OrientationSupport;

std::map<Platform, PlatformSpec> makeTable() {
    std::map<Platform, PlatformSpec> table;
    const auto add = [&](PlatformSpec spec) { table.emplace(spec.platform, std::move(spec)); };

    const std::string youtubeIngest = "rtmps://a.rtmps.youtube.com:443/live2";
    add({.platform = Platform::youtube,
         .displayName = "YouTube",
         .canvas = CanvasID::landscape,
         .codecs = {VideoCodec::h264, VideoCodec::hevc},
         .maxVideoKbps = 51000,
         .recommendedVideoKbps = 12000,
         .maxTotalKbps = 51500,
         .requiresCBR = false,
         .maxAudioKbps = 384,
         .landscape = S::recommended(
             "YouTube is 16:9 on TVs and computers; Dual stream also makes a vertical version for phones"),
         .portrait = S::supported(
             "YouTube plays vertical streams full-screen on phones and in Shorts; computers show bars"),
         .maxFPS = 60,
         .maxHeight = 2160,
         .audioSampleRate = 48000,
         .audioKbps = 160,
         .requiresTLS = false,
         .defaultServerURL = youtubeIngest,
         .serverPlaceholder = youtubeIngest,
         .keyHint = "xxxx-xxxx-xxxx-xxxx-xxxx",
         .sessionKeys = false,
         .maxSessionHours = 12,
         .keyHelp = "YouTube Studio → Create → Go live → Stream → copy the stream key. The key is reusable.",
         .producerURL = "https://studio.youtube.com/channel/UC/livestreaming"});
    add({.platform = Platform::youtubeVertical,
         .displayName = "YouTube vertical",
         .canvas = CanvasID::vertical,
         .codecs = {VideoCodec::h264},
         .maxVideoKbps = 51000,
         .recommendedVideoKbps = 4000,
         .maxTotalKbps = 51500,
         .requiresCBR = false,
         .maxAudioKbps = 384,
         .landscape = S::unsupported("This is YouTube’s Dual stream vertical key, which takes 9:16 only"),
         .portrait = S::recommended("YouTube’s vertical key feeds the phone and Shorts version"),
         .maxFPS = 60,
         .maxHeight = 2160,
         .audioSampleRate = 48000,
         .audioKbps = 160,
         .requiresTLS = false,
         .defaultServerURL = youtubeIngest,
         .serverPlaceholder = youtubeIngest,
         .keyHint = "second stream key (Dual stream)",
         .sessionKeys = false,
         .maxSessionHours = 12,
         .keyHelp =
             "Live Control Room → Dual stream → Encoder → copy the vertical stream key. Set it up before "
             "going live.",
         .producerURL = "https://studio.youtube.com"});
    const std::string twitchIngest = "rtmps://live.twitch.tv:443/app";
    add({.platform = Platform::twitch,
         .displayName = "Twitch",
         .canvas = CanvasID::landscape,
         .codecs = {VideoCodec::h264},
         .maxVideoKbps = 6000,
         .recommendedVideoKbps = 6000,
         .maxTotalKbps = 6000,
         .requiresCBR = true,
         .maxAudioKbps = 160,
         .landscape = S::recommended("Twitch’s player is 16:9"),
         .portrait = S::supported("Twitch plays it as it is: computers show a tall picture with bars"),
         .maxFPS = 60,
         .maxHeight = 1080,
         .audioSampleRate = 48000,
         .audioKbps = 160,
         .requiresTLS = false,
         .defaultServerURL = twitchIngest,
         .serverPlaceholder = twitchIngest,
         .keyHint = "live_…",
         .sessionKeys = false,
         .maxSessionHours = 48,
         .keyHelp = "Creator Dashboard → Settings → Stream → copy the Primary Stream key. Append "
                    "?bandwidthtest=true to test without going live.",
         .producerURL = "https://dashboard.twitch.tv/settings/stream"});
    add({.platform = Platform::kick,
         .displayName = "Kick",
         .canvas = CanvasID::landscape,
         .codecs = {VideoCodec::h264},
         .maxVideoKbps = 8000,
         .recommendedVideoKbps = 6000,
         .maxTotalKbps = 8000,
         .requiresCBR = true,
         .maxAudioKbps = 320,
         .landscape = S::recommended("Kick is 16:9, up to 1920×1080"),
         .portrait = S::unsupported("Kick accepts up to 1920×1080 and rejects taller video"),
         .maxFPS = 60,
         .maxHeight = 1080,
         .audioSampleRate = 48000,
         .audioKbps = 160,
         .requiresTLS = true,
         .defaultServerURL = std::nullopt,
         .serverPlaceholder = "rtmps://xxxxxxxx.global-contribute.live-video.net:443/app",
         .keyHint = "sk_us-west-2_…",
         .sessionKeys = false,
         .maxSessionHours = 48,
         .keyHelp =
             "Kick dashboard → Settings → Stream URL & Key. Copy both the Stream URL and the Stream Key.",
         .producerURL = "https://dashboard.kick.com/channel/stream"});
    add({.platform = Platform::tiktok,
         .displayName = "TikTok",
         .canvas = CanvasID::vertical,
         .codecs = {VideoCodec::h264},
         .maxVideoKbps = 8000,
         .recommendedVideoKbps = 4000,
         .maxTotalKbps = 8000,
         .requiresCBR = false,
         .maxAudioKbps = 256,
         .landscape = S::supported("TikTok adds black bars above and below landscape video"),
         .portrait = S::recommended("TikTok LIVE is full-screen 9:16"),
         .maxFPS = 60,
         .maxHeight = 1080,
         .audioSampleRate = 48000,
         .audioKbps = 128,
         .requiresTLS = false,
         .defaultServerURL = std::nullopt,
         .serverPlaceholder = "rtmp://push-rtmp-….tiktokcdn.com/game/",
         .keyHint = "stream-…",
         .sessionKeys = true,
         .maxSessionHours = std::nullopt,
         .keyHelp =
             "Requires TikTok LIVE stream-key access. tiktok.com → Go LIVE → LIVE Center producer → set "
             "title → copy Server URL and Stream Key. Keys change every session.",
         .producerURL = "https://livecenter.tiktok.com/producer"});
    add({.platform = Platform::instagram,
         .displayName = "Instagram",
         .canvas = CanvasID::vertical,
         .codecs = {VideoCodec::h264},
         .maxVideoKbps = 6000,
         .recommendedVideoKbps = 4000,
         .maxTotalKbps = 6250,
         .requiresCBR = false,
         .maxAudioKbps = 256,
         .landscape = S::unsupported("Instagram crops the sides of landscape video to fit 9:16"),
         .portrait = S::recommended("Instagram Live is full-screen 9:16"),
         .maxFPS = 60,
         .maxHeight = 1080,
         .audioSampleRate = 44100,
         .audioKbps = 128,
         .requiresTLS = true,
         .defaultServerURL = std::nullopt,
         .serverPlaceholder = "rtmps://edgetee-upload-….fbcdn.net:443/rtmp/",
         .keyHint = "key from Live Producer",
         .sessionKeys = true,
         .maxSessionHours = 4,
         .keyHelp =
             "Public account with 1,000+ followers. instagram.com (desktop) → Create → Live video → title + "
             "audience (Practice or Public) → copy URL and key. A new key is issued every session; end the "
             "live in Live Producer before stopping.",
         .producerURL = "https://www.instagram.com/live/producer/"});
    const std::string facebookIngest = "rtmps://live-api-s.facebook.com:443/rtmp/";
    add({.platform = Platform::facebook,
         .displayName = "Facebook",
         .canvas = CanvasID::landscape,
         .codecs = {VideoCodec::h264},
         .maxVideoKbps = 9000,
         .recommendedVideoKbps = 6000,
         .maxTotalKbps = 9250,
         .requiresCBR = true,
         .maxAudioKbps = 256,
         .landscape = S::recommended("Facebook asks for 16:9"),
         .portrait = S::unsupported("Facebook asks for 16:9 and may refuse other shapes"),
         .maxFPS = 60,
         .maxHeight = 1080,
         .audioSampleRate = 48000,
         .audioKbps = 128,
         .requiresTLS = true,
         .defaultServerURL = facebookIngest,
         .serverPlaceholder = facebookIngest,
         .keyHint = "FB-…",
         .sessionKeys = false,
         .maxSessionHours = 8,
         .keyHelp =
             "facebook.com/live/producer → Streaming software → copy the stream key (choose a persistent "
             "key to reuse it).",
         .producerURL = "https://www.facebook.com/live/producer"});
    add({.platform = Platform::custom,
         .displayName = "Custom RTMP",
         .canvas = CanvasID::landscape,
         .codecs = {VideoCodec::h264, VideoCodec::hevc},
         .maxVideoKbps = 50000,
         .recommendedVideoKbps = 6000,
         .maxTotalKbps = 50000,
         .requiresCBR = false,
         .maxAudioKbps = 320,
         .landscape = S::supported("Any shape: your server decides"),
         .portrait = S::supported("Any shape: your server decides"),
         .maxFPS = 60,
         .maxHeight = 2160,
         .audioSampleRate = 48000,
         .audioKbps = 160,
         .requiresTLS = false,
         .defaultServerURL = std::nullopt,
         .serverPlaceholder = "rtmp(s)://host[:port]/app",
         .keyHint = "stream key",
         .sessionKeys = false,
         .maxSessionHours = std::nullopt,
         .keyHelp =
             "Any RTMP or RTMPS server: paste the server URL and the stream key (or paste the full URL; it "
             "is split automatically).",
         .producerURL = std::nullopt});
    return table;
}

} // namespace

const std::map<Platform, PlatformSpec>& PlatformSpec::table() {
    static const std::map<Platform, PlatformSpec> entries = makeTable();
    return entries;
}

const OrientationSupport& PlatformSpec::support(CanvasID c) const {
    return c == CanvasID::landscape ? landscape : portrait;
}

bool PlatformSpec::accepts(CanvasID c) const {
    return support(c).fit != OrientationFit::unsupported;
}

CanvasID PlatformSpec::bestOrientation() const {
    switch (landscape.fit) {
    case OrientationFit::recommended:
        return CanvasID::landscape;
    case OrientationFit::supported:
        return portrait.fit == OrientationFit::recommended ? CanvasID::vertical : CanvasID::landscape;
    case OrientationFit::unsupported:
        return portrait.fit == OrientationFit::unsupported ? CanvasID::landscape : CanvasID::vertical;
    }
    return CanvasID::landscape;
}

std::optional<KbpsRange> PlatformSpec::recommendedVideoRange(int shortSide, int fps, VideoCodec codec) const {
    if (platform != Platform::youtube && platform != Platform::youtubeVertical) return std::nullopt;
    const bool high = fps > 30;
    if (codec == VideoCodec::hevc) {
        if (!high) return std::nullopt;
        if (shortSide >= 2160) return KbpsRange{10000, 35000};
        if (shortSide >= 1440) return std::nullopt;
        if (shortSide >= 1080) return KbpsRange{4000, 12000};
        return std::nullopt;
    }
    if (shortSide >= 2160) return high ? std::optional(KbpsRange{14000, 50000}) : std::nullopt;
    if (shortSide >= 1440) return high ? std::optional(KbpsRange{8000, 34000}) : std::nullopt;
    if (shortSide >= 1080) return high ? KbpsRange{6000, 17000} : KbpsRange{5000, 14000};
    if (shortSide >= 720) return KbpsRange{3000, 8000};
    return std::nullopt;
}

} // namespace divezuz
