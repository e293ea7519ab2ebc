#include "VavirAzozuzOda/audio/AudioMixer.h"

#include "VavirAzozuzOda/audio/AudioClock.h"
#include "VavirAzozuzOda/audio/AudioFilterFactory.h"
#include "VavirAzozuzOda/audio/FaderTaper.h"

#include "platform/dispatch/RepeatingTimer.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/dispatch/ThreadPolicy.h"
#include "platform/hostclock/HostClock.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace divezuz {

namespace {
thread_local bool onMixerThread = false;
// 0.1 ms: enough to block, little beside a 21 ms block.
constexpr std::uint64_t kLateBlockPause = HostClock::ticksPerSecond / 10'000;
// How often a block waiting for a capture looks again.
constexpr std::uint64_t kCapturePoll = HostClock::ticksPerSecond / 1'000;

float smoothStep(double s) {
    return static_cast<float>(s * s * (3 - 2 * s));
}
} // namespace

float AudioMixer::gainOf(double db) {
    return FaderTaper::gain(db);
}

AudioMixer::AudioMixer() : scratch_(new float[2 * blockFrames]()) {
    for (auto& ring : trackRings_)
        ring = std::make_unique<AudioRing>(2.0);
    for (auto& limiter : masterLimiters_)
        limiter = std::make_unique<LimiterProcessor>(Uuid::random(), sampleRate, blockFrames);
    for (auto& bus : buses_)
        bus = StereoBuffer::allocate(blockFrames);
    monitorBus_ = StereoBuffer::allocate(blockFrames);
    applyMaster(control_.master);
    masterLatencyFrames_ = masterLimiters_[0]->latencyFrames();
}

AudioMixer::~AudioMixer() {
    stop();
    if (thread_.joinable()) thread_.join();
    // Every thread holds this mixer; none may outlive it.
    for (auto& straggler : stragglers_)
        if (straggler.joinable()) straggler.join();
    gcTimer_.reset();
    gcQueue_.reset();
    delete graphBox_.exchange(nullptr);
    control_.graveyard.clear();
    for (auto& bus : buses_)
        bus.deallocate();
    monitorBus_.deallocate();
}

MediaTime AudioMixer::origin() const {
    return AudioClock::hostTime(originTicks_);
}

void AudioMixer::applyMaster(const MasterSettings& settings) {
    masterGain_.setValue(gainOf(settings.gainDB));
    monitorGain_.setValue(gainOf(settings.monitorGainDB));
    // The limiters always run; switching the limiter off only raises their ceiling to 0 dBFS.
    const AudioFilterSpec spec = settings.limiterSpec(Uuid::random());
    for (auto& limiter : masterLimiters_)
        limiter->update(spec);
}

void AudioMixer::setSource(std::shared_ptr<AudioSource> source, const AudioChannelSettings& settings,
                           const std::optional<std::vector<AudioFilterSpec>>& filters) {
    if (!source) return;
    {
        LockGuard lock(controlLock_);
        const Uuid id = source->id();
        auto found = control_.strips.find(id);
        std::shared_ptr<MixerStrip> strip;
        bool changed = false;
        if (found != control_.strips.end() && found->second->source == source) {
            strip = found->second;
        } else {
            strip = std::make_shared<MixerStrip>(source, blockFrames);
            if (found != control_.strips.end()) {
                control_.lateOfGone += found->second->source->lateFrames();
                // A new object for the same source keeps its filters (processors and their state
                // included), fades and held keys.
                const MixerStrip& old = *found->second;
                strip->control.specs = old.control.specs;
                strip->control.processors = old.control.processors;
                if (const AudioFilterChain* chain = old.cells.chainBox.load(std::memory_order_acquire))
                    strip->cells.chainBox.store(new AudioFilterChain(chain->processors),
                                                std::memory_order_release);
                strip->cells.activeFrom.setValue(old.cells.activeFrom.value());
                strip->cells.activeTo.setValue(old.cells.activeTo.value());
                strip->cells.talkKeyHeld.setValue(old.cells.talkKeyHeld.value());
                strip->cells.muteKeyHeld.setValue(old.cells.muteKeyHeld.value());
                strip->cells.onLevel.store(old.cells.onLevel.load(std::memory_order_relaxed),
                                           std::memory_order_relaxed);
            } else {
                const float level = settings.global ? 1.0f : 0.0f;
                strip->cells.activeFrom.setValue(level);
                strip->cells.activeTo.setValue(level);
                strip->cells.onLevel.store(settings.muted ? 0.0f : level, std::memory_order_relaxed);
            }
            control_.strips[id] = strip;
            changed = true;
        }
        strip->apply(settings);
        strip->control.settings = settings;
        const std::vector<AudioFilterSpec> wanted = filters ? *filters : strip->control.specs;
        const bool hasChain = strip->cells.chainBox.load(std::memory_order_acquire) != nullptr;
        if (wanted != strip->control.specs || (!hasChain && !wanted.empty())) {
            rebuildChain(*strip, wanted);
            publishGraph();
        } else if (changed) {
            publishGraph();
        }
    }
    collectGarbage();
}

