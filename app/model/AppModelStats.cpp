// The application model's two loops: the statistics tick (process figures, compositor, outputs,
// bitrate history, disk guard) and the meter poll. Same class as AppModel.cpp, kept apart for size.
#include "app/model/AppModel.h"

#include "VavirAzozuzOda/audio/AudioMeterBank.h"
#include "VavirAzozuzOda/audio/AudioMixer.h"
#include "VavirAzozuzOda/engine/MediaEngine.h"
#include "VavirAzozuzOda/session/StreamSession.h"

namespace divezuz {
namespace {

// Keeps statistics and audio meters current through two self-renewing tasks on the model's queue.
// The statistics tick samples the process and the compositor and, during a session, checks the
// recording and the disk before it reads the outputs and encoders. It collects what differs in one
// change set and notifies at the end, though the disk guard sends its own notice when its state
// changes. The meter poll runs much more often and publishes only while the statistics panel or a
// preview is visible.
constexpr auto meterPeriod = std::chrono::milliseconds(33);
// Ticks come about once a second during a session, so this holds roughly the last minute for each
// output.
constexpr std::size_t bitrateSamples = 60;

// Reports a preset figure whatever the path, so checkDiskGuard can run the same check on an
// overridden value.
struct OverrideSpace final : FreeSpaceProvider {
    std::optional<std::int64_t> bytes;
    std::optional<std::int64_t> availableBytes(const std::filesystem::path&) const override { return bytes; }
};

std::string_view stateName(OutputState::Kind kind) {
    switch (kind) {
    case OutputState::Kind::idle:
        return "idle";
    case OutputState::Kind::connecting:
        return "connecting";
    case OutputState::Kind::live:
        return "live";
    case OutputState::Kind::congested:
        return "congested";
    case OutputState::Kind::stalled:
        return "stalled";
    case OutputState::Kind::reconnecting:
        return "reconnecting";
    case OutputState::Kind::failed:
        return "failed";
    case OutputState::Kind::stopped:
        return "stopped";
    }
    // Reached only if kind holds a value outside the enumerators above.
    return "idle";
}

} // namespace

void AppModel::scheduleStatsTick() {
    // Chosen anew at each scheduling, so a session start or a newly shown panel changes the pace
    // from the next round on, not for a wait already running.
    auto period = session_ || statsPanelVisible_ ? std::chrono::seconds(1) : std::chrono::seconds(3);
    // A weak pointer keeps the pending task from extending the model's life; once the model is
    // gone the task does nothing and the loop ends.
    std::weak_ptr<AppModel> weak = weak_from_this();
    statsTask_ = queue_.postAfter(period, [weak] {
        if (auto model = weak.lock()) {
            model->statsTick();
            model->scheduleStatsTick();
        }
    });
}

// Renews itself like the statistics loop, with the next wait starting only after the poll is done,
// so polls never overlap.
void AppModel::scheduleMeterPoll() {
    std::weak_ptr<AppModel> weak = weak_from_this();
    meterTask_ = queue_.postAfter(meterPeriod, [weak] {
        if (auto model = weak.lock()) {
            model->meterPoll();
            model->scheduleMeterPoll();
        }
    });
}

void AppModel::meterPoll() {
    // Polled before the visibility test, so the bank keeps advancing while nothing is shown.
    auto polled = meterBank_->poll(engine_->mixer());
    // The ballistics stay current either way; only what someone can see is published.
    if (!statsPanelVisible_ && !services_.preview->hasVisiblePreview()) return;
    if (meters_.publish(std::move(polled.strips), std::move(polled.tracks))) notify(ModelChange::meters);
}

void AppModel::setStatsPanelVisible(bool visible) {
    // Only the step from hidden to visible triggers an immediate tick, so the panel need not wait
    // up to 3 seconds for figures. That extra tick does not reschedule the loop.
    bool appearing = visible && !statsPanelVisible_;
    statsPanelVisible_ = visible;
    if (appearing) statsTick();
}

std::optional<OutputStats> AppModel::outputStats(const Uuid& destination) const {
    auto it = outputStats_.find(destination.uuidString());
    if (it == outputStats_.end()) return std::nullopt;
    return it->second;
}

void AppModel::statsTick() {
    ChangeSet changed;
    // Stores a value only if it differs and marks the statistics as changed, so figures that stay
    // equal cause no change.
    auto set = [&](auto& field, auto value) {
        if (!(field == value)) {
            field = std::move(value);
            changed |= ModelChange::stats;
        }
    };
    // NaN always counts as a change.
    auto setDouble = [&](double& field, double value) {
        if (field != value) {
            field = value;
            changed |= ModelChange::stats;
        }
    };
    setDouble(cpuPercent_, metrics_.sampleProcessCPU());
    set(gpuPercent_, metrics_.sampleGPUUtilization());
    setDouble(memoryMB_, ProcessMetrics::residentMB());
    set(compositorStats_, engine_->compositor().stats());

    if (session_) {
        checkRecordingFailure();
        checkDiskGuard();
        // The disk check may have ended the session.
        if (session_) {
            std::map<std::string, OutputStats> byID;
            // A copy is extended and then compared with the member by set. byID starts empty
            // instead, so an output the session no longer lists leaves outputStats_ but keeps its
            // history.
            auto history = bitrateHistory_;
            for (const auto& stats : session_->outputStats()) {
                byID[stats.id] = stats;
                reportOutputState(stats);
                auto& samples = history[stats.id];
                samples.push_back(stats.bitrateKbps);
                // The 61st sample drops the oldest one, leaving 60.
                if (samples.size() > bitrateSamples)
                    samples.erase(samples.begin(), samples.end() - bitrateSamples);
            }
            set(outputStats_, std::move(byID));
            set(bitrateHistory_, std::move(history));
            set(encoderStats_, session_->encoderStats());
            const CanvasID canvas = session_->canvas();
            const auto& format = session_->settings().canvas(canvas);
            // Runs after the compositor and encoder figures were stored above, so it judges this
            // tick's values.
            if (paceWatch_.update(std::chrono::duration<double>(queue_.now().time_since_epoch()).count(),
                                  {{canvas, format.width, format.height, format.fps}}, compositorStats_,
                                  encoderStats_, engine_->mixer().lateFrames()))
                changed |= ModelChange::stats;
            // Clears the flag once, when the session stops waiting for video, and reports it as a
            // session change rather than a statistics change.
            if (recordingSince_ && recordingWaitingForVideo_ && !session_->isRecordingWaitingForVideo()) {
                recordingWaitingForVideo_ = false;
                changed |= ModelChange::session;
            }
        }
    }
    // Without a session no encode runs: a stopped recording's encode must not linger in the table.
    if (!session_) {
        set(encoderStats_, std::vector<EncoderStats>{});
        if (paceWatch_.reset()) changed |= ModelChange::stats;
    }
    notify(changed);
}

void AppModel::checkDiskGuard() {
    if (!recordingSince_ || !session_) return;
    auto now = queue_.now();
    // The tick comes every second, but the disk is looked at only if at least 5 seconds have
    // passed since the last check. The first call has no earlier time and goes ahead.
    if (lastDiskCheck_ && now - *lastDiskCheck_ < std::chrono::seconds(5)) return;
    lastDiskCheck_ = now;
    // Both providers live on the stack until the check returns; provider points to the volume
    // unless an override is set.
    OverrideSpace overridden;
    VolumeFreeSpaceProvider volume;
    const FreeSpaceProvider* provider = &volume;
    if (freeSpaceOverride_) {
        overridden.bytes = freeSpaceOverride_();
        provider = &overridden;
    }
    auto status = diskGuard_.check(recordingFolder(), *provider, session_->recordingBytes(),
                                   std::chrono::duration<double>(now.time_since_epoch()).count());
    // Listeners hear only of a changed status, but the stop test below runs after every check.
    if (!(status == diskGuardState_)) {
        diskGuardState_ = status;
        notify(ModelChange::stats);
    }
    // The alert comes once the file is finished, and says whether there is one.
    if (status.kind == DiskStatus::Kind::stop)
        endRecording(std::nullopt, std::string("the recordings disk is almost full"));
}

// Returns a reader that can be called later without the model: the folder is captured by value, so
// a later change of recording folder does not reach a reader already handed out.
std::function<std::optional<std::int64_t>()> AppModel::recordingFreeSpaceReader() const {
    if (freeSpaceOverride_) return freeSpaceOverride_;
    return [folder = recordingFolder()] { return VolumeFreeSpaceProvider().availableBytes(folder); };
}

// Called for every output on every tick, but goes on only when the state differs from the last one
// seen. An output that stays failed for ten ticks is reported once; if it goes live and fails
// again, it is reported again.
void AppModel::reportOutputState(const OutputStats& stats) {
    auto kind = stats.state.kind();
    std::string name(stateName(kind));
    // A new output gets an empty string here, which equals no state name, so its first state
    // counts as a change.
    auto& last = telemetryOutputStates_[stats.id];
    if (last == name) return;
    last = name;
    std::optional<Platform> platform = platformFromString(stats.platform);
    if (kind == OutputState::Kind::failed) services_.telemetry->streamError(platform, stats.state.message());
    if (kind == OutputState::Kind::reconnecting) services_.telemetry->streamReconnect(platform);
}

} // namespace divezuz
