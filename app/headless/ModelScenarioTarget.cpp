#include "app/headless/ModelScenarioTarget.h"

#include "app/model/AppModel.h"

#include "VavirAzozuzOda/audio/AudioMixer.h"
#include "VavirAzozuzOda/compositor/Compositor.h"
#include "VavirAzozuzOda/destinations/PlatformSpec.h"
#include "VavirAzozuzOda/engine/MediaEngine.h"
#include "platform/dispatch/MainQueue.h"

#include <fmt/format.h>

#include <future>

namespace divezuz {
namespace {

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const auto& part : parts)
        text += (text.empty() ? "" : ", ") + part;
    return text;
}

} // namespace

ModelScenarioTarget::ModelScenarioTarget(MainQueue& queue, std::shared_ptr<AppModel> model, Scenario scenario,
                                         std::function<void()> wentLive)
    : queue_(queue), model_(model), engine_(model->enginePtr()), scenario_(std::move(scenario)),
      wentLive_(std::move(wentLive)) {}

std::expected<void, std::string> ModelScenarioTarget::goLive(SessionConfig config,
                                                             const std::optional<Bytes>& trustedCertificate,
                                                             std::shared_ptr<StreamSession>& session) {
    auto result =
        std::make_shared<std::promise<std::expected<std::shared_ptr<StreamSession>, std::string>>>();
    auto future = result->get_future();
    queue_.post([this, result, config = std::move(config), &trustedCertificate] {
        // The runner waits for this answer: an exception must reach it as one, not leave it waiting.
        try {
            result->set_value(goLiveOnMain(config, trustedCertificate));
        } catch (const std::exception& e) {
            result->set_value(std::unexpected(std::string(e.what())));
        }
    });
    auto live = future.get();
    if (!live) return std::unexpected(live.error());
    session = *live;
    return {};
}

std::expected<std::shared_ptr<StreamSession>, std::string>
ModelScenarioTarget::goLiveOnMain(const SessionConfig& config,
                                  const std::optional<Bytes>& trustedCertificate) {
    auto model = model_.lock();
    if (!model) return std::unexpected(std::string("The studio has shut down."));

    model->updateSettings([&](Settings& s) {
        s.encoding = config.settings;
        s.orientation = config.canvas;
        s.recordingEnabled = config.recording.has_value();
        if (config.recording) {
            auto folder = config.recording->folder.string();
            s.recordingFolderBookmark = Bytes(folder.begin(), folder.end());
        }
        // A scenario's replay buffer runs while the run is live, as a user's tied to the stream does.
        s.recording.replayAutoStart = scenario_.replaySeconds.has_value();
        if (scenario_.replaySeconds) s.recording.replaySeconds = *scenario_.replaySeconds;
    });
    if (config.recording) {
        std::error_code ec;
        std::filesystem::create_directories(config.recording->folder, ec);
        if (ec)
            return std::unexpected(fmt::format("The recording folder {} can’t be made: {}",
                                               config.recording->folder.string(), ec.message()));
    }

    // Each scenario destination becomes a test destination of its own, named by its id unless it has a
    // name, so that two of one platform stay apart.
    std::vector<TestServer> servers;
    for (const auto& d : scenario_.destinations)
        servers.push_back(TestServer{Uuid::random(), d.name.value_or(d.id), d.server, d.key, d.platform});
    model->addTestDestinations(servers, trustedCertificate);

    auto list = model->destinations();
    for (auto& destination : list)
        destination.enabled = false;
    std::vector<std::string> refusals;
    for (const auto& d : scenario_.destinations) {
        std::string name = d.name.value_or(d.id) + std::string(testServerNameSuffix);
        auto it = std::ranges::find(list, name, &Destination::name);
        if (it == list.end()) continue;
        it->enabled = true;
        it->codec = d.codec.value_or(VideoCodec::h264);
        it->audioTrack = static_cast<int>(d.audioTrack.value_or(1));
        // The model leaves out what cannot go live; a scripted run says why instead of running without it.
        auto problems = it->problems(model->keyStore().key(it->id));
        if (!it->spec().accepts(config.canvas))
            problems.push_back(model->orientationSupport(*it, config.canvas).reason);
        if (!problems.empty()) refusals.push_back(fmt::format("{}: {}", d.id, joined(problems)));
    }
    if (!refusals.empty()) return std::unexpected(joined(refusals));
    model->setDestinations(std::move(list));

    recordingsBefore_ = model->lastRecordings().size();
    clipsBefore_ = model->lastReplayClips().size();
    // The outputs' tuning is the run's: its stall times and send-queue limits, not the window's.
    model->setSessionOptions(config.options);
    // Older alerts may still be up or waiting: the reason is the alert this start raised, if any.
    const std::size_t alertsBefore = model->alertsRaised();
    if (!model->startStreaming())
        return std::unexpected(model->alertsRaised() != alertsBefore
                                   ? model->latestAlert().value_or("")
                                   : std::string("The studio did not go live."));
    if (wentLive_) wentLive_();
    return model->session();
}

void ModelScenarioTarget::stop(const std::shared_ptr<StreamSession>&,
                               StreamSession::StopCompletion completion) {
    struct PendingStop {
        StreamSession::StopCompletion completion;
        AppModel::ObserverID observer = 0;
    };
    auto pending = std::make_shared<PendingStop>(PendingStop{std::move(completion)});
    // The model lists a recording once its file is finished, and lets its session go only after that.
    auto finishWhenIdle = [this, pending](AppModel& model) {
        if (model.hasSession() || !pending->completion) return;
        model.removeObserver(pending->observer);
        auto since = [](const std::vector<std::filesystem::path>& all, std::size_t before) {
            return std::vector<std::filesystem::path>(
                all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end());
        };
        {
            LockGuard guard(clipsLock_);
            clips_ = since(model.lastReplayClips(), clipsBefore_);
        }
        std::exchange(pending->completion, nullptr)(since(model.lastRecordings(), recordingsBefore_));
    };
    queue_.post([weak = model_, pending, finishWhenIdle] {
        auto model = weak.lock();
        if (!model) {
            std::exchange(pending->completion, nullptr)({});
            return;
        }
        model->stopStreaming();
        pending->observer = model->addObserver([weak, finishWhenIdle](ChangeSet changes) {
            if (!changes.contains(ModelChange::session)) return;
            if (auto m = weak.lock()) finishWhenIdle(*m);
        });
        finishWhenIdle(*model);
    });
}

std::vector<std::filesystem::path> ModelScenarioTarget::replayClips() const {
    LockGuard guard(clipsLock_);
    return clips_;
}

CompositorStats ModelScenarioTarget::compositorStats() const {
    return engine_->compositor().stats();
}

std::int64_t ModelScenarioTarget::mixerBlocks() const {
    return engine_->mixer().blocksRendered();
}

std::int64_t ModelScenarioTarget::soundLostFrames() const {
    return engine_->mixer().lateFrames();
}

} // namespace divezuz