void AudioMixer::setFilters(const Uuid& source, const std::vector<AudioFilterSpec>& filters) {
    {
        LockGuard lock(controlLock_);
        auto found = control_.strips.find(source);
        if (found == control_.strips.end()) return;
        rebuildChain(*found->second, filters);
        // The sidechain order of the graph may have changed with the filter settings.
        publishGraph();
    }
    collectGarbage();
}

std::shared_ptr<AudioFilterProcessor> AudioMixer::processor(const Uuid& source, const Uuid& filter) const {
    LockGuard lock(controlLock_);
    auto strip = control_.strips.find(source);
    if (strip == control_.strips.end()) return nullptr;
    auto found = strip->second->control.processors.find(filter);
    return found == strip->second->control.processors.end() ? nullptr : found->second;
}

void AudioMixer::rebuildChain(MixerStrip& strip, const std::vector<AudioFilterSpec>& specs) {
    std::map<Uuid, std::shared_ptr<AudioFilterProcessor>> processors;
    std::vector<std::shared_ptr<AudioFilterProcessor>> chain;
    for (const AudioFilterSpec& spec : specs) {
        std::shared_ptr<AudioFilterProcessor> processor;
        // A filter that keeps its identifier and kind keeps its processor, envelopes and all.
        if (auto found = strip.control.processors.find(spec.id);
            found != strip.control.processors.end() && found->second->kind() == spec.kind) {
            processor = found->second;
            processor->update(spec);
        } else {
            processor = AudioFilterFactory::make(spec, sampleRate, blockFrames);
        }
        processors[spec.id] = processor;
        if (spec.enabled) chain.push_back(processor);
    }
    strip.control.processors = std::move(processors);
    strip.control.specs = specs;
    swapChain(strip, std::move(chain));
}

void AudioMixer::updateSettings(const Uuid& source, const AudioChannelSettings& settings) {
    LockGuard lock(controlLock_);
    if (auto found = control_.strips.find(source); found != control_.strips.end()) {
        found->second->apply(settings);
        found->second->control.settings = settings;
    }
}

void AudioMixer::removeSource(const Uuid& source) {
    LockGuard lock(controlLock_);
    auto found = control_.strips.find(source);
    if (found == control_.strips.end()) return;
    control_.lateOfGone += found->second->source->lateFrames();
    control_.strips.erase(found);
    publishGraph();
}

void AudioMixer::removeAllSources() {
    LockGuard lock(controlLock_);
    for (const auto& [id, strip] : control_.strips)
        control_.lateOfGone += strip->source->lateFrames();
    control_.strips.clear();
    publishGraph();
}

std::int64_t AudioMixer::lateFrames() const {
    LockGuard lock(controlLock_);
    std::int64_t total = control_.lateOfGone;
    for (const auto& [id, strip] : control_.strips)
        total += strip->source->lateFrames();
    return total;
}

std::set<Uuid> AudioMixer::sourceIDs() const {
    LockGuard lock(controlLock_);
    std::set<Uuid> ids;
    for (const auto& [id, strip] : control_.strips)
        ids.insert(id);
    return ids;
}

void AudioMixer::setMaster(const MasterSettings& settings) {
    {
        LockGuard lock(controlLock_);
        control_.master = settings;
    }
    applyMaster(settings);
}

MasterSettings AudioMixer::master() const {
    LockGuard lock(controlLock_);
    return control_.master;
}

void AudioMixer::setPushToTalkHeld(const Uuid& source, bool held) {
    LockGuard lock(controlLock_);
    if (auto found = control_.strips.find(source); found != control_.strips.end())
        found->second->cells.talkKeyHeld.setValue(held);
}

bool AudioMixer::pushToTalkHeld(const Uuid& source) const {
    LockGuard lock(controlLock_);
    auto found = control_.strips.find(source);
    return found != control_.strips.end() && found->second->cells.talkKeyHeld.value();
}

void AudioMixer::setPushToMuteHeld(const Uuid& source, bool held) {
    LockGuard lock(controlLock_);
    if (auto found = control_.strips.find(source); found != control_.strips.end())
        found->second->cells.muteKeyHeld.setValue(held);
}

