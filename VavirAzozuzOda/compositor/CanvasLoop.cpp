#include "VavirAzozuzOda/compositor/CanvasLoop.h"

#include "VavirAzozuzOda/compositor/Compositor.h"
#include "platform/hostclock/HostClock.h"
#include "platform/image/ThreadRenderStorage.h"

#include <algorithm>
#include <cmath>

namespace divezuz {

CanvasLoop::CanvasLoop(Compositor& compositor, CanvasID canvas) : compositor_(compositor), canvas_(canvas) {
    jitter_.reserve(kJitterWindow);
}

void CanvasLoop::idle() {
    RenderClock& clock = compositor_.clock();
    clock.waitUntil(clock.now() + HostClock::ticks(kIdleSeconds));
}

// Canvas thread: reads one snapshot, never logs; it waits only for the frame's due time.
void CanvasLoop::pass() {
    RenderClock& clock = compositor_.clock();
    auto state = compositor_.state();
    auto config = state->canvases.find(canvas_);
    if (config == state->canvases.end()) {
        idle();
        return;
    }
    bool onProgram = state->program.contains(canvas_);
    auto demand = state->previewFPS.find(canvas_);
    int preview = demand == state->previewFPS.end() ? 0 : demand->second;
    int rate = onProgram ? config->second.fps : std::min(config->second.fps, preview);
    if (rate < 1) {
        // Nothing draws this canvas now: what the thread kept for its next frame goes until it draws again.
        if (!reset_) releaseThreadRenderStorage();
        last_.reset();
        reset_ = true;
        idle();
        return;
    }

    std::uint64_t origin = compositor_.originTicks();
    Cadence now{config->second.width, config->second.height, config->second.fps, rate, onProgram};
    if (reset_ || now != cadence_) {
        // Frames of another size from now on (off air after a stream, a canvas resized): the storage kept
        // for the old size would stay with the thread for good.
        if (!reset_ && (now.width != cadence_.width || now.height != cadence_.height ||
                        now.onProgram != cadence_.onProgram))
            releaseThreadRenderStorage();
        auto slotNow = [&] {
            std::uint64_t ticks = clock.now();
            double elapsed =
                ticks > origin ? HostClock::seconds(ticks - origin) : -HostClock::seconds(origin - ticks);
            return std::int64_t(std::ceil(elapsed * rate));
        };
        // The first full-size frame costs several slots (its buffer, text and filters laid out at this
        // size): drawn once here and handed to nobody, its cost is paid before the cadence starts
        // rather than coming back as repeated frames at the start of every encode.
        if (onProgram)
            compositor_.renderCanvasFrame(canvas_, config->second.width, config->second.height,
                                          config->second.fps, rate, true, slotNow(), false);
        n_ = slotNow();
        last_.reset();
        cadence_ = now;
        reset_ = false;
    }

    std::uint64_t due = origin + HostClock::ticks(double(std::max<std::int64_t>(n_, 0)) / rate);
    if (clock.now() < due) clock.waitUntil(due);
    std::uint64_t woke = clock.now();
    double lateness = woke > due ? HostClock::seconds(woke - due) : 0;

    if (onProgram) {
        jitter_.push_back(lateness * 1000);
        if (jitter_.size() >= kJitterWindow) {
            std::vector<double>& sorted = jitter_;
            std::sort(sorted.begin(), sorted.end());
            compositor_.statistics_.recordJitter(sorted[std::size_t(double(sorted.size()) * 0.99)]);
            jitter_.clear();
        }
    }

    auto late = std::int64_t(lateness * rate);
    if (late >= 1 && onProgram) {
        if (last_) {
            // The consumers get the last frame for the late slots, so a slow canvas still feeds its
            // encoders at their rate. A stall longer than a second repeats only its last second: the
            // earlier slots are skipped, so a long stall does not flood the encoders' queues.
            const std::int64_t repeats = std::min<std::int64_t>(late, config->second.fps);
            MediaTime originTime = HostClock::mediaTime(origin);
            for (std::int64_t slot = n_ + late - repeats; slot < n_ + late; ++slot) {
                MediaTime pts = originTime + MediaTime::make(slot, config->second.fps);
                auto handlers = compositor_.state()->handlers;
                for (const auto& [id, handler] : *handlers)
                    handler(canvas_, last_, pts, slot);
            }
            compositor_.statistics_.recordLateSlots(canvas_, repeats, true);
            if (late > repeats) compositor_.statistics_.recordLateSlots(canvas_, late - repeats, false);
        } else {
            compositor_.statistics_.recordLateSlots(canvas_, late, false);
        }
    }
    if (late >= 1) n_ += late;

    if (auto buffer = compositor_.renderCanvasFrame(canvas_, config->second.width, config->second.height,
                                                    config->second.fps, rate, onProgram, n_))
        last_ = std::move(buffer);
    n_ += 1;
}

} // namespace divezuz
