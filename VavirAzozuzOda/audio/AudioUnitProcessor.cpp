/*
 * Keeps one hosted effect in step with a filter's spec and runs audio blocks through it. A load is
 * started on a worker, its result is posted to the hosting main queue, and from there the unit is
 * swapped into the slot that the render path reads. A generation number, advanced under the lock
 * for each change, tells whether a finished load is still the wanted one. Loading flags, errors
 * and the last known state sit behind the same lock, which the render path does not take.
 */
#include "VavirAzozuzOda/audio/AudioUnitProcessor.h"

#include "VavirAzozuzOda/audio/HostingMainQueue.h"

#include <thread>

namespace divezuz {

AudioUnitProcessor::AudioUnitProcessor(const Uuid& id, double sampleRate, int maxFrames)
    : id_(id), sampleRate_(sampleRate), maxFrames_(maxFrames), shared_(std::make_shared<Shared>()) {}

AudioUnitProcessor::~AudioUnitProcessor() = default;

// Does nothing unless the component changes or the spec carries a state other than the last known
// one. A new component empties the slot at once; a new state leaves the old instance rendering
// until its replacement is ready. A spec without a state for the same component changes nothing.
void AudioUnitProcessor::update(const AudioFilterSpec& spec) {
    std::optional<AudioComponentDescription> wanted;
    std::optional<Bytes> state;
    if (spec.audioUnit) {
        wanted = AudioComponentDescription{spec.audioUnit->type, spec.audioUnit->subtype,
                                           spec.audioUnit->manufacturer};
        state = spec.audioUnit->state;
    }
    std::int64_t generation = 0;
    bool unload = false, load = false;
    {
        std::lock_guard lock(shared_->lock);
        Control& c = shared_->control;
        // Both sides are optional, so going from an effect to none counts as a change too.
        const bool newComponent = wanted != c.component;
        // A state the running instance did not come from: LV2 forbids restoring while it runs, so a
        // fresh instance takes its place once ready.
        const bool newState = !newComponent && wanted && state && state != c.lastState;
        if (!newComponent && !newState) return;
        c.component = wanted;
        c.lastState = state;
        c.name = spec.audioUnit ? spec.audioUnit->name : "";
        // Advanced even when nothing is to be loaded, so a load still under way for the old
        // component finds itself outdated and is dropped.
        generation = ++c.generation;
        c.loadError.reset();
        c.loading = wanted.has_value();
        unload = newComponent;
        load = wanted.has_value();
    }
    // While the slot is empty, process leaves the buffer as it is, so audio passes through
    // unchanged and the latency is zero.
    if (unload) {
        shared_->latency.setValue(0);
        shared_->slot.swap(nullptr);
    }
    if (load) startLoad(*wanted, state, generation);
}

void AudioUnitProcessor::startLoad(AudioComponentDescription component, std::optional<Bytes> state,
                                   std::int64_t generation) {
    AudioUnitLoader::Request request;
    request.description = component;
    request.channelPreference = {2, 1};
    request.sampleRate = sampleRate_;
    request.maxFrames = maxFrames_;
    request.state = std::move(state);
    // A load may outlast the processor. The weak reference does not keep the shared state alive
    // for it, and the late result is simply discarded.
    std::weak_ptr<Shared> weak = shared_;
    AudioUnitLoader::load({request}, [weak, generation](AudioUnitLoader::Result result) {
        HostingMainQueue::get().post([weak, generation, result = std::move(result)]() mutable {
            auto shared = weak.lock();
            if (!shared) return;
            {
                std::lock_guard lock(shared->lock);
                Control& c = shared->control;
                // If a second update raises the generation from 1 to 2 while the first load runs,
                // the result tagged 1 stops here and `loading` stays true for the second.
                if (c.generation != generation) return;
                c.loading = false;
                if (!result) {
                    c.loadError = result.error();
                    return;
                }
            }
            // Exactly one request was sent, so a successful result holds exactly one unit.
            auto unit = (*result)[0];
            const auto layout = unit->channels() == 2 ? HostedUnitLayout::stereo : HostedUnitLayout::mid;
            shared->latency.setValue(unit->latencyFrames());
            shared->slot.swap(std::make_shared<HostedUnitSet>(layout, unit));
        });
    });
}

// Replaces the running instance with a fresh one that takes over its state. The old one keeps
// rendering until the swap, and nothing happens when the slot holds no unit.
void AudioUnitProcessor::reset() {
    if (!shared_->slot.isReady()) return;
    // Called before the lock is taken below, because fullState takes the same lock itself. Without
    // an LV2 plug-in it returns none, and the fresh instance starts without a saved state.
    auto state = fullState();
    std::optional<AudioComponentDescription> component;
    std::int64_t generation = 0;
    {
        std::lock_guard lock(shared_->lock);
        component = shared_->control.component;
        if (!component) return;
        generation = ++shared_->control.generation;
        shared_->control.loading = true;
        shared_->control.loadError.reset();
    }
    startLoad(*component, std::move(state), generation);
}

// Real-time: two atomic increments around the render.
void AudioUnitProcessor::process(StereoBuffer& buffer, int n, AudioProcessContext& context) {
    // Units are prepared for at most maxFrames_ frames, so a longer block passes through
    // unprocessed.
    if (n <= 0 || n > maxFrames_) return;
    HostedUnitSlot& slot = shared_->slot;
    if (HostedUnitSet* set = slot.beginRead()) {
        if (!set->render(buffer.left, buffer.right, n, context.position))
            shared_->failedBlocks.fetch_add(1, std::memory_order_relaxed);
    }
    // Runs even when beginRead returned null: the two calls must stay paired on each path.
    slot.endRead();
}

bool AudioUnitProcessor::isLoading() const {
    std::lock_guard lock(shared_->lock);
    return shared_->control.loading;
}

std::optional<AudioUnitHostError> AudioUnitProcessor::loadError() const {
    std::lock_guard lock(shared_->lock);
    return shared_->control.loadError;
}

// Polls every 5 ms. During a reload for a new state the old unit is still ready, so success also
// requires that loading has ended. After an error, with nothing loading or at the deadline, it
// returns plain readiness, which can be true for an older unit that is still in place.
bool AudioUnitProcessor::waitUntilReady(std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const bool ready = isReady(), loading = isLoading();
        if (ready && !loading) return true;
        if (loadError() || !loading || std::chrono::steady_clock::now() >= deadline) return ready;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The built-in effect is not an Lv2Unit, so it yields an empty list and the queries below return
// their empty values. The pointers are borrowed from `set`, and callers must hold that set for as
// long as they use them.
std::vector<Lv2Unit*> AudioUnitProcessor::plugins(const std::shared_ptr<HostedUnitSet>& set) const {
    std::vector<Lv2Unit*> list;
    if (!set) return list;
    for (const auto& unit : set->units())
        if (auto* plugin = dynamic_cast<Lv2Unit*>(&unit->backend())) list.push_back(plugin);
    return list;
}

// As in the other queries, the first plug-in answers for the whole set; setParameter writes to
// every one of them.
std::vector<AudioUnitParameterInfo> AudioUnitProcessor::parameters() const {
    auto set = shared_->slot.current();
    auto list = plugins(set);
    return list.empty() ? std::vector<AudioUnitParameterInfo>{} : list[0]->parameters();
}

std::optional<float> AudioUnitProcessor::parameterValue(std::uint64_t address) const {
    auto set = shared_->slot.current();
    auto list = plugins(set);
    return list.empty() ? std::nullopt : list[0]->parameterValue(address);
}

std::string AudioUnitProcessor::pluginURI() const {
    auto set = shared_->slot.current();
    auto list = plugins(set);
    return list.empty() ? std::string() : list[0]->uri();
}

std::vector<std::uint32_t> AudioUnitProcessor::controlPorts() const {
    auto set = shared_->slot.current();
    auto list = plugins(set);
    return list.empty() ? std::vector<std::uint32_t>{} : list[0]->controlPorts();
}

std::optional<float> AudioUnitProcessor::controlValue(std::uint32_t index) const {
    auto set = shared_->slot.current();
    auto list = plugins(set);
    return list.empty() ? std::nullopt : list[0]->controlValue(index);
}

void AudioUnitProcessor::setParameter(std::uint64_t address, float value) {
    auto set = shared_->slot.current();
    for (Lv2Unit* plugin : plugins(set))
        plugin->setParameter(address, value);
}

std::optional<Bytes> AudioUnitProcessor::fullState() {
    auto set = shared_->slot.current();
    auto list = plugins(set);
    if (list.empty()) return std::nullopt;
    auto text = list[0]->saveState();
    // A plug-in that gives no state leaves lastState as it was.
    if (!text) return std::nullopt;
    Bytes bytes(text->begin(), text->end());
    std::lock_guard lock(shared_->lock);
    // Remembering the saved bytes lets a later update that brings them back in the spec compare
    // equal, so saving a document does not reload the running plug-in.
    shared_->control.lastState = bytes;
    return bytes;
}

} // namespace divezuz