void AudioMixer::setActivity(const std::set<Uuid>& active, std::optional<ActivityTransition> transition) {
    const double now = HostClock::seconds(HostClock::now());
    LockGuard lock(controlLock_);
    const ActivityTransition& current = control_.transition;
    float progress = 1;
    if (current.duration > 0)
        progress = smoothStep(std::clamp((now - current.start) / current.duration, 0.0, 1.0));
    std::vector<std::pair<MixerStrip*, float>> levels;
    levels.reserve(control_.strips.size());
    for (const auto& [id, strip] : control_.strips) {
        const float from = strip->cells.activeFrom.value(), to = strip->cells.activeTo.value();
        levels.emplace_back(strip.get(), from + progress * (to - from));
    }
    const ActivityTransition next =
        transition ? ActivityTransition{transition->start, std::max(transition->duration, 0.001)}
                   : ActivityTransition{now, 0.01};
    control_.transition = next;
    transStart_.setValue(next.start);
    transDuration_.setValue(next.duration);
    for (auto [strip, level] : levels) {
        strip->cells.activeFrom.setValue(level);
        strip->cells.activeTo.setValue(active.contains(strip->id) ? 1.0f : 0.0f);
    }
}

bool AudioMixer::isActive(const Uuid& source) const {
    LockGuard lock(controlLock_);
    auto found = control_.strips.find(source);
    if (found == control_.strips.end()) return false;
    return found->second->cells.global.value() || found->second->cells.activeTo.value() > 0.5f;
}

AudioMixer::MeterRings AudioMixer::meterRings() {
    LockGuard lock(controlLock_);
    MeterRings rings;
    for (const auto& [id, strip] : control_.strips)
        rings.strips.emplace(id, std::shared_ptr<MeterRing>(strip, &strip->cells.meter));
    for (int k = 0; k < trackCount; ++k)
        rings.tracks[k] = &trackMeterRings_[k];
    return rings;
}

void AudioMixer::installChain(const Uuid& source,
                              std::vector<std::shared_ptr<AudioFilterProcessor>> processors) {
    {
        LockGuard lock(controlLock_);
        auto found = control_.strips.find(source);
        if (found == control_.strips.end()) return;
        swapChain(*found->second, std::move(processors));
    }
    collectGarbage();
}

void AudioMixer::swapChain(MixerStrip& strip, std::vector<std::shared_ptr<AudioFilterProcessor>> processors) {
    auto* chain = new AudioFilterChain(std::move(processors));
    if (AudioFilterChain* old = strip.cells.chainBox.exchange(chain, std::memory_order_acq_rel))
        retire({nullptr, std::unique_ptr<AudioFilterChain>(old), 0});
}

void AudioMixer::retire(Retired retired) {
    // Block k may still hold what was replaced while blocksStarted was k; block k + 1 loads the new one.
    retired.after = blocksStarted_.load(std::memory_order_acquire) + 2;
    control_.graveyard.push_back(std::move(retired));
}

void AudioMixer::publishGraph() {
    std::set<Uuid> sidechains;
    for (const auto& [id, strip] : control_.strips)
        for (const auto& spec : strip->control.specs)
            if (spec.enabled && spec.sidechainSourceID) sidechains.insert(*spec.sidechainSourceID);
    auto graph = std::make_unique<MixerGraph>();
    graph->strips.reserve(control_.strips.size());
    for (const auto& [id, strip] : control_.strips)
        graph->strips.push_back(strip);
    // Sidechain sources render first so their listeners read the current block; the byte order of
    // identifiers is the order of their upper-case text.
    std::sort(graph->strips.begin(), graph->strips.end(), [&](const auto& a, const auto& b) {
        const bool sa = sidechains.contains(a->id), sb = sidechains.contains(b->id);
        if (sa != sb) return sa;
        return a->id < b->id;
    });
    if (MixerGraph* old = graphBox_.exchange(graph.release(), std::memory_order_acq_rel))
        retire({std::unique_ptr<MixerGraph>(old), nullptr, 0});
}

void AudioMixer::collectGarbage() {
    std::vector<Retired> released;
    {
        LockGuard lock(controlLock_);
        const std::int64_t started = blocksStarted_.load(std::memory_order_acquire);
        const bool alive = threadAlive_.load(std::memory_order_acquire);
        auto keep = std::stable_partition(control_.graveyard.begin(), control_.graveyard.end(),
                                          [&](const Retired& r) { return alive && started < r.after; });
        std::move(keep, control_.graveyard.end(), std::back_inserter(released));
        control_.graveyard.erase(keep, control_.graveyard.end());
    }
    // Released outside the lock: a dropped graph may free strips, sources and processors.
}

std::size_t AudioMixer::graveyardSize() const {
    LockGuard lock(controlLock_);
    return control_.graveyard.size();
}

