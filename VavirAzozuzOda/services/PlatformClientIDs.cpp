/*
 * Loads the client identifiers and the YouTube secret from the bundle and words the log lines for
 * a sign-in that is off. Bundle values pass through normalised, so a blank or unfilled entry looks
 * the same as a missing one.
 */
#include "VavirAzozuzOda/services/PlatformClientIDs.h"

#include "VavirAzozuzOda/log/Redaction.h"
#include "platform/foundation/BundleInfo.h"
#include "platform/text/UnicodeText.h"

namespace divezuz {

std::optional<std::string> PlatformClientIDs::normalised(std::optional<std::string_view> value) {
    if (!value) return std::nullopt;
    const auto trimmed = trimWhitespaceAndNewlines(*value);
    // The test runs on the trimmed text, so blanks before a placeholder do not hide it: " abc "
    // gives "abc", while "  $(NAME)" gives nothing.
    if (trimmed.empty() || trimmed.starts_with("$(")) return std::nullopt;
    return std::string(trimmed);
}

PlatformClientIDs::PlatformClientIDs(std::optional<std::string_view> youtube,
                                     std::optional<std::string_view> twitch)
    : youtube(normalised(youtube)), twitch(normalised(twitch)) {}

PlatformClientIDs PlatformClientIDs::fromBundle(const BundleInfo& bundle) {
    // Named locals keep the results alive while the views into them are read; normalised then
    // copies the text.
    const auto youtube = bundle.string(youtubeKey);
    const auto twitch = bundle.string(twitchKey);
    return PlatformClientIDs(youtube ? std::optional<std::string_view>(*youtube) : std::nullopt,
                             twitch ? std::optional<std::string_view>(*twitch) : std::nullopt);
}

std::optional<std::string> PlatformClientIDs::youtubeSecretFromBundle(const BundleInfo& bundle) {
    const auto value = bundle.string(youtubeSecretKey);
    auto secret = normalised(value ? std::optional<std::string_view>(*value) : std::nullopt);
    // Registered in the trimmed form callers receive, and before it is returned, so redaction
    // knows it before a caller could log it.
    if (secret) Redaction::registerSecret(*secret);
    return secret;
}

std::string PlatformClientIDs::unavailableLogLine(std::string_view platform) {
    return std::string(platform) +
           " sign-in is not available in this build. Paste the stream key into the destination instead.";
}

std::string PlatformClientIDs::setupLogLine(std::string_view platform, std::string_view key) {
    return std::string(platform) + " sign-in is off: the bundle has no " + std::string(key) +
           " (developer registration, see docs/TESTING.md)";
}

} // namespace divezuz
