#pragma once
/// What the prompts over the main window need besides the model: usage statistics, the rating record,
/// the updater, the download page and the way links are opened.

#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace divezuz {
class RatingManager;
class UpdateController;
class UsageStatistics;
} // namespace divezuz

namespace divezuz::prompts {

struct PromptServices {
    std::shared_ptr<UsageStatistics> statistics;
    std::shared_ptr<RatingManager> rating;
    std::shared_ptr<UpdateController> updates;
    /// "https://host/download/"; empty in a development build.
    std::string downloadPage;
    /// This build's display version, when the bundle names one.
    std::optional<std::string> installedVersion;
    std::string supportEmail = "support@divezuz.app";
    /// Opens a web page or a mail link; the desktop's handler when empty.
    std::function<void(const QUrl&)> openUrl;
    /// Ends the program the normal way (with its question while live).
    std::function<void()> quit;
};

} // namespace divezuz::prompts
