#include "VavirAzozuzOda/audio/SoundIsolationProcessor.h"

#include "VavirAzozuzOda/audio/AudioUnitLoader.h"
#include "VavirAzozuzOda/audio/HostingMainQueue.h"
#include "VavirAzozuzOda/audio/VoiceIsolationUnit.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace divezuz {

std::string_view SoundIsolationProcessor::displayName(Model model) {
    return model == Model::highQualityVoice ? "High Quality Voice" : "Voice";
}

bool SoundIsolationProcessor::isAvailable() {
    static const bool available = VoiceIsolationUnit::make(48'000) != nullptr;
    return available;
}

SoundIsolationProcessor::SoundIsolationProcessor(const Uuid& id, double sampleRate, int maxFrames)
    : id_(id), sampleRate_(sampleRate), maxFrames_(maxFrames), shared_(std::make_shared<Shared>()) {
    if (isAvailable()) ensureLoaded();
}

SoundIsolationProcessor::~SoundIsolationProcessor() = default;

SoundIsolationProcessor::Model SoundIsolationProcessor::modelOf(const AudioFilterSpec& spec) {
    auto found = spec.params.find("isolationModel");
    if (found == spec.params.end()) return Model::voice;
    const double v = found->second;
    // A value that is not a finite number asks for nothing in particular: the default model.
    if (!std::isfinite(v) || std::abs(v) >= 9.2e18) return Model::voice;
    return std::llround(v) != 0 ? Model::voice : Model::highQualityVoice;
}

void SoundIsolationProcessor::update(const AudioFilterSpec& spec) {
    const auto amount = static_cast<float>(std::clamp(spec.value("amount"), 0.0, 100.0));
    const Model model = modelOf(spec);
    {
        std::lock_guard lock(shared_->lock);
        shared_->control.amount = amount;
        shared_->control.model = model;
    }
    if (auto set = shared_->slot.current())
        for (const auto& unit : set->units())
            unit->backend().setParameter(VoiceIsolationUnit::kAmount, amount);
    if (isAvailable()) ensureLoaded();
}

void SoundIsolationProcessor::ensureLoaded() {
    std::int64_t generation = 0;
    float amount = 100;
    Model model = Model::voice;
    {
        std::lock_guard lock(shared_->lock);
        Control& c = shared_->control;
        if (c.loadedModel && *c.loadedModel == c.model) return;
        c.loadedModel = c.model;
        generation = ++c.generation;
        c.loadError.reset();
        c.loading = true;
        amount = c.amount;
        model = c.model;
    }
    AudioUnitLoader::Request request;
    request.description = AudioUnitLoader::kVoiceIsolation;
    request.channelPreference = {1};
    request.sampleRate = sampleRate_;
    request.maxFrames = maxFrames_;
    request.prepare = [model, amount](HostedUnitBackend& unit) {
        unit.setParameter(VoiceIsolationUnit::kModel, static_cast<float>(static_cast<int>(model)));
        unit.setParameter(VoiceIsolationUnit::kAmount, amount);
    };
    std::weak_ptr<Shared> weak = shared_;
    AudioUnitLoader::load({request, request}, [weak, generation](AudioUnitLoader::Result result) {
        HostingMainQueue::get().post([weak, generation, result = std::move(result)]() mutable {
            auto shared = weak.lock();
            if (!shared) return;
            std::unique_lock lock(shared->lock);
            Control& c = shared->control;
            if (c.generation != generation) return; // a newer load is on its way
            c.loading = false;
            if (!result) {
                c.loadError = result.error();
                c.loadedModel.reset();
                return;
            }
            const float amount = c.amount;
            lock.unlock();
            auto& units = *result;
            for (const auto& unit : units)
                unit->backend().setParameter(VoiceIsolationUnit::kAmount, amount);
            shared->latency.setValue(std::max(units[0]->latencyFrames(), units[1]->latencyFrames()));
            shared->slot.swap(
                std::make_shared<HostedUnitSet>(HostedUnitLayout::dualMono, units[0], units[1]));
        });
    });
}

// Real-time: two atomic increments around the render.
void SoundIsolationProcessor::process(StereoBuffer& buffer, int n, AudioProcessContext& context) {
    if (n <= 0 || n > maxFrames_) return;
    HostedUnitSlot& slot = shared_->slot;
    if (HostedUnitSet* set = slot.beginRead()) {
        if (!set->render(buffer.left, buffer.right, n, context.position))
            shared_->failedBlocks.fetch_add(1, std::memory_order_relaxed);
    }
    slot.endRead();
}

void SoundIsolationProcessor::reset() {
    if (auto set = shared_->slot.current())
        for (const auto& unit : set->units())
            unit->backend().reset();
}

// Real-time: the backends only raise a flag.
void SoundIsolationProcessor::requestResetFromAudioThread() {
    HostedUnitSlot& slot = shared_->slot;
    if (HostedUnitSet* set = slot.beginRead()) {
        set->primary()->backend().reset();
        if (set->secondary()) set->secondary()->backend().reset();
    }
    slot.endRead();
}

bool SoundIsolationProcessor::isLoading() const {
    std::lock_guard lock(shared_->lock);
    return shared_->control.loading;
}

std::optional<AudioUnitHostError> SoundIsolationProcessor::loadError() const {
    std::lock_guard lock(shared_->lock);
    return shared_->control.loadError;
}

std::optional<SoundIsolationProcessor::Model> SoundIsolationProcessor::activeModel() const {
    if (!isReady()) return std::nullopt;
    std::lock_guard lock(shared_->lock);
    return shared_->control.loadedModel;
}

bool SoundIsolationProcessor::waitUntilReady(std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const bool ready = isReady();
        const bool loading = isLoading();
        if (ready && !loading) return true;
        if (loadError() || !(loading || ready) || std::chrono::steady_clock::now() >= deadline) return ready;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace divezuz
