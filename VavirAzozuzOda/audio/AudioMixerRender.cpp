// The render of one mixer block. Everything here runs on the mixer's real-time thread: no locks, no
// allocation, no logging, no waiting; every buffer belongs to the mixer or a strip.

#include "VavirAzozuzOda/audio/AudioClock.h"
#include "VavirAzozuzOda/audio/AudioMixer.h"
#include "VavirAzozuzOda/audio/SampleScan.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace divezuz {

namespace {
constexpr float kPi = std::numbers::pi_v<float>;

/// Frame j is multiplied by start + j × (target − start) ÷ n; the target itself applies from the next block.
void rampMultiply(float* samples, int n, float start, float target) {
    const float step = (target - start) / static_cast<float>(n);
    for (int j = 0; j < n; ++j)
        samples[j] *= start + static_cast<float>(j) * step;
}

/// Whether `rampMultiply` from `start` to `target` leaves a block of +0 as it is: every factor is then
/// `start`, which is neither negative nor infinite (nor a NaN).
bool keepsSilence(float start, float target) {
    return start == target && start >= 0.0f && start <= std::numeric_limits<float>::max();
}

float peakOf(const float* samples, int n) {
    return scanSamples(samples, n).peak;
}

void addInto(float* to, const float* from, int n) {
    for (int j = 0; j < n; ++j)
        to[j] += from[j];
}

/// The block's meter values; `silent` tells whether both channels are all +0.
MeterBlock measure(const StereoBuffer& buffer, int n, bool& silent) {
    const SampleScan left = scanSamples(buffer.left, n), right = scanSamples(buffer.right, n);
    silent = left.silent && right.silent;
    MeterBlock block;
    block.peak = {left.peak, right.peak};
    if (!silent)
        block.sumSquares = {sumOfSquaresInOrder(buffer.left, n), sumOfSquaresInOrder(buffer.right, n)};
    block.frames = n;
    block.clipped = block.peak[0] >= 1.0f || block.peak[1] >= 1.0f;
    return block;
}
} // namespace

// Real-time.
void AudioMixer::renderBlock(std::int64_t position, int n) {
    blocksStarted_.fetch_add(1, std::memory_order_acq_rel);

    // The track rings run the master limiters' delay behind the block positions. The first block
    // after a start or a jump re-anchors them, so readers see a gap rather than misplaced audio.
    const std::int64_t trackStart = position - masterLatencyFrames_;
    if (trackRings_[0]->end() != trackStart || monitorRing_.end() != position) {
        for (auto& ring : trackRings_)
            ring->reset(trackStart);
        monitorRing_.reset(position);
    }

    for (auto& bus : buses_)
        bus.clear(n);
    monitorBus_.clear(n);
    busSilent_.fill(true);
    monitorSilent_ = true;
    context_.position = position;

    // Activity progress, judged at the middle of the block on the host clock.
    float progress = 1;
    const double duration = transDuration_.value();
    if (duration > 0) {
        const double middle = static_cast<double>(position) / sampleRate + 0.5 * n / sampleRate;
        const double s = std::clamp((middle - transStart_.value()) / duration, 0.0, 1.0);
        progress = static_cast<float>(s * s * (3 - 2 * s));
    }

    if (const MixerGraph* graph = graphBox_.load(std::memory_order_acquire)) {
        // Every strip is a sidechain source under its own identifier; earlier strips have already
        // rendered this block into `pre` when later ones read them.
        const int count =
            static_cast<int>(std::min<std::size_t>(graph->strips.size(), context_.sidechainCapacity()));
        for (int i = 0; i < count; ++i)
            context_.setSidechain(i, graph->strips[i]->id, graph->strips[i]->audio.pre);
        context_.setSidechainCount(count);
        for (const auto& strip : graph->strips)
            renderStrip(*strip, position, n, progress);
    } else {
        context_.setSidechainCount(0);
    }

    const float g = masterGain_.value();
    for (int k = 0; k < trackCount; ++k) {
        StereoBuffer& bus = buses_[k];
        float prePeak = 0;
        if (!busSilent_[k] || !keepsSilence(curMaster_, g)) {
            rampMultiply(bus.left, n, curMaster_, g);
            rampMultiply(bus.right, n, curMaster_, g);
            prePeak = std::max(peakOf(bus.left, n), peakOf(bus.right, n));
        }
        masterLimiters_[k]->process(bus, n, context_);
        // Silence through a limiter with nothing left in its delay line needs no measuring.
        bool silent = masterLimiters_[k]->passedSilence();
        MeterBlock block = silent ? MeterBlock{{0, 0}, {0, 0}, n, false, 0} : measure(bus, n, silent);
        block.clipped = block.clipped || prePeak >= 1.0f;
        block.gainReduction = masterLimiters_[k]->gainReductionDB();
        trackMeterRings_[k].push(block);
        if (silent) {
            trackRings_[k]->appendSilence(n);
        } else {
            bus.interleave(scratch_.get(), n);
            trackRings_[k]->append(scratch_.get(), n);
        }
    }
    curMaster_ = g;

    const float m = monitorGain_.value();
    const float was = curMonitor_;
    curMonitor_ = m;
    if (monitorSilent_ && keepsSilence(was, m)) {
        monitorRing_.appendSilence(n);
        return;
    }
    rampMultiply(monitorBus_.left, n, was, m);
    rampMultiply(monitorBus_.right, n, was, m);
    for (int j = 0; j < n; ++j) {
        monitorBus_.left[j] = std::clamp(monitorBus_.left[j], -1.0f, 1.0f);
        monitorBus_.right[j] = std::clamp(monitorBus_.right[j], -1.0f, 1.0f);
    }
    monitorBus_.interleave(scratch_.get(), n);
    monitorRing_.append(scratch_.get(), n);
}

