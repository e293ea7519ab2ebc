/*
 * Keeps encoder and reader pairs by key and feeds them from a repeating timer. Callers change the
 * map under the lock, while the timer's start and its ticks go through the serial queue. Queued
 * work and the timer hold the pump weakly, so neither keeps it alive.
 */
#include "VavirAzozuzOda/session/AudioEncodePump.h"

#include <chrono>

namespace divezuz {

// The constructor is private so that each pump has a shared owner, which weak_from_this needs.
std::shared_ptr<AudioEncodePump> AudioEncodePump::make() {
    return std::shared_ptr<AudioEncodePump>(new AudioEncodePump());
}

// 1024 frames × 2 samples = 2048 floats, one chunk.
AudioEncodePump::AudioEncodePump() : scratch_(static_cast<std::size_t>(chunkFrames) * 2) {}

AudioEncodePump::~AudioEncodePump() {
    timer_.cancel();
}

void AudioEncodePump::add(const std::string& key, std::shared_ptr<AACEncoder> encoder,
                          std::shared_ptr<AudioTrackReader> reader) {
    {
        std::lock_guard lock(lock_);
        entries_[key] = Entry{std::move(encoder), std::move(reader)};
    }
    std::weak_ptr<AudioEncodePump> weak = weak_from_this();
    queue_.async([weak] {
        if (auto self = weak.lock()) self->startTimerIfNeeded();
    });
}

std::optional<AudioEncodePump::Entry> AudioEncodePump::remove(const std::string& key) {
    std::lock_guard lock(lock_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    auto entry = std::move(it->second);
    entries_.erase(it);
    return entry;
}

std::size_t AudioEncodePump::count() const {
    std::lock_guard lock(lock_);
    return entries_.size();
}

void AudioEncodePump::startTimerIfNeeded() {
    if (timerStarted_) return;
    timerStarted_ = true;
    std::weak_ptr<AudioEncodePump> weak = weak_from_this();
    timer_ = RepeatingTimer(queue_, std::chrono::milliseconds(10), [weak] {
        if (auto self = weak.lock()) self->tick();
    });
}

void AudioEncodePump::tick() {
    work_.clear();
    {
        std::lock_guard lock(lock_);
        // Copied so that encoding runs without the lock, and an entry removed meanwhile stays
        // alive for this pass.
        for (const auto& [key, entry] : entries_)
            work_.push_back(entry);
    }
    for (auto& entry : work_) {
        auto& encoder = *entry.encoder;
        entry.reader->drain(chunkFrames, scratch_.data(), [&](const float* samples, std::int64_t position) {
            // At 48000 Hz a chunk lasts about 21.3 ms, longer than the 10 ms between ticks.
            encoder.append(samples, chunkFrames, MediaTime{position, 48000});
        });
    }
    // Lets go of removed entries now instead of at the next tick.
    work_.clear();
}

} // namespace divezuz
