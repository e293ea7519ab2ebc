#pragma once
/// The scenario runner's road through the application model: the scenario's destinations become test
/// destinations switched on, its recording becomes record-when-live into its folder, and going live and
/// stopping are the model's own operations, so a scripted run tests what a user's run does.

#include "VavirAzozuzOda/harness/Scenario.h"
#include "VavirAzozuzOda/harness/ScenarioRunner.h"

#include "platform/dispatch/ThreadAnnotations.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace divezuz {

class AppModel;
class MainQueue;
class MediaEngine;

class ModelScenarioTarget final : public ScenarioTarget {
public:
    /// `wentLive` runs on the main queue right after the model went live.
    ModelScenarioTarget(MainQueue& queue, std::shared_ptr<AppModel> model, Scenario scenario,
                        std::function<void()> wentLive);

    /// Waits on the runner's queue while the main queue does the work.
    std::expected<void, std::string> goLive(SessionConfig config,
                                            const std::optional<Bytes>& trustedCertificate,
                                            std::shared_ptr<StreamSession>& session) override;
    /// The model stops streaming (and the recording tied to it); the files are those the model lists
    /// once its session is gone.
    void stop(const std::shared_ptr<StreamSession>& session,
              StreamSession::StopCompletion completion) override;
    CompositorStats compositorStats() const override;
    std::int64_t mixerBlocks() const override;
    std::int64_t soundLostFrames() const override;
    std::vector<std::filesystem::path> replayClips() const override;

    /// The model side of `goLive`, on the main queue.
    std::expected<std::shared_ptr<StreamSession>, std::string>
    goLiveOnMain(const SessionConfig& config, const std::optional<Bytes>& trustedCertificate);

private:
    MainQueue& queue_;
    std::weak_ptr<AppModel> model_;
    std::shared_ptr<MediaEngine> engine_;
    const Scenario scenario_;
    std::function<void()> wentLive_;
    /// Main queue only: recordings and replay clips listed before this run.
    std::size_t recordingsBefore_ = 0;
    std::size_t clipsBefore_ = 0;
    /// Set on the main queue as the stop completes, read by the runner after it.
    mutable Mutex clipsLock_;
    std::vector<std::filesystem::path> clips_ GUARDED_BY(clipsLock_);
};

} // namespace divezuz
