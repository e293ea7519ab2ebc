#pragma once
/// What the prompts over the main window say, as plain functions: the onboarding steps, the forced
/// update's message and banner, and the rating stars' spoken names.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace divezuz::prompts {

struct OnboardingStep {
    int number;
    std::string_view title;
    std::string_view text;
};
const std::array<OnboardingStep, 3>& onboardingSteps();

/// "This version of Divezuz (2.0) is no longer supported. Update to Divezuz 2.1 to keep streaming."
std::string unsupportedVersionMessage(const std::optional<std::string>& installed,
                                      const std::optional<std::string>& minimum);

/// The banner while an update waits for the busy studio; the stream's text wins over the recording's.
std::string updateBannerText(bool liveOrFakeLive, bool recording);

/// "Download from divezuz.app": the host of the download page.
std::string downloadButtonTitle(std::string_view downloadPage);

/// "1 star", "2 stars" …
std::string starLabel(int stars);

/// A mail link to the support address with the feedback subject.
std::string feedbackMailto(std::string_view address);

} // namespace divezuz::prompts