// Real-time.
// A chain with latency is fed early so its output lines up with the block; a positive sync offset
// asks for older frames.
std::int64_t AudioMixer::readAheadOf(const MixerStrip& strip, const AudioFilterChain* chain) const {
    const std::int64_t chainLatency = chain ? AudioFilterChain::latencyOf(chain->processors) : 0;
    return std::min(maxReadAheadFrames_, chainLatency - strip.cells.syncOffsetFrames.value());
}

// Between blocks, before block k starts: a graph retired now is released only once block k + 1 has
// started, so reading the published one here is safe.
bool AudioMixer::captureBehind(std::int64_t position, int n) const {
    // A capture that has delivered nothing for half a second has stopped (or its device went away):
    // blocks do not wait for it.
    constexpr std::int64_t kStoppedFrames = sampleRate / 2;
    const MixerGraph* graph = graphBox_.load(std::memory_order_acquire);
    if (!graph) return false;
    for (const auto& strip : graph->strips) {
        const std::optional<std::int64_t> held = strip->source->heldUntil();
        if (!held) continue;
        const std::int64_t needed =
            position + n + readAheadOf(*strip, strip->cells.chainBox.load(std::memory_order_acquire));
        if (*held < needed && *held >= needed - kStoppedFrames) return true;
    }
    return false;
}

void AudioMixer::renderStrip(MixerStrip& strip, std::int64_t position, int n, float progress) {
    const AudioFilterChain* chain = strip.cells.chainBox.load(std::memory_order_acquire);
    const std::int64_t readAhead = readAheadOf(strip, chain);

    float* interleaved = strip.audio.interleaved.get();
    std::fill_n(interleaved, 2 * n, 0.0f);
    const bool wrote = strip.source->render(n, AudioClock::time(position + readAhead), origin(), interleaved);
    if (wrote)
        strip.audio.pre.deinterleave(interleaved, n);
    else
        strip.audio.pre.clear(n);
    if (chain)
        for (const auto& processor : chain->processors)
            processor->process(strip.audio.pre, n, context_);

    const float gain = strip.cells.gain.value();
    const float balance = strip.cells.balance.value();
    float leftFactor = 1, rightFactor = 1;
    if (balance > 0) leftFactor = std::cos(balance * kPi * 0.5f);
    if (balance < 0) rightFactor = std::cos(-balance * kPi * 0.5f);
    const float targetL = leftFactor * gain, targetR = rightFactor * gain;
    // The strip meter shows the level after the fader, before mute, push keys and activity. A source
    // that wrote nothing, with no filter after it, leaves the +0 of the clear, which steady faders keep:
    // nothing to copy, scale, measure or add.
    bool silent = !wrote && (!chain || chain->processors.empty()) &&
                  keepsSilence(strip.audio.gainL, targetL) && keepsSilence(strip.audio.gainR, targetR);
    if (silent) {
        strip.audio.out.clear(n);
        strip.cells.meter.push(MeterBlock{{0, 0}, {0, 0}, n, false, 0});
    } else {
        strip.audio.out.copy(strip.audio.pre, n);
        rampMultiply(strip.audio.out.left, n, strip.audio.gainL, targetL);
        rampMultiply(strip.audio.out.right, n, strip.audio.gainR, targetR);
        strip.cells.meter.push(measure(strip.audio.out, n, silent));
    }
    strip.audio.gainL = targetL;
    strip.audio.gainR = targetR;

    const auto& cells = strip.cells;
    const bool silenced = cells.muted.value() || (cells.pushToTalk.value() && !cells.talkKeyHeld.value()) ||
                          (cells.pushToMute.value() && cells.muteKeyHeld.value());
    float level = 1;
    if (!strip.cells.global.value()) {
        const float from = strip.cells.activeFrom.value();
        level = from + progress * (strip.cells.activeTo.value() - from);
    }
    const float target = silenced ? 0.0f : level;
    const float was = strip.cells.onLevel.load(std::memory_order_relaxed);
    strip.cells.onLevel.store(target, std::memory_order_relaxed);
    if (was == 0 && target == 0) return;
    // A mute, a push key or an activity step fades over exactly one block.
    if (!(was == 1 && target == 1) && !(silent && keepsSilence(was, target))) {
        rampMultiply(strip.audio.out.left, n, was, target);
        rampMultiply(strip.audio.out.right, n, was, target);
        silent = false;
    }

    // Adding +0 changes nothing in a bus that holds only +0; in any other it turns a -0 into +0.
    const MonitoringMode monitoring = strip.cells.monitoring.value();
    if (monitoring != MonitoringMode::monitorOnly) {
        const TrackMask tracks = strip.cells.tracks.value();
        for (int k = 0; k < trackCount; ++k) {
            if (!tracks.contains(k + 1) || (silent && busSilent_[k])) continue;
            addInto(buses_[k].left, strip.audio.out.left, n);
            addInto(buses_[k].right, strip.audio.out.right, n);
            busSilent_[k] = false;
        }
    }
    if (monitoring == MonitoringMode::off || (silent && monitorSilent_)) return;
    addInto(monitorBus_.left, strip.audio.out.left, n);
    addInto(monitorBus_.right, strip.audio.out.right, n);
    monitorSilent_ = false;
}

} // namespace divezuz
