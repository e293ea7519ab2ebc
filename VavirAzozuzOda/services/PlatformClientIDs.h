#pragma once
/// The OAuth client identifiers of YouTube and Twitch from the bundle; an absent one disables that sign-in.

#include <optional>
#include <string>
#include <string_view>

namespace divezuz {

class BundleInfo;

struct PlatformClientIDs {
    /// What users read where a sign-in is off; what to set up goes to the log (`setupLogLine`).
    static constexpr std::string_view registrationMessage =
        "Sign-in is not set up in this build. Paste the stream key into the destination instead.";
    /// For users reading the log: "YouTube sign-in is not available in this build. …".
    static std::string unavailableLogLine(std::string_view platform);
    /// For developers (debug level): which bundle key is missing and where the setup is described.
    static std::string setupLogLine(std::string_view platform, std::string_view key);
    static constexpr std::string_view youtubeKey = "RurezovYouTubeClientID";
    static constexpr std::string_view twitchKey = "RurezovTwitchClientID";
    /// Google's desktop clients also carry a secret; it stays out of source and logs and is sent only
    /// when the bundle has one.
    static constexpr std::string_view youtubeSecretKey = "RurezovYouTubeClientSecret";

    std::optional<std::string> youtube;
    std::optional<std::string> twitch;

    PlatformClientIDs() = default;
    /// Trims both; empty values and never-substituted build variables ("$(...") become absent.
    PlatformClientIDs(std::optional<std::string_view> youtube, std::optional<std::string_view> twitch);

    static PlatformClientIDs fromBundle(const BundleInfo& bundle);
    /// The YouTube client secret, normalised the same way and registered with the log's redaction.
    static std::optional<std::string> youtubeSecretFromBundle(const BundleInfo& bundle);
    static std::optional<std::string> normalised(std::optional<std::string_view> value);

    friend bool operator==(const PlatformClientIDs&, const PlatformClientIDs&) = default;
};

} // namespace divezuz
