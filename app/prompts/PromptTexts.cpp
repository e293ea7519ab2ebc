/*
 * Composes the prompts' wording from plain arguments, without touching widgets or the model. The
 * one lasting piece of data is the table of steps, shared by reference.
 */
#include "app/prompts/PromptTexts.h"

namespace divezuz::prompts {

const std::array<OnboardingStep, 3>& onboardingSteps() {
    // Built on the first call and kept for the life of the program. The views point at string
    // literals, so they stay valid as well.
    static const std::array<OnboardingStep, 3> steps{{
        {1, "Choose Landscape or Portrait",
         "Landscape (16:9) suits YouTube, Twitch and Kick; Portrait (9:16) suits TikTok and Instagram. Each "
         "scene keeps a layout for both, so you can switch whenever you're off air."},
        {2, "Add your platforms",
         "Paste each platform's stream key. Divezuz shows how well each one fits your orientation, and "
         "leaves "
         "off any that can't take it."},
        {3, "Go Live",
         "One button. Every platform gets its own connection, so one slow link never stops the others. Add a "
         "camera, screen or microphone from Add Source whenever you like."},
    }};
    return steps;
}

// Either version may be missing: with no installed version and a minimum of 2.1 the text reads
// "This version of Divezuz is no longer supported. Update to Divezuz 2.1 to keep streaming."
std::string unsupportedVersionMessage(const std::optional<std::string>& installed,
                                      const std::optional<std::string>& minimum) {
    std::string first =
        installed ? "This version of Divezuz (" + *installed + ")" : "This version of Divezuz";
    std::string second = minimum ? "Update to Divezuz " + *minimum : "Update Divezuz";
    return first + " is no longer supported. " + second + " to keep streaming.";
}

std::string updateBannerText(bool liveOrFakeLive, bool recording) {
    if (liveOrFakeLive)
        return "Divezuz needs an update. You can finish this stream; Divezuz will ask you to update when you "
               "stop.";
    if (recording)
        return "Divezuz needs an update. You can finish this recording; Divezuz will ask you to update when "
               "you "
               "stop.";
    // Reached when neither flag is set; the wording takes the replay buffer to be what keeps the
    // studio busy.
    return "Divezuz needs an update. Divezuz will ask you to update when you stop the replay buffer.";
}

std::string downloadButtonTitle(std::string_view downloadPage) {
    std::string_view host = downloadPage;
    if (auto scheme = host.find("://"); scheme != std::string_view::npos) host.remove_prefix(scheme + 3);
    if (auto slash = host.find('/'); slash != std::string_view::npos) host = host.substr(0, slash);
    return "Download from " + std::string(host);
}

std::string starLabel(int stars) {
    // Only 1 is singular, so 0 gives "0 stars".
    return std::to_string(stars) + (stars == 1 ? " star" : " stars");
}

std::string feedbackMailto(std::string_view address) {
    // The subject is already percent-encoded; the address is inserted as given.
    return "mailto:" + std::string(address) + "?subject=Divezuz%20feedback";
}

} // namespace divezuz::prompts
