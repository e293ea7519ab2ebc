#include "app/system/PipeWireMonitorOutputs.h"

#include "VavirAzozuzOda/audio/AudioMonitorOutput.h"
#include "VavirAzozuzOda/audio/AudioOutputDevice.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/pipewire/PipeWireConnection.h"

#include <atomic>

namespace divezuz {

namespace {

/// One playing monitor. The server's loop thread only posts; choosing and restarting happen on the
/// main queue, where the model owns the output.
class FollowingMonitorOutput final : public MonitorOutput {
public:
    FollowingMonitorOutput(MainQueue& main, std::shared_ptr<PipeWireConnection> connection, AudioRing& ring,
                           std::optional<std::string> wanted)
        : state_(std::make_shared<State>(main, std::move(connection), ring, std::move(wanted))) {
        std::weak_ptr<State> weak = state_;
        auto changed = [weak] {
            if (auto state = weak.lock()) state->schedule();
        };
        // Listening first: a sink that comes while the stream starts still gets its look.
        listener_ = state_->connection->addListener({[changed](bool) { changed(); }, changed});
        state_->begin();
    }

    ~FollowingMonitorOutput() override { stop(); }

    void stop() override {
        if (listener_) state_->connection->removeListener(*listener_);
        listener_.reset();
        state_->stopped = true;
        state_->output.stop();
    }

    std::optional<std::string> lastError() const override { return state_->output.lastError(); }
    std::optional<std::string> deviceName() const override { return state_->output.deviceName(); }

private:
    struct State : std::enable_shared_from_this<State> {
        State(MainQueue& m, std::shared_ptr<PipeWireConnection> c, AudioRing& ring,
              std::optional<std::string> w)
            : main(m), connection(std::move(c)), output(ring, connection), wanted(std::move(w)) {}

        void begin() {
            generation = connection->generation();
            output.start(wanted);
        }

        // Loop thread: many graph events arrive at once; one look on the main queue covers them.
        void schedule() {
            if (pending.exchange(true)) return;
            main.post([weak = weak_from_this()] {
                if (auto state = weak.lock()) state->follow();
            });
        }

        // Main queue. A server that came back needs a new stream; otherwise only a change of the sink
        // the settings lead to restarts, so a stream that keeps failing is not retried on every event.
        void follow() {
            pending = false;
            if (stopped) return;
            const auto chosen = AudioOutputDevice::choose(AudioOutputDevice::known(*connection),
                                                          connection->defaultSinkName(), wanted);
            const auto uid = chosen ? std::optional(chosen->uid) : std::nullopt;
            if (connection->generation() == generation && uid == output.deviceUID()) return;
            begin();
        }

        MainQueue& main;
        std::shared_ptr<PipeWireConnection> connection;
        AudioMonitorOutput output;
        const std::optional<std::string> wanted;
        std::uint64_t generation = 0;
        std::atomic<bool> pending{false};
        bool stopped = false;
    };

    std::shared_ptr<State> state_;
    std::optional<PipeWireConnection::ListenerId> listener_;
};

} // namespace

PipeWireMonitorOutputs::PipeWireMonitorOutputs(MainQueue& main, std::shared_ptr<PipeWireConnection> connection)
    : main_(main), connection_(std::move(connection)) {}

std::unique_ptr<MonitorOutput> PipeWireMonitorOutputs::start(AudioRing& ring,
                                                             const std::optional<std::string>& deviceUID) {
    // Made on first use: a studio that monitors nothing never talks to the sound server for it.
    if (!connection_) connection_ = PipeWireConnection::shared();
    return std::make_unique<FollowingMonitorOutput>(main_, connection_, ring, deviceUID);
}

} // namespace divezuz