void AudioMixer::start(std::uint64_t originTicks) {
    // Already running: nothing to do, and no reason to keep the caller waiting on a live thread.
    if (running_.load(std::memory_order_acquire)) return;
    // A thread still finishing from an earlier start gets one second to see `running` false.
    if (threadAlive_.load(std::memory_order_acquire)) (void)exited_.try_acquire_for(std::chrono::seconds(1));
    if (running_.exchange(true, std::memory_order_acq_rel)) return;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(lifecycleLock_);
        if (thread_.joinable()) {
            // A thread stuck past that second is never waited for here: it belongs to an older
            // generation, ends at its next block, and is joined when the mixer goes.
            if (threadAlive_.load(std::memory_order_acquire))
                stragglers_.push_back(std::move(thread_));
            else
                thread_.join();
        }
        while (exited_.try_acquire()) {
        }
        generation = generation_.fetch_add(1, std::memory_order_acq_rel) + 1;
        threadAlive_.store(true, std::memory_order_release);
    }
    originTicks_ = originTicks;
    maxReadAheadFrames_ =
        std::max<std::int64_t>(0, static_cast<std::int64_t>((latency() - 0.04) * sampleRate));
    // The timer exists before the thread does, so a stop from the mixer thread finds it.
    if (!gcQueue_) gcQueue_ = std::make_unique<SerialQueue>("rurezov.audiomixer.gc");
    gcTimer_ = std::make_unique<RepeatingTimer>(*gcQueue_, std::chrono::milliseconds(500),
                                                [this] { collectGarbage(); });
    thread_ = std::thread([this, generation] {
        threadLoop(generation);
        // Only the current generation speaks for the mixer's thread; a straggler just leaves.
        std::lock_guard lock(lifecycleLock_);
        if (generation_.load(std::memory_order_acquire) != generation) return;
        threadAlive_.store(false, std::memory_order_release);
        exited_.release();
    });
}

void AudioMixer::stop() {
    if (!running_.exchange(false, std::memory_order_acq_rel)) return;
    if (gcTimer_) gcTimer_->cancel();
    if (!threadAlive_.load(std::memory_order_acquire)) return;
    if (onMixerThread) return;
    if (exited_.try_acquire_for(std::chrono::seconds(1)) && thread_.joinable()) thread_.join();
}

// The mixer thread. Blocks fall due at fixed positions on the host clock: a late thread renders due
// blocks back to back until it is on time, and only a lag beyond half a second makes it skip.
void AudioMixer::threadLoop(std::uint64_t generation) {
    onMixerThread = true;
    setCurrentThreadName("rurezov.audiomixer");
    // Real-time scheduling when rtkit grants it; a refusal leaves the thread under the normal policy.
    (void)requestRealtime(kQueueRealtimePriority);

    const std::uint64_t origin = originTicks_;
    const auto sinceOrigin = [origin] {
        return static_cast<double>(static_cast<std::int64_t>(HostClock::now() - origin)) /
               HostClock::ticksPerSecond;
    };
    const std::int64_t h = AudioClock::position(HostClock::seconds(origin));
    const double blocksPerSecond = static_cast<double>(sampleRate) / blockFrames;
    auto i = static_cast<std::int64_t>(std::max(sinceOrigin() - latency(), 0.0) * blocksPerSecond);

    while (running_.load(std::memory_order_acquire) &&
           generation_.load(std::memory_order_acquire) == generation) {
        const double lat = latency();
        const double nominal = static_cast<double>(i) / blocksPerSecond;
        const std::uint64_t deadline = origin + HostClock::ticks(std::clamp(nominal + lat, 0.0, 1e9));
        // The kernel kills a real-time thread that runs 200 ms without blocking (RLIMIT_RTTIME), and
        // that kills the whole studio: a late thread still sleeps a moment before each block it renders.
        const std::uint64_t now = HostClock::now();
        HostClock::waitUntil(now < deadline ? deadline : now + kLateBlockPause);
        // A capture whose thread (or the core under it) was held up delivers its sound late, all at
        // once: the block waits a little for it, so that sound is mixed at its place rather than lost.
        // Blocks after it catch up as late blocks do.
        const std::uint64_t graceEnd = deadline + HostClock::ticks(captureGrace());
        while (running_.load(std::memory_order_acquire) && HostClock::now() < graceEnd &&
               captureBehind(h + i * blockFrames, blockFrames))
            HostClock::waitUntil(std::min(HostClock::now() + kCapturePoll, graceEnd));
        const double t = sinceOrigin();
        if (t - (nominal + lat) > 0.5) {
            i = static_cast<std::int64_t>((t - lat) * blocksPerSecond);
            overruns_.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        // A thread of an earlier start that is still inside a block owns the buses until it leaves;
        // this one lets the block go rather than mix beside it or wait for it.
        if (rendering_.exchange(true, std::memory_order_acquire)) {
            ++i;
            continue;
        }
        renderBlock(h + i * blockFrames, blockFrames);
        rendering_.store(false, std::memory_order_release);
        blocks_.fetch_add(1, std::memory_order_release);
        ++i;
    }
}

} // namespace divezuz
