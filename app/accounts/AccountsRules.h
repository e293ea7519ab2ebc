#pragma once
/// What the accounts panel shows for each platform, decided without a window: the status row, the result
/// line, and the texts around the Twitch code.

#include "VavirAzozuzOda/services/PlatformAccount.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace divezuz::accounts {

/// Where users type the Twitch code; shown as it is, whatever address the grant names.
inline constexpr std::string_view twitchActivationPage = "twitch.tv/activate";

inline constexpr std::string_view youTubeFooter =
    "Uses the YouTube Data API (scope youtube.force-ssl) to create an unlisted broadcast, fetch its stream "
    "key "
    "and read live chat. Without sign-in, paste a key manually.";
inline constexpr std::string_view otherPlatformsNote =
    "Kick, TikTok and Instagram have no public API for keys or chat that an app like Divezuz can use — paste "
    "their keys in each destination.";
/// The studio never changes the channel's title or category, so the footer claims only what it does.
std::string twitchFooter();

/// One platform's status row.
struct StatusRow {
    enum class Form { notConfigured, signedOut, signedIn };
    Form form = Form::signedOut;
    /// "Signed in as …" or "Not signed in"; the registration message when not configured.
    std::string text;
    /// Signed out: "Sign In", or "Cancel" while the Twitch code is shown; signed in: "Sign Out".
    std::string button;
    bool buttonEnabled = true;
    bool showsProgress = false;
    /// The platform's own operation ("Create broadcast & fill key", "Fetch stream key") is offered.
    bool showsOperation = false;
    bool operationEnabled = false;

    friend bool operator==(const StatusRow&, const StatusRow&) = default;
};

/// What the row reads from; `codeShown` only matters for Twitch.
struct PlatformState {
    bool configured = false;
    std::optional<std::string> account;
    bool busy = false;
    bool codeShown = false;
    /// Twitch only: the key fetch was handed to the panel.
    bool hasOperation = true;
};

StatusRow statusRow(PlatformAccount platform, const PlatformState& state);

/// The line under a platform: an error hides a message.
struct Feedback {
    std::string text;
    bool isError = false;
    friend bool operator==(const Feedback&, const Feedback&) = default;
};
std::optional<Feedback> feedback(PlatformAccount platform,
                                 const std::map<PlatformAccount, std::string>& errors,
                                 const std::map<PlatformAccount, std::string>& messages);

/// "Code " and the code's characters one space apart, for screen readers.
std::string codeAccessibleLabel(std::string_view code);
/// Only an https address is ever handed to the browser; anything else hides "Open".
bool offersOpen(std::string_view verificationURI);

} // namespace divezuz::accounts
