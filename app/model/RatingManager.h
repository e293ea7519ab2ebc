#pragma once
/// The one keeper of the rating record: loads it once, saves it after every change, counts what the
/// model reports, and carries out the prompt's two answers.

#include "app/model/ModelServices.h"

#include "VavirAzozuzOda/rating/RatingState.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace divezuz {

class MainQueue;
class UsageStatistics;
class UserDefaults;
struct LaunchOptions;

/// Lives on the main queue.
class RatingManager final : public RatingCounter {
public:
    /// The user-defaults key of the record.
    static constexpr const char* key = "rurezov.rating.v1";
    /// The suite scripted and fresh runs use instead of the standard store.
    static constexpr const char* volatileSuite = "rurezov.rating.volatile";

    /// A scripted, routed or fresh run keeps its record in the volatile suite (a file of that name in
    /// `suiteFolder`), emptied of any earlier run's record; every other run uses `standard`.
    static std::shared_ptr<RatingManager> make(MainQueue& queue, std::shared_ptr<UserDefaults> standard,
                                               const LaunchOptions& launch,
                                               const std::filesystem::path& suiteFolder,
                                               std::shared_ptr<UsageStatistics> statistics = nullptr);

    /// Reads the record from `defaults`; nothing stored, or a value that does not read, starts a new record
    /// (the stored value stays until the next save replaces it).
    RatingManager(MainQueue& queue, std::shared_ptr<UserDefaults> defaults,
                  std::shared_ptr<UsageStatistics> statistics = nullptr);

    const RatingState& state() const { return state_; }
    /// Observers hear only of a record that differs.
    void setState(RatingState state);
    /// Writes the record to the store.
    void save();
    UserDefaults& defaults() { return *defaults_; }

    bool showPrompt() const { return showPrompt_; }
    void setShowPrompt(bool show);
    /// Whether the prompt may come now.
    bool mayPrompt(bool isLive, bool busy) const;

    /// The prompt's rating (the note empty for a high one): reported, recorded and saved; the prompt goes.
    void submit(std::int64_t stars, std::string note);
    /// The prompt was closed without a rating: recorded and saved, nothing reported.
    void dismiss();

    void countLaunch() override;
    void countInteraction() override;

    /// Told after `state` or `showPrompt` changed.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

private:
    MainQueue& queue_;
    const std::shared_ptr<UserDefaults> defaults_;
    const std::shared_ptr<UsageStatistics> statistics_;
    RatingState state_;
    bool showPrompt_ = false;
    std::function<void()> onChange_;
};

} // namespace divezuz
